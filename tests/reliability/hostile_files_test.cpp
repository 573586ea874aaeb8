// Every file the programs read, put where a hostile or careless hand would put it: a directory, a FIFO,
// a huge sparse file, a file we may not read, a read-only file, a symbolic link, a byte-order mark and
// Latin-1 bytes. Each case runs in a child process with a deadline (a FIFO could block it for good; an
// unreadable file needs a user other than root) and must end with its clear error or its right result;
// wherever nothing may be written, the file keeps its inode, bytes and mode.
#include "platform/app_profile.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "reader_config.h"
#include "settings/settings_file.h"
#include "support/hex_text.h"
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "support/wait.h"
#include "tag_database.h"
#include "update/hex_image.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrel {
namespace {
namespace fs = std::filesystem;

// How long one case may take before it counts as hung.
constexpr int kCaseDeadlineMs = 10000;
// The user the unreadable cases run as when the suite runs as root.
constexpr uid_t kNobody = 65534;
// A sparse file far above every limit, which costs no disk space.
constexpr off_t kHugeBytes = off_t{4} << 30;

enum class Hostile { Directory, Fifo, HugeSparse, Unreadable, ReadOnly, Symlink, Bom, Latin1 };

const char* HostileName(Hostile h) {
    switch (h) {
    case Hostile::Directory:
        return "Directory";
    case Hostile::Fifo:
        return "Fifo";
    case Hostile::HugeSparse:
        return "HugeSparse";
    case Hostile::Unreadable:
        return "Unreadable";
    case Hostile::ReadOnly:
        return "ReadOnly";
    case Hostile::Symlink:
        return "Symlink";
    case Hostile::Bom:
        return "Bom";
    case Hostile::Latin1:
        return "Latin1";
    }
    return "";
}

// One kind of file: a valid content, how the program reads it (and checks what it read), and how it
// saves it when it does.
struct FileKind {
    const char* name;
    std::string content;
    std::function<Status(const std::string&)> read;
    std::function<Status(const std::string&)> save; // empty: the program never writes this file
};

Status Check(bool ok, const char* what) {
    return ok ? Status{} : Status{Error{0, what}};
}

const std::string kLatin1 = "\xE4\xF6\xFC";

std::vector<FileKind> Kinds() {
    const std::string settings = "[settings]\r\ndata=" + kLatin1 + "\r\nton=07\r\n[other]\r\nkeep=1\r\n";
    const std::string profile =
        "[COM_Settings]\r\nCOM_Port=ttyUSB7\r\nBaudrate=9600\r\n[Other]\r\nkeep=1\r\n";
    return {
        {"Settings", settings,
         [](const std::string& p) {
             PanelState panel;
             if (Status s = LoadSettings(panel, p); !s) {
                 return s;
             }
             return Check(panel.ton.text == "07" && panel.data.text == kLatin1, "settings read wrong");
         },
         [](const std::string& p) {
             PanelState panel;
             if (Status s = LoadSettings(panel, p); !s) {
                 return s;
             }
             return SaveSettings(panel, p);
         }},
        {"Profile", profile,
         [](const std::string& p) {
             auto text = ReadIniFile(p);
             if (!text) {
                 return Status{text.error()};
             }
             return Check(AppProfile(p).GetProfileString("COM_Settings", "COM_Port") == "ttyUSB7",
                          "profile read wrong");
         },
         [](const std::string& p) {
             return AppProfile(p).WriteProfileString("Download_Settings", "File", "fw");
         }},
        {"Hex",
         test::HexImageText(4, 1, 0),
         [](const std::string& p) {
             auto text = ReadWholeFile(p, kMaxHexFileBytes);
             if (!text) {
                 return Status{text.error()};
             }
             return Check(ParseHexImage(*text, false, TargetProcessor::Stm32F401).result ==
                              HexParseResult::Complete,
                          "image not complete");
         },
         {}},
        {"SimDb",
         "1,999000012345678,12.12.2026,09:15:02\n",
         [](const std::string& p) {
             auto records = sim::LoadDatabaseFile(p);
             if (!records) {
                 return Status{records.error()};
             }
             return Check(records->size() == 1 && records->back().find("12.12.2026") != std::string::npos,
                          "database read wrong");
         },
         {}},
        {"SimState", "TON=7\n",
         [](const std::string& p) {
             auto config = sim::LoadConfigFile(p);
             if (!config) {
                 return Status{config.error()};
             }
             return Check((*config)["TON"] == "7", "state read wrong");
         },
         // The virtual reader writes its state only after it read it at start.
         [](const std::string& p) {
             auto config = sim::LoadConfigFile(p);
             if (!config) {
                 return Status{config.error()};
             }
             (*config)["TON"] = "8";
             return sim::SaveConfigFile(p, *config);
         }},
    };
}

// The file's identity and state; equal before and after means nothing was written or replaced.
struct Snapshot {
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    std::string bytes; // small regular files only
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    Snapshot s{st.st_ino, st.st_mode, st.st_size, {}};
    if (S_ISREG(st.st_mode) && st.st_size < 4096) {
        s.bytes = test::ReadFile(path);
    }
    return s;
}

// Runs fn in a child process (as user `as` when given) and gives its exit status; fails the test when
// the child is still running after the deadline.
int RunInChild(const std::function<int()>& fn, std::optional<uid_t> as) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (as && (::setgroups(0, nullptr) != 0 || ::setgid(*as) != 0 || ::setuid(*as) != 0)) {
            ::_exit(99);
        }
        ::_exit(fn());
    }
    int raw = 0;
    if (test::WaitUntil(kCaseDeadlineMs, [&] { return ::waitpid(pid, &raw, WNOHANG) == pid; })) {
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "the case hung";
    return -1;
}

