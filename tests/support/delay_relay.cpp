/*
 * Relays bytes between a new pseudo-terminal and a far serial device with four threads: for each
 * direction, one reader stamps every chunk it reads with a due time and queues it, and one writer
 * sleeps until that time and then writes the chunk. The destructor stops the writers through
 * stopping_ and each direction's condition variable, and stops the readers with one byte on the
 * wake pipe. It then joins all four threads before closing the descriptors.
 */
#include "support/delay_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace ostrel::test {

DelayRelay::DelayRelay(const std::string& farPath, int delayMs) : delay_(delayMs) {
    far_ = ::open(farPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On any failure no thread is started, so Ok() reports false and the destructor only closes
    // what was opened.
    if (far_ < 0 || !near_.Ok() || ::pipe(wakeRead_) != 0) {
        return;
    }
    // Raw mode makes the far device pass every byte unchanged, with no echo, line editing or
    // translation.
    termios raw{};
    if (::tcgetattr(far_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(far_, TCSANOW, &raw);
    }
    threads_.emplace_back([this] { Read(near_.MasterFd(), toFar_); });
    threads_.emplace_back([this] { Read(far_, toNear_); });
    threads_.emplace_back([this] { Write(far_, toFar_); });
    threads_.emplace_back([this] { Write(near_.MasterFd(), toNear_); });
}

DelayRelay::~DelayRelay() {
    for (Direction* direction : {&toFar_, &toNear_}) {
        // stopping_ is set under each direction's mutex, so a writer between checking its
        // predicate and starting to wait cannot miss the notify.
        std::lock_guard lock(direction->mutex);
        stopping_ = true;
        direction->cv.notify_all();
    }
    if (wakeRead_[1] >= 0) {
        const char byte = 0;
        (void)!::write(wakeRead_[1], &byte, 1);
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
    for (int fd : {far_, wakeRead_[0], wakeRead_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void DelayRelay::Read(int from, Direction& direction) {
    for (;;) {
        pollfd fds[2] = {{from, POLLIN, 0}, {wakeRead_[0], POLLIN, 0}};
        // A poll error or a byte on the wake pipe ends the reader.
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
                // The program closed its end for a moment (a reopen): look again shortly.
                pollfd wake = {wakeRead_[0], POLLIN, 0};
                // A 20 ms wait on the wake pipe alone keeps the loop from spinning while the end
                // stays closed; a wake byte in that time ends the reader.
                if (::poll(&wake, 1, 20) != 0) {
                    return;
                }
            }
            continue;
        }
        uint8_t buffer[512];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0) {
            continue;
        }
        std::lock_guard lock(direction.mutex);
        // Due times rise in read order within each queue, so the writer taking the front first
        // keeps the bytes in order.
        direction.queue.push_back({Clock::now() + delay_, std::vector<uint8_t>(buffer, buffer + n)});
        direction.cv.notify_all();
    }
}

void DelayRelay::Write(int to, Direction& direction) {
    std::unique_lock lock(direction.mutex);
    for (;;) {
        direction.cv.wait(lock, [&] { return stopping_.load() || !direction.queue.empty(); });
        if (stopping_) {
            return;
        }
        const Clock::time_point due = direction.queue.front().due;
        // This returns true only when stopping_ was set; otherwise the front chunk's due time has
        // come.
        if (direction.cv.wait_until(lock, due, [&] { return stopping_.load(); })) {
            return;
        }
        Chunk chunk = std::move(direction.queue.front());
        direction.queue.pop_front();
        // The lock is dropped during the write so the reader can keep queuing while a write
        // blocks.
        lock.unlock();
        size_t done = 0;
        while (done < chunk.bytes.size()) {
            const ssize_t n = ::write(to, chunk.bytes.data() + done, chunk.bytes.size() - done);
            // A failed write ends this chunk, and the loop goes on to the next one.
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        lock.lock();
    }
}

} // namespace ostrel::test
