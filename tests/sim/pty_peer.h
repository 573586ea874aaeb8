// The terminal's end of the virtual reader's line for tests: opens the pts raw, as a terminal program
// would, and reads reply lines and frames with a time limit.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace ostrel::sim::test {

class PtyPeer {
  public:
    explicit PtyPeer(const std::string& path, speed_t speed = B19200) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) {
            return;
        }
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;
    ~PtyPeer() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    bool IsOpen() const { return fd_ >= 0; }

    void SetSpeed(speed_t speed) {
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }

    // Two stop bits (eleven bits per byte) or one (ten). A pseudo-terminal keeps no parity or data
    // size (its driver forces eight data bits without parity), so the stop bits are what can change.
    void SetTwoStopBits(bool on) {
        termios tio{};
        ::tcgetattr(fd_, &tio);
        tio.c_cflag = on ? (tio.c_cflag | CSTOPB) : (tio.c_cflag & ~CSTOPB);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }

    bool Send(const std::string& text) { return Send(std::vector<uint8_t>(text.begin(), text.end())); }
    bool Send(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The next line up to its CR LF (without them); nullopt when none completes within timeoutMs.
    std::optional<std::string> ReadLine(int timeoutMs = 2000) {
        const auto deadline = Now() + timeoutMs;
        for (;;) {
            const auto end = buffer_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return line;
            }
            if (!Fill(deadline)) {
                return std::nullopt;
            }
        }
    }

    // The next frame (STX .. ETX, LEN + 4 bytes); nullopt when none completes within timeoutMs.
    std::optional<std::vector<uint8_t>> ReadFrame(int timeoutMs = 2000) {
        const auto deadline = Now() + timeoutMs;
        for (;;) {
            const auto stx = buffer_.find('\x02');
            if (stx != std::string::npos && buffer_.size() >= stx + 2) {
                const size_t len = static_cast<uint8_t>(buffer_[stx + 1]) + 4u;
                if (buffer_.size() >= stx + len) {
                    std::vector<uint8_t> frame(buffer_.begin() + static_cast<long>(stx),
                                               buffer_.begin() + static_cast<long>(stx + len));
                    buffer_.erase(0, stx + len);
                    return frame;
                }
            }
            if (!Fill(deadline)) {
                return std::nullopt;
            }
        }
    }

    // Everything that arrives within ms (also what was already buffered).
    std::string ReadFor(int ms) {
        const auto deadline = Now() + ms;
        while (Fill(deadline)) {
        }
        std::string all;
        all.swap(buffer_);
        return all;
    }

    // True once the line has hung up (read reports EIO or the poll reports POLLHUP) within timeoutMs.
    bool WaitHangup(int timeoutMs) {
        const auto deadline = Now() + timeoutMs;
        while (Now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 50);
            if (p.revents & (POLLHUP | POLLERR)) {
                return true;
            }
            if (p.revents & POLLIN) {
                char c[256];
                const ssize_t n = ::read(fd_, c, sizeof c);
                if (n < 0 && errno == EIO) {
                    return true;
                }
            }
        }
        return false;
    }

  private:
    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Waits for more bytes until deadline; false when none came.
    bool Fill(int64_t deadline) {
        const int64_t left = deadline - Now();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0 || !(p.revents & POLLIN)) {
            return false;
        }
        char chunk[512];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
};

} // namespace ostrel::sim::test
