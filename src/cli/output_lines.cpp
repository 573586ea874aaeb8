#include "cli/output_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace ostrel::cli {
namespace {

// Where a failure to write stdout is told: the step of its error object.
constexpr const char* kStepWriteOutput = "write output";

// ANSI: erase from the cursor to the end of the line.
constexpr const char* kEraseToLineEnd = "\033[K";

} // namespace

void OutputLines::Err(std::string_view text) {
    std::lock_guard lock(mutex_);
    std::string whole;
    if (inPlaceOpen_) {
        whole += '\n';
        inPlaceOpen_ = false;
    }
    whole += text;
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

void OutputLines::ErrInPlace(std::string_view text) {
    std::lock_guard lock(mutex_);
    const std::string whole = "\r" + std::string(text) + kEraseToLineEnd;
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
    inPlaceOpen_ = true;
}

void OutputLines::EndInPlace() {
    std::lock_guard lock(mutex_);
    if (inPlaceOpen_) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        inPlaceOpen_ = false;
    }
}

void OutputLines::Out(std::string_view text) {
    std::lock_guard lock(mutex_);
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        KeepStdoutFailure(errno);
    }
}

Status OutputLines::StdoutStatus() {
    std::lock_guard lock(mutex_);
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        KeepStdoutFailure(errno);
    }
    if (stdoutFailure_) {
        return *stdoutFailure_;
    }
    return {};
}

void OutputLines::KeepStdoutFailure(int code) {
    if (stdoutFailure_) {
        return;
    }
    // A stream that failed before (through std::cout) leaves no errno behind: say it as an I/O error.
    const int reason = code != 0 ? code : EIO;
    stdoutFailure_ =
        InStep(Error(reason, std::strerror(reason)), kStepWriteOutput, "Cannot write to standard output");
}

OutputLines& Output() {
    static OutputLines output;
    return output;
}

void ErrLine(std::string_view line) {
    Output().Err(std::string(line) + "\n");
}

void OutLine(std::string_view line) {
    Output().Out(std::string(line) + "\n");
}

} // namespace ostrel::cli
