/*
 * Tests the POSIX file helpers. ReadWholeFile gives a file's bytes up to a size limit, or an error
 * with an errno code and a text. WriteFileAtomic replaces a file's contents as a whole. A table of
 * failure cases drives the read tests. The write tests check the resulting mode, that symbolic
 * links survive, and that a finished or failed write leaves no extra name in the directory.
 */
#include "platform/file_io.h"
#include "support/pty_peer.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ostrel {
namespace {

using test::TempDir;

// The read limit in bytes; OverTheLimit writes 17 bytes, one past it.
constexpr size_t kLimit = 16;

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so the result compares directly with values such as 0640.
    return st.st_mode & 07777;
}

// Every name in dir, so a test can see that no temporary file was left behind.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    // readdir gives null at the end of the directory; "." and ".." are skipped because every
    // directory has them.
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(d);
    // Sorted, so comparisons with a vector literal do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

// One row of the failure table: the name becomes the test's suffix, prepare sets up "target", and
// code is the errno the read must report.
struct ReadFailureCase {
    const char* name;
    // Prepares the path "target" in the directory; returns a reason to skip, or "" to run.
    std::function<std::string(const TempDir&)> prepare;
    int code;
};

class ReadWholeFileFailure : public ::testing::TestWithParam<ReadFailureCase> {};

TEST_P(ReadWholeFileFailure, IsAnErrorWithItsCodeAndAText) {
    TempDir dir;
    // The preparation runs first; any non-empty reason it returns skips the case instead of
    // failing it.
    const std::string skip = GetParam().prepare(dir);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    auto result = ReadWholeFile(dir.File("target"), kLimit);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, GetParam().code);
    // Each failure must carry a text as well as the code.
    EXPECT_FALSE(result.error().text.empty());
}

// The last lambda turns each row's name into the instantiated test's name, such as
// Table/ReadWholeFileFailure.Fifo.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadWholeFileFailure,
    ::testing::Values(ReadFailureCase{"Absent", [](const TempDir&) { return std::string(); }, ENOENT},
                      ReadFailureCase{"Directory",
                                      [](const TempDir& d) {
                                          ::mkdir(d.File("target").c_str(), 0700);
                                          return std::string();
                                      },
                                      EISDIR},
                      ReadFailureCase{"OverTheLimit",
                                      [](const TempDir& d) {
                                          // 17 bytes against a limit of 16 must fail with EFBIG;
                                          // the read does not return the first 16.
                                          test::WriteFile(d.File("target"), std::string(kLimit + 1, 'x'));
                                          return std::string();
                                      },
                                      EFBIG},
                      ReadFailureCase{"Fifo",
                                      [](const TempDir& d) {
                                          ::mkfifo(d.File("target").c_str(), 0600);
                                          // A FIFO is not a regular file, and the read reports
                                          // EINVAL for it.
                                          return std::string();
                                      },
                                      EINVAL},
                      ReadFailureCase{"Unreadable",
                                      [](const TempDir& d) {
                                          // Root opens a file whatever its mode, so this case
                                          // would not fail and is skipped.
                                          if (::geteuid() == 0) {
                                              return std::string("root reads a file whatever its mode");
                                          }
                                          test::WriteFile(d.File("target"), "secret");
                                          ::chmod(d.File("target").c_str(), 0200);
                                          // Mode 0200 leaves the owner write-only, so opening for
                                          // reading gives EACCES.
                                          return std::string();
                                      },
                                      EACCES}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ReadWholeFile, GivesTheBytesAsTheyAreUpToTheLimit) {
    TempDir dir;
    // A byte-order mark, CR LF and an embedded NUL: 3 + 1 + 2 + 1 + 1 = 8 bytes. The explicit
    // length keeps the NUL and the "b" after it.
    const std::string bytes("\xEF\xBB\xBF"
                            "a\r\n\0b",
                            8);
    test::WriteFile(dir.File("f"), bytes);
    // A limit equal to the file's size is allowed; only more bytes than the limit fail.
    auto result = ReadWholeFile(dir.File("f"), bytes.size());
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(*result, bytes);

    test::WriteFile(dir.File("empty"), "");
    // An empty file reads as an empty string, not as an error.
    EXPECT_EQ(ReadWholeFile(dir.File("empty"), kLimit).value(), "");
}

