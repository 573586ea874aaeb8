// Windows system error codes as the platform layer reports them: the errno value callers compare and
// the system's own text.
#include "platform/local_serial_port.h"
#include "platform/serial_port.h"
#include "platform/sys_error.h"
#include "platform/win32/win32_error.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cerrno>
#include <string>
#include <windows.h>

namespace ostrel {
namespace {

// One row: the system code given to Win32Error and the errno value it must report.
struct CodeCase {
    const char* name;
    unsigned long win32;
    int errnoValue;
};

class Win32ErrorTest : public ::testing::TestWithParam<CodeCase> {};

// Besides the code, every row needs system text that is not empty and does not end in CR or LF, so
// the line end the system puts after its messages must have been cut off.
TEST_P(Win32ErrorTest, MapsToTheErrnoValueWithTheSystemsText) {
    const Error error = Win32Error(GetParam().win32);
    EXPECT_EQ(error.code, GetParam().errnoValue);
    ASSERT_FALSE(error.text.empty());
    EXPECT_NE(error.text.back(), '\n');
    EXPECT_NE(error.text.back(), '\r');
}

// Codes with no closer errno value fall back to EIO; so does a code the system has no text for,
// whose text must still be non-empty by the checks above.
INSTANTIATE_TEST_SUITE_P(Codes, Win32ErrorTest,
                         ::testing::Values(CodeCase{"FileNotFound", ERROR_FILE_NOT_FOUND, ENOENT},
                                           CodeCase{"PathNotFound", ERROR_PATH_NOT_FOUND, ENOENT},
                                           CodeCase{"AccessDenied", ERROR_ACCESS_DENIED, EACCES},
                                           CodeCase{"SharingViolation", ERROR_SHARING_VIOLATION, EBUSY},
                                           CodeCase{"SemaphoreTimeout", ERROR_SEM_TIMEOUT, ETIMEDOUT},
                                           CodeCase{"BadCommandOfAGoneDevice", ERROR_BAD_COMMAND, EIO},
                                           CodeCase{"GeneralFailure", ERROR_GEN_FAILURE, EIO},
                                           CodeCase{"DeviceRemoved", ERROR_DEVICE_REMOVED, EIO},
                                           CodeCase{"OperationAborted", ERROR_OPERATION_ABORTED, EIO},
                                           CodeCase{"DiskFull", ERROR_DISK_FULL, ENOSPC},
                                           CodeCase{"InvalidParameter", ERROR_INVALID_PARAMETER, EINVAL},
                                           CodeCase{"CodeWithoutACloserMatch", ERROR_CRC, EIO},
                                           CodeCase{"CodeTheSystemHasNoTextFor", 0x20001234UL, EIO}),
                         [](const auto& row) { return std::string(row.param.name); });

// ERROR_SUCCESS is no error at all, so it gives code 0 and no text.
TEST(Win32ErrorTest, NoErrorIsAnEmptyError) {
    EXPECT_EQ(Win32Error(ERROR_SUCCESS).code, 0);
    EXPECT_TRUE(Win32Error(ERROR_SUCCESS).text.empty());
}

// The last-error value is set right before the call, since any system call in between could
// overwrite it.
TEST(Win32ErrorTest, LastSysErrorReadsGetLastError) {
    ::SetLastError(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(LastSysError().code, EBUSY);
}

// The text must not contain "Unknown", so a C library's generic text for a value it does not know
// fails here.
TEST(Win32ErrorTest, ErrnoValuesTheCLibraryDoesNotKnowStillHaveAText) {
    for (const int code : {ETIMEDOUT, ELOOP, EIO, EBUSY}) {
        const Error error = SysErrorFrom(code);
        EXPECT_EQ(error.code, code);
        EXPECT_EQ(error.text.find("Unknown"), std::string::npos) << error.text;
    }
}

TEST(Win32ErrorTest, OpeningAPortThatDoesNotExistIsENOENT) {
    auto port = LocalSerialPort::Open("\\\\.\\COM219");
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error().code, ENOENT) << port.error().text;
}

} // namespace
} // namespace ostrel
