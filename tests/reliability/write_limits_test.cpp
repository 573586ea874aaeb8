// Saving when the bytes do not fit: under a file size limit (ulimit -f) and on a full file system. The
// spreadsheet export, the settings file and the profile must each report the failure, keep the previous
// file as it was and leave no temporary file behind.
#include "platform/app_profile.h"
#include "reader/database_export.h"
#include "settings/settings_file.h"
#include "support/pty_peer.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrel {
namespace {
namespace fs = std::filesystem;

// The file size limit the saves run under: above each previous file, below each new one.
constexpr rlim_t kFileSizeLimit = 8 * 1024;
// Size of the small file system that is filled up.
constexpr const char* kTmpfsSize = "size=64k";
// More than either limit, so every save below has more to write than fits.
constexpr size_t kLargeValue = 100 * 1024;

struct Save {
    const char* name;
    std::string previous; // the file as it was before the save
    std::function<bool(const std::string& path)> run;
};

std::vector<Save> Saves() {
    const std::string big(kLargeValue, 'A');
    return {
        {"Export", "<?xml version=\"1.0\"?>\r\n<Workbook/>\r\n",
         [big](const std::string& path) {
             std::string listing;
             for (int i = 1; i <= 3000; ++i) {
                 listing +=
                     std::to_string(i) + ",999000012345678,OSTREL-TAG-00001,38.2,12.12.2026,09:15:02\r";
             }
             return WriteDatabaseSpreadsheet(path, listing).ok();
         }},
        {"Settings", "[settings]\r\nton=07\r\n[other]\r\nkeep=1\r\n",
         [big](const std::string& path) {
             PanelState panel;
             if (!LoadSettings(panel, path)) {
                 return false;
             }
             panel.data.text = big;
             return SaveSettings(panel, path).ok();
         }},
        {"Profile", "[COM_Settings]\r\nCOM_Port=ttyUSB0\r\n",
         [big](const std::string& path) {
             return AppProfile(path).WriteProfileString("Download_Settings", "Path", big).ok();
         }},
    };
}

// Runs fn in a child process and gives its exit status (-1 when it was ended by a signal, as SIGXFSZ
// would end it).
int InChild(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(fn());
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

class WriteLimits : public testing::TestWithParam<Save> {};

TEST_P(WriteLimits, UnderAFileSizeLimitTheSaveFailsAndThePreviousFileStays) {
    test::TempDir dir;
    const std::string path = dir.File("target");
    test::WriteFile(path, GetParam().previous);
    const int status = InChild([&] {
        const rlimit limit{kFileSizeLimit, kFileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 3;
        }
        return GetParam().run(path) ? 0 : 1;
    });
    EXPECT_EQ(status, 1) << "0: reported as saved; -1: the process was killed";
    EXPECT_EQ(test::ReadFile(path), GetParam().previous);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"target"}) << "a temporary file was left";
}

TEST_P(WriteLimits, OnAFullFileSystemTheSaveFailsAndThePreviousFileStays) {
    test::TempDir dir;
    const std::string mount = dir.File("small");
    fs::create_directory(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, kTmpfsSize) != 0) {
        GTEST_SKIP() << "no small tmpfs can be mounted here";
    }
    const std::string path = mount + "/target";
    test::WriteFile(path, GetParam().previous);
    // Fill what is left, so the new bytes cannot go anywhere.
    {
        std::FILE* filler = std::fopen((mount + "/filler").c_str(), "wb");
        const std::string block(4096, 'x');
        while (filler && std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        if (filler) {
            std::fclose(filler);
        }
    }
    const bool saved = GetParam().run(path);
    EXPECT_FALSE(saved) << "reported as saved on a full file system";
    EXPECT_EQ(test::ReadFile(path), GetParam().previous);
    auto names = Entries(mount);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "target"})) << "a temporary file was left";
    ::umount2(mount.c_str(), MNT_DETACH);
}

INSTANTIATE_TEST_SUITE_P(Saves, WriteLimits, testing::ValuesIn(Saves()),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