// Child exit status bits.
constexpr int kReadOk = 1;
constexpr int kSaveOk = 2;
constexpr int kSaveTried = 4;
constexpr int kErrorExplained = 8; // every failure came with a text

struct Row {
    FileKind kind;
    Hostile hostile;
};

class HostileFile : public testing::TestWithParam<Row> {
  protected:
    // Lays the case out at path; returns the path the link points to for Symlink.
    std::string Prepare(const std::string& path) {
        const Row& row = GetParam();
        switch (row.hostile) {
        case Hostile::Directory:
            fs::create_directory(path);
            return {};
        case Hostile::Fifo:
            ::mkfifo(path.c_str(), 0644);
            return {};
        case Hostile::HugeSparse: {
            test::WriteFile(path, row.kind.content);
            [[maybe_unused]] const int rc = ::truncate(path.c_str(), kHugeBytes);
            return {};
        }
        case Hostile::Unreadable: {
            test::WriteFile(path, row.kind.content);
            ::chmod(path.c_str(), 0200);
            [[maybe_unused]] const int rc = ::chown(path.c_str(), kNobody, kNobody);
            return {};
        }
        case Hostile::ReadOnly:
            test::WriteFile(path, row.kind.content);
            ::chmod(path.c_str(), 0444);
            return {};
        case Hostile::Symlink: {
            fs::create_directory(dir_.File("elsewhere"));
            const std::string target = dir_.File("elsewhere/real");
            test::WriteFile(target, row.kind.content);
            ::chmod(target.c_str(), 0640);
            fs::create_symlink("elsewhere/real", path);
            return target;
        }
        case Hostile::Bom:
            test::WriteFile(path, "\xEF\xBB\xBF" + row.kind.content);
            return {};
        case Hostile::Latin1:
            test::WriteFile(path, row.kind.content);
            return {};
        }
        return {};
    }

    test::TempDir dir_;
};

