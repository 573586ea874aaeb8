/*
 * Writes the traffic log. Text, Bytes and Note each build one body and pass it to Write, which
 * stamps it with the local wall-clock time to the millisecond and appends it to the file as a
 * single line. Each line is flushed as soon as it is written. Every call writes nothing until Open
 * has succeeded.
 */
#include "sim_log.h"

#include "base/hex_text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace ostrel::sim {

SimLog::~SimLog() {
    if (file_) {
        std::fclose(file_);
    }
}

Status SimLog::Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "a");
    if (!file_) {
        // errno is copied first, since building the message string could change it before strerror
        // reads it.
        const int error = errno;
        return Error{error, path + ": " + std::strerror(error)};
    }
    return {};
}

void SimLog::Write(const std::string& body) {
    if (!file_) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds past the whole second, printed after the stamp as three digits, for example
    // ".437".
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(file_, "%s.%03d %s\n", stamp, static_cast<int>(ms), body.c_str());
    std::fflush(file_); // the log is read while the reader runs
}

void SimLog::Text(const char* direction, uint32_t baud, const std::string& line) {
    Write(std::string(direction) + " " + std::to_string(baud) + " line " + QuoteLine(line));
}

void SimLog::Bytes(const char* direction, uint32_t baud, std::span<const uint8_t> frame) {
    Write(std::string(direction) + " " + std::to_string(baud) + " frame " + SpacedHexBytes(frame));
}

void SimLog::Note(const std::string& text) {
    Write("-- " + text);
}

std::string QuoteLine(const std::string& line) {
    std::string out = "\"";
    for (unsigned char c : line) {
        // The quote and the backslash are escaped as well, so the quoted text never holds a bare
        // delimiter; for example a"b becomes "a\x22b".
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        out += "\\x" + HexNumber(c, 2);
    }
    return out + "\"";
}

std::string SpacedHexBytes(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += HexNumber(b, 2);
    }
    return out;
}

} // namespace ostrel::sim