TEST(WriteFileAtomic, CreatesANewFileWithTheUmaskModeAndLeavesNoTemporary) {
    TempDir dir;
    // umask can only be read by setting it, so it is set to 022 and at once restored to the value
    // it returned.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(WriteFileAtomic(dir.File("new.ini"), "a=1\r\n").ok());
    EXPECT_EQ(test::ReadFile(dir.File("new.ini")), "a=1\r\n");
    // A new file gets 0666 less the umask, for example 0644 under 022.
    EXPECT_EQ(ModeOf(dir.File("new.ini")), 0666 & ~mask);
    // Only new.ini is left, so no temporary name survives a successful write.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"new.ini"});
}

TEST(WriteFileAtomic, ReplacingKeepsTheTargetsMode) {
    TempDir dir;
    test::WriteFile(dir.File("f"), "old and longer");
    ::chmod(dir.File("f").c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomic(dir.File("f"), "new").ok());
    EXPECT_EQ(test::ReadFile(dir.File("f")), "new");
    // Replacing keeps the existing 0640 instead of applying the umask mode.
    EXPECT_EQ(ModeOf(dir.File("f")), 0640u);
}

TEST(WriteFileAtomic, FollowsASymbolicLinkAndKeepsTheLink) {
    TempDir dir;
    ::mkdir(dir.File("real").c_str(), 0700);
    test::WriteFile(dir.File("real/target"), "old");
    ::chmod(dir.File("real/target").c_str(), 0600);
    // A relative link to a link: both are resolved against the directory that holds them.
    ASSERT_EQ(::symlink("real/target", dir.File("hop").c_str()), 0);
    // The chain is link, then hop, then real/target. Each relative target is resolved from the
    // directory holding that link.
    ASSERT_EQ(::symlink("hop", dir.File("link").c_str()), 0);

    ASSERT_TRUE(WriteFileAtomic(dir.File("link"), "new").ok());
    struct stat st {};
    ASSERT_EQ(::lstat(dir.File("link").c_str(), &st), 0);
    // The link itself is still a symbolic link, so the write went to the final target and did not
    // replace the link with a file.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(test::ReadFile(dir.File("real/target")), "new");
    EXPECT_EQ(ModeOf(dir.File("real/target")), 0600u);
    // The target's directory holds only the target after the write.
    EXPECT_EQ(Names(dir.File("real")), std::vector<std::string>{"target"});
}

TEST(WriteFileAtomic, AFailedWriteLeavesTheTargetAndNoTemporary) {
    TempDir dir;
    // A missing parent directory fails with ENOENT.
    auto missingDir = WriteFileAtomic(dir.File("no/such/dir/f"), "x");
    ASSERT_FALSE(missingDir.ok());
    EXPECT_EQ(missingDir.error().code, ENOENT);

    ::mkdir(dir.File("sub").c_str(), 0700);
    // A directory as the target fails with EISDIR, and no other name appears beside it.
    auto onDirectory = WriteFileAtomic(dir.File("sub"), "x");
    ASSERT_FALSE(onDirectory.ok());
    EXPECT_EQ(onDirectory.error().code, EISDIR);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"sub"});
}

TEST(WriteFileAtomic, AFileInAReadOnlyDirectoryStaysAsItWas) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into a read-only directory";
    }
    TempDir dir;
    ::mkdir(dir.File("sub").c_str(), 0700);
    test::WriteFile(dir.File("sub/f"), "kept");
    ::chmod(dir.File("sub").c_str(), 0500);
    auto readOnlyDir = WriteFileAtomic(dir.File("sub/f"), "x");
    ::chmod(dir.File("sub").c_str(), 0700);
    ASSERT_FALSE(readOnlyDir.ok());
    EXPECT_EQ(readOnlyDir.error().code, EACCES);
    // The old content stays, and no temporary name is left in sub.
    EXPECT_EQ(test::ReadFile(dir.File("sub/f")), "kept");
    EXPECT_EQ(Names(dir.File("sub")), std::vector<std::string>{"f"});
}

} // namespace
} // namespace ostrel