TEST_P(HostileFile, GivesItsClearErrorOrItsResultAndKeepsWhatMustNotChange) {
    const Row& row = GetParam();
    // The unreadable file's directory is open to the user the case runs as, so that only the file's
    // own mode stands in the way of a save.
    ::chmod(dir_.Path().c_str(), 0777);
    const std::string path = dir_.File("file");
    const std::string linkTarget = Prepare(path);
    const Snapshot before = Take(path);
    const Snapshot targetBefore = linkTarget.empty() ? Snapshot{} : Take(linkTarget);

    const bool asOther = row.hostile == Hostile::Unreadable && ::geteuid() == 0;
    const int result = RunInChild(
        [&row, &path] {
            int bits = kErrorExplained;
            const Status read = row.kind.read(path);
            if (read) {
                bits |= kReadOk;
            } else if (read.error().text.empty()) {
                bits &= ~kErrorExplained;
            }
            if (row.kind.save) {
                bits |= kSaveTried;
                const Status saved = row.kind.save(path);
                if (saved) {
                    bits |= kSaveOk;
                } else if (saved.error().text.empty()) {
                    bits &= ~kErrorExplained;
                }
            }
            return bits;
        },
        asOther ? std::optional<uid_t>(kNobody) : std::nullopt);
    ASSERT_GE(result, 0) << "the child did not end normally";
    ASSERT_NE(result, 99) << "could not change to the other user";
    EXPECT_TRUE(result & kErrorExplained) << "a failure without a reason";

    switch (row.hostile) {
    case Hostile::Directory:
    case Hostile::Fifo:
    case Hostile::HugeSparse:
    case Hostile::Unreadable:
        EXPECT_FALSE(result & kReadOk) << "read as if it were the file";
        EXPECT_FALSE(result & kSaveOk) << "a file that cannot be read was saved";
        EXPECT_EQ(Take(path), before) << "changed although nothing may be written";
        break;
    case Hostile::ReadOnly:
        EXPECT_TRUE(result & kReadOk);
        EXPECT_FALSE(result & kSaveOk) << "a read-only file was replaced";
        EXPECT_EQ(Take(path), before);
        break;
    case Hostile::Symlink:
        EXPECT_TRUE(result & kReadOk);
        if (result & kSaveTried) {
            EXPECT_TRUE(result & kSaveOk);
            EXPECT_TRUE(fs::is_symlink(path)) << "the link became a file";
            const Snapshot targetAfter = Take(linkTarget);
            EXPECT_EQ(targetAfter.mode, targetBefore.mode) << "the target's mode changed";
            EXPECT_NE(targetAfter.bytes, targetBefore.bytes) << "the target was not updated";
        } else {
            EXPECT_EQ(Take(path), before);
        }
        break;
    case Hostile::Bom:
    case Hostile::Latin1:
        EXPECT_TRUE(result & kReadOk) << "the content was not read as it is";
        if (result & kSaveTried) {
            EXPECT_TRUE(result & kSaveOk);
            const std::string after = test::ReadFile(path);
            const bool bom = row.hostile == Hostile::Bom;
            EXPECT_EQ(after.rfind("\xEF\xBB\xBF", 0) == 0, bom) << "the mark was not kept as it was";
            // The first section was found, not appended a second time.
            const std::string header = row.kind.content.substr(0, row.kind.content.find('\r'));
            EXPECT_EQ(after.find(header), after.rfind(header)) << after;
            if (row.kind.content.find(kLatin1) != std::string::npos) {
                EXPECT_NE(after.find("=" + kLatin1 + "\r\n"), std::string::npos)
                    << "bytes not edited changed";
            }
        }
        break;
    }
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const FileKind& kind : Kinds()) {
        for (Hostile h : {Hostile::Directory, Hostile::Fifo, Hostile::HugeSparse, Hostile::Unreadable,
                          Hostile::ReadOnly, Hostile::Symlink}) {
            rows.push_back({kind, h});
        }
        // Text a person may have edited: the INI files and the HEX file.
        if (std::string(kind.name) == "Settings" || std::string(kind.name) == "Profile" ||
            std::string(kind.name) == "Hex") {
            rows.push_back({kind, Hostile::Bom});
        }
        if (std::string(kind.name) == "Settings") {
            rows.push_back({kind, Hostile::Latin1});
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, testing::ValuesIn(Rows()), [](const auto& row) {
    return std::string(row.param.kind.name) + HostileName(row.param.hostile);
});

// The programs themselves, on a FIFO, a device and an overlapping image: each ends at once with its
// reason, the virtual reader included (before, a FIFO as its database blocked it for good and
// /dev/urandom grew it without bound).
struct FrontEndCase {
    const char* name;
    std::string args;   // {bin} stands for the program directory, {fifo} and {hex} for the files
    const char* reason; // what the message must say
};

class FrontEnd : public testing::TestWithParam<FrontEndCase> {};

TEST_P(FrontEnd, RefusesTheFileWithItsReasonInsteadOfHanging) {
    test::TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string hex = dir.File("overlap.hex");
    // The second data record writes the bytes of the first again.
    test::WriteFile(hex, ":020000040801F1\n"
                         ":10000000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF78\n"
                         ":10010000000102030405060708090A0B0C0D0E0F77\n"
                         ":10010800000102030405060708090A0B0C0D0E0F6F\n"
                         ":00000001FF\n");
    std::string args = GetParam().args;
    auto replace = [&args](const std::string& from, const std::string& to) {
        for (size_t at; (at = args.find(from)) != std::string::npos;) {
            args.replace(at, from.size(), to);
        }
    };
    replace("{bin}", OSTREL_BIN_DIR);
    replace("{fifo}", fifo);
    replace("{hex}", hex);
    // No port of the user's own is ever reached: the file is refused first.
    const test::CommandResult r = test::RunCommand("XDG_RUNTIME_DIR='" + dir.Path() + "' XDG_CONFIG_HOME='" +
                                                   dir.Path() + "' timeout 10 " + args + " </dev/null");
    EXPECT_NE(r.status, 124) << "hung: " << r.out;
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(GetParam().reason), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FrontEnd,
    testing::Values(
        FrontEndCase{"HexInfoOnAFifo", "{bin}/ostrel hex-info {fifo}", "Not a regular file"},
        FrontEndCase{"HexInfoOnOverlappingImage", "{bin}/ostrel hex-info {hex}", "overlapping blocks"},
        FrontEndCase{"SetupWithSettingsOnAFifo", "{bin}/ostrel setup --settings {fifo}",
                     "Not a regular file"},
        FrontEndCase{"SimDbOnAFifo", "{bin}/ostrel-reader-sim --db {fifo}", "Not a regular file"},
        FrontEndCase{"SimDbOnADevice", "{bin}/ostrel-reader-sim --db /dev/urandom", "Not a regular file"},
        FrontEndCase{"SimStateOnAFifo", "{bin}/ostrel-reader-sim --state {fifo}", "Not a regular file"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FrontEnd, HexInfoNamesTheLineOfTheOverlap) {
    test::TempDir dir;
    const std::string hex = dir.File("overlap.hex");
    test::WriteFile(hex, ":020000040801F1\n"
                         ":10000000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF78\n"
                         ":10010000000102030405060708090A0B0C0D0E0F77\n"
                         ":10010800000102030405060708090A0B0C0D0E0F6F\n"
                         ":00000001FF\n");
    const test::CommandResult r = test::RunOstrel("hex-info '" + hex + "'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("at line 4"), std::string::npos) << r.out;
}

} // namespace
} // namespace ostrel
