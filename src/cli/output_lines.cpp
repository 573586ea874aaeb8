#include "cli/output_lines.h"

#include "platform/standard_stream_write.h"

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
    (void)Write(kStandardError, whole); // discarded: a failure of stderr has nowhere left to be told
}

void OutputLines::ErrInPlace(std::string_view text) {
    std::lock_guard lock(mutex_);
    const std::string whole = "\r" + std::string(text) + kEraseToLineEnd;
    (void)Write(kStandardError, whole); // discarded: a failure of stderr has nowhere left to be told
    inPlaceOpen_ = true;
}

void OutputLines::EndInPlace() {
    std::lock_guard lock(mutex_);
    if (inPlaceOpen_) {
        (void)Write(kStandardError, "\n"); // discarded: a failure of stderr has nowhere left to be told
        inPlaceOpen_ = false;
    }
}

void OutputLines::Out(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (const Status written = Write(kStandardOutput, text); !written) {
        KeepStdoutFailure(written.error().code);
    }
}

Status OutputLines::TryOut(std::string_view text) {
    std::lock_guard lock(mutex_);
    return Write(kStandardOutput, text);
}

Status OutputLines::Write(int stream, std::string_view text) {
    // What others wrote through stdio (std::cout, std::cerr) goes first, so the order holds.
    std::FILE* file = stream == kStandardError ? stderr : stdout;
    if (std::fflush(file) != 0) {
        std::clearerr(file);
    }
    return WriteStandardStream(stream, text.data(), text.size(), stop_);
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

Status OutputLines::StdoutUsable() {
    if (Status written = StdoutStatus(); !written) {
        return written;
    }
    std::lock_guard lock(mutex_);
    if (const Status usable = CheckStandardStreamWritable(kStandardOutput); !usable) {
        KeepStdoutFailure(usable.error().code);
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
