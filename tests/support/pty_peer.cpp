#include "support/pty_peer.h"

#include "platform/clock.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ostrel::test {

PtyPeer::PtyPeer() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    struct termios tio {};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    slavePath_ = name;
}

PtyPeer::~PtyPeer() {
    HangUp();
    if (heldMaster_ >= 0) {
        ::close(heldMaster_);
    }
}

void PtyPeer::Write(const std::string& bytes) {
    size_t done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::string PtyPeer::Read(int timeoutMs, const std::string& until) {
    std::string out;
    // Real time: a test may run the core on a faster clock, the peer's waits keep their length.
    const uint64_t end = SystemTickCount64() + static_cast<uint64_t>(timeoutMs);
    while (master_ >= 0) {
        const uint64_t now = SystemTickCount64();
        if (now >= end || (!until.empty() && out.find(until) != std::string::npos)) {
            break;
        }
        struct pollfd p {
            master_, POLLIN, 0
        };
        if (::poll(&p, 1, static_cast<int>(end - now)) <= 0 || !(p.revents & POLLIN)) {
            continue;
        }
        char buf[512];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

void PtyPeer::HangUp() {
    // Closing the master frees the pseudo-terminal's number, and another test's openpty may take it at
    // once: the old path would then open again, on someone else's terminal. Where the system lets us
    // (vhangup needs CAP_SYS_ADMIN), the slave is locked against new opens and hung up while the master
    // is held, so the path stays dead until this peer goes.
    if (master_ >= 0 && slave_ >= 0) {
        int lock = 1;
        if (::ioctl(master_, TIOCSPTLCK, &lock) == 0 && ::ioctl(slave_, TIOCVHANGUP) == 0) {
            ::close(slave_);
            slave_ = -1;
            heldMaster_ = master_;
            master_ = -1;
            return;
        }
        lock = 0;
        ::ioctl(master_, TIOCSPTLCK, &lock);
    }
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

} // namespace ostrel::test
