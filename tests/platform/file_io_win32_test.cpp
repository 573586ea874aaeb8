// Whole-file reads, atomic replacement and appending files on Windows: the same contracts as on Linux,
// met with the system's own notions (read-only attribute, devices, mandatory locks).
#include "platform/append_file.h"
#include "platform/file_io.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The read limit in bytes; OverTheLimit writes 17, one past it.
constexpr size_t kLimit = 16;

fs::path PathOf(const std::string& utf8) {
    // Building the path from a u8string makes std::filesystem read the bytes as UTF-8, not in the
    // narrow code page a std::string path would use on Windows.
    return std::u8string(utf8.begin(), utf8.end());
}

// Every name in dir, so a test can see that no temporary file was left behind.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(PathOf(dir))) {
        const std::u8string name = entry.path().filename().u8string();
        // Names go back to UTF-8 bytes so they compare with the tests' UTF-8 literals.
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void MakeReadOnly(const std::string& path) {
    // Removing every write bit is how std::filesystem sets the read-only attribute on Windows.
    fs::permissions(PathOf(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Unlike the Linux table, prepare returns the path to read, so the Device row can name NUL instead
// of a file in the directory.
struct ReadFailureCase {
    const char* name;
    // The path to read, prepared in the directory.
    std::function<std::string(const TempDir&)> prepare;
    int code;
};

class ReadWholeFileFailure : public ::testing::TestWithParam<ReadFailureCase> {};

TEST_P(ReadWholeFileFailure, IsAnErrorWithItsCodeAndAText) {
    TempDir dir;
    auto result = ReadWholeFile(GetParam().prepare(dir), kLimit);
    ASSERT_FALSE(result.ok());
    // The error text is printed on a mismatch to show what the system reported.
    EXPECT_EQ(result.error().code, GetParam().code) << result.error().text;
    EXPECT_FALSE(result.error().text.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadWholeFileFailure,
    ::testing::Values(ReadFailureCase{"Absent", [](const TempDir& d) { return d.File("target"); }, ENOENT},
                      ReadFailureCase{"MissingFolder", [](const TempDir& d) { return d.File("no/target"); },
                                      ENOENT},
                      ReadFailureCase{"Directory",
                                      [](const TempDir& d) {
                                          fs::create_directory(PathOf(d.File("target")));
                                          return d.File("target");
                                      },
                                      EISDIR},
                      ReadFailureCase{"OverTheLimit",
                                      [](const TempDir& d) {
                                          test::WriteFile(d.File("target"), std::string(kLimit + 1, 'x'));
                                          return d.File("target");
                                      },
                                      EFBIG},
                      ReadFailureCase{"Device", [](const TempDir&) { return std::string("NUL"); }, EINVAL}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ReadWholeFile, GivesTheBytesAsTheyAreUnderANonAsciiName) {
    TempDir dir;
    const std::string bytes("\xEF\xBB\xBF"
                            "a\r\n\0b",
                            8);
    // The file name holds non-ASCII UTF-8 bytes, so the read must convert the name and not pass it
    // on as narrow text.
    const std::string name = dir.File("Gr\xC3\xBC\xC3\x9F"
                                      "e \xE2\x82\xAC.ini");
    test::WriteFile(name, bytes);
    auto result = ReadWholeFile(name, bytes.size());
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(*result, bytes);
}

TEST(WriteFileAtomic, CreatesAndReplacesAndLeavesNoTemporary) {
    TempDir dir;
    const std::string name = dir.File("\xC3\xA9t\xC3\xA9.ini");
    ASSERT_TRUE(WriteFileAtomic(name, "a=1\r\n").ok());
    EXPECT_EQ(test::ReadFile(name), "a=1\r\n");
    // The second write replaces the first file's content with the shorter "b".
    ASSERT_TRUE(WriteFileAtomic(name, "b").ok());
    EXPECT_EQ(test::ReadFile(name), "b");
    // Only the written name is left, so neither write leaves a temporary behind.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"\xC3\xA9t\xC3\xA9.ini"});
}

TEST(WriteFileAtomic, AReadOnlyTargetFailsAndStays) {
    TempDir dir;
    test::WriteFile(dir.File("f"), "kept");
    MakeReadOnly(dir.File("f"));
    auto result = WriteFileAtomic(dir.File("f"), "x");
    ASSERT_FALSE(result.ok());
    // A read-only target is refused with EACCES, the Linux code, and its content and the directory
    // stay as they were.
    EXPECT_EQ(result.error().code, EACCES);
    EXPECT_EQ(test::ReadFile(dir.File("f")), "kept");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"f"});
    // Write permission is given back so the temporary directory can delete the file afterwards.
    fs::permissions(PathOf(dir.File("f")), fs::perms::owner_write, fs::perm_options::add);
}

TEST(WriteFileAtomic, AFailedWriteLeavesNoTemporary) {
    TempDir dir;
    auto missingDir = WriteFileAtomic(dir.File("no/such/dir/f"), "x");
    ASSERT_FALSE(missingDir.ok());
    EXPECT_EQ(missingDir.error().code, ENOENT);

    fs::create_directory(PathOf(dir.File("sub")));
    auto onDirectory = WriteFileAtomic(dir.File("sub"), "x");
    ASSERT_FALSE(onDirectory.ok());
    EXPECT_EQ(onDirectory.error().code, EISDIR);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"sub"});
}

TEST(CheckWritableFolder, AcceptsAFolderAndLeavesNothingInIt) {
    TempDir dir;
    // The check succeeds on an existing folder and leaves no file behind in it.
    EXPECT_TRUE(CheckWritableFolder(dir.Path()).ok());
    EXPECT_TRUE(Names(dir.Path()).empty());
    auto missing = CheckWritableFolder(dir.File("missing"));
    ASSERT_FALSE(missing.ok());
    // A missing folder gives ENOENT.
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(AppendFile, AppendsAtTheEndForEveryWriterAndCutsBack) {
    TempDir dir;
    test::WriteFile(dir.File("log"), "old\n");
    auto first = AppendFile::Open(dir.File("log"));
    // Two handles on the same file stand for two independent writers.
    auto second = AppendFile::Open(dir.File("log"));
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first->Lock().ok());
    ASSERT_TRUE(first->Append("one\n").ok());
    ASSERT_TRUE(first->Sync().ok());
    // "old\n" and "one\n" are 4 bytes each, so the size is 8.
    EXPECT_EQ(first->Size().value(), 8u);
    ASSERT_TRUE(first->Append("partial").ok());
    // Truncating to 8 cuts the appended "partial" back off.
    ASSERT_TRUE(first->Truncate(8).ok());
    ASSERT_TRUE(first->Close().ok());
    // Closing a second time also succeeds.
    EXPECT_TRUE(first->Close().ok());

    // The other writer's lock is free now, and its write lands after the first one's.
    ASSERT_TRUE(second->Lock().ok());
    // The second writer's append lands at the file's current end, after "one\n", although its
    // handle was opened before that write.
    ASSERT_TRUE(second->Append("two\n").ok());
    ASSERT_TRUE(second->Close().ok());
    EXPECT_EQ(test::ReadFile(dir.File("log")), "old\none\ntwo\n");
}

TEST(AppendFile, RefusesWhatIsNoFileWithTheCodeLinuxGives) {
    TempDir dir;
    fs::create_directory(PathOf(dir.File("sub")));
    const struct {
        std::string path;
        int code;
    } cases[] = {{dir.File("sub"), EISDIR}, {"NUL", EINVAL}, {dir.File("no/log"), ENOENT}};
    for (const auto& c : cases) {
        auto file = AppendFile::Open(c.path);
        ASSERT_FALSE(file.ok()) << c.path;
        EXPECT_EQ(file.error().code, c.code) << c.path << ": " << file.error().text;
    }
}

} // namespace
} // namespace ostrel
