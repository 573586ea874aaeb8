// The lock that proves a virtual port's owner alive, on real lock files: it belongs to the open file, so
// a second open of the same file is refused even within one process, a look never takes it away, and
// closing the file drops it. Built into test_platform (the part this build chose) and into
// test_platform_fallbacks (the portable one), so both are tried on Linux.
#include "platform/posix/owner_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace ostrel::detail {
namespace {
namespace fs = std::filesystem;

// A lock file in a folder of its own, removed with it.
class LockFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ostrel-owner-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (fs::path(dir_) / ".ttyLOCK.lock").string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int OpenLockFile() const {
        return ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }

    std::string dir_;
    std::string path_;
};

TEST_F(LockFile, IsHeldByItsOpenFileAloneUntilThatIsClosed) {
    const int owner = OpenLockFile();
    const int rival = OpenLockFile();
    ASSERT_GE(owner, 0);
    ASSERT_GE(rival, 0);
    ASSERT_EQ(TryLockOwnerFile(owner), 0);
    EXPECT_TRUE(OwnerFileLocked(path_));
    EXPECT_EQ(TryLockOwnerFile(rival), EWOULDBLOCK);
    EXPECT_TRUE(OwnerFileLocked(path_)); // the refused claim and the looks left the owner's lock alone
    ::close(owner);
    EXPECT_FALSE(OwnerFileLocked(path_));
    EXPECT_EQ(TryLockOwnerFile(rival), 0);
    ::close(rival);
}

TEST_F(LockFile, AFileNobodyLocksOrNoFileIsNotHeldAndALookLeavesItFree) {
    EXPECT_FALSE(OwnerFileLocked(path_)); // no file yet
    const int fd = OpenLockFile();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(OwnerFileLocked(path_));
    EXPECT_EQ(TryLockOwnerFile(fd), 0);
    ::close(fd);
}

} // namespace
} // namespace ostrel::detail
