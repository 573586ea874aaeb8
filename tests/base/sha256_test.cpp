// SHA-256 against the published test vectors, and at the lengths where the padding takes a second
// block (55, 56 and 64 bytes), the places a hand-written digest goes wrong.
#include "base/sha256.h"

#include <gtest/gtest.h>
#include <string>

namespace ostrel {
namespace {

// The input is a std::string so rows can hold NUL bytes and runs of exact length.
struct DigestCase {
    const char* name;
    std::string input;
    const char* digest;
};

class Sha256 : public testing::TestWithParam<DigestCase> {};

// The digest is compared as 64 lower-case hex digits.
TEST_P(Sha256, MatchesTheKnownDigest) {
    EXPECT_EQ(Sha256Hex(GetParam().input), GetParam().digest);
}

// 55 bytes plus the 0x80 marker and the 8-byte length fill exactly one 64-byte block; at 56 the
// length no longer fits and padding spills into a second block; 64 bytes make the padding a whole
// block of its own. HighBytes passes a NUL and bytes of 0x80 and above.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha256,
    testing::Values(
        DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestCase{"FiftyFiveBytes", std::string(55, 'a'),
                   "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        DigestCase{"FiftySixBytes", std::string(56, 'a'),
                   "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        DigestCase{"OneBlock", std::string(64, 'a'),
                   "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        DigestCase{"HighBytes", std::string("\xff\x00\x80", 3),
                   "ef192b7af54e943f206ab27075ec1805384c972c9959fc5820f1fa7d5268fcef"}),
    [](const testing::TestParamInfo<DigestCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
