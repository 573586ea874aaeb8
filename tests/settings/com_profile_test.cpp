#include "settings/com_profile.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ComProfileTest, WrittenRecordReadsBackWithTheStoredFieldsOnly) {
    test::TempDir dir;
    AppProfile profile(dir.File("profile.conf"));
    ComSettings written;
    written.BaudRate = 9600;
    written.ByteSize = 7;
    written.Parity = kEvenParity;
    written.StopBits = kTwoStopBits;
    written.fParity = 1;
    written.fOutxCtsFlow = 1;
    written.fDtrControl = kDtrControlHandshake;
    written.fOutX = 1;
    written.fInX = 1;
    written.fRtsControl = kRtsControlHandshake; // not stored
    written.XonChar = 0x11;                     // not stored
    ASSERT_TRUE(WriteComSettings(profile, "ttyUSB0", written));
    EXPECT_EQ(ReadComPortName(profile), "ttyUSB0");

    ComSettings read;
    read.fNull = 1;
    read.fAbortOnError = 1;
    read.ErrorChar = 'x';
    read.XoffChar = 0x13; // kept: the read only touches its own fields
    ReadComSettings(profile, read);
    ComSettings expected = written;
    expected.fRtsControl = kRtsControlDisable;
    expected.XonChar = 0;
    expected.XoffChar = 0x13;
    EXPECT_EQ(read, expected);
}

TEST(ComProfileTest, MissingEntriesGiveTheDefaultsAndFlagsKeepTheirBits) {
    test::TempDir dir;
    const std::string path = dir.File("profile.conf");
    test::WriteFile(path, "[COM_Settings]\nBaudrate=57600\nfBinary=2\nfDtrControl=7\nfOutX=3\n");
    AppProfile profile(path);
    EXPECT_EQ(ReadComPortName(profile), "");
    ComSettings s;
    s.BaudRate = 1;
    s.ByteSize = 5;
    ReadComSettings(profile, s);
    EXPECT_EQ(s.BaudRate, 57600u);
    EXPECT_EQ(s.ByteSize, 8);
    EXPECT_EQ(s.fBinary, 0);     // lowest bit of 2
    EXPECT_EQ(s.fDtrControl, 3); // two lowest bits of 7
    EXPECT_EQ(s.fOutX, 1);
    EXPECT_EQ(s.Parity, kNoParity);
}

// Values no port can take would fail every open and could not be corrected from the window (with no
// port open, "Config" has nothing to read back); each falls back to its own default.
TEST(ComProfileTest, ValuesNoPortTakesFallBackToTheirDefaults) {
    test::TempDir dir;
    const std::string path = dir.File("profile.conf");
    test::WriteFile(path, "[COM_Settings]\nBaudrate=0\nByteSize=42\nParity=9\nStopBits=-1\nfParity=1\n");
    AppProfile profile(path);
    ComSettings s;
    ReadComSettings(profile, s);
    ComSettings expected;
    expected.fParity = 1;
    EXPECT_EQ(s, expected);

    test::WriteFile(path, "[COM_Settings]\nBaudrate=-9600\nByteSize=5\nParity=4\nStopBits=2\n");
    ReadComSettings(AppProfile(path), s);
    EXPECT_EQ(s.BaudRate, 19200u);
    EXPECT_EQ(s.ByteSize, 5);
    EXPECT_EQ(s.Parity, kSpaceParity);
    EXPECT_EQ(s.StopBits, kTwoStopBits);
}

} // namespace
} // namespace ostrel
