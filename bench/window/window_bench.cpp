// The main window under a stream of lines, offscreen, in one of two modes:
//   window_bench reads [seconds]  the virtual reader (its own process) reports 1000 tag reads a second;
//                                 prints the window process's CPU share and how long a key event waits
//                                 to be handled (one posted every 20 ms from another thread, as a
//                                 user's typing queues them, each timed from its posting; that thread's
//                                 own share is printed apart, not counted as the window's). Targets:
//                                 < 15 % of a core, < 50 ms.
//   window_bench reads [seconds] tools
//                                 the same with the console's wall-clock stamps and its hex view on.
//   window_bench flood [seconds]  40-byte lines paced at 921600 baud written into the window's port;
//                                 a line the pseudo-terminal does not take at once is lost, as a UART
//                                 overrun loses it. Prints sent, received and lost (target 0 lost).
// The window stays open until the measurement is over: quitting the application closes its windows, and
// a window closed while lines are still on their way purges its port and drops them.
#include "gui/main_window.h"
#include "platform/app_profile.h"
#include "platform/ticks.h"
#include "serial/line_sink.h"
#include "serial/serial_link.h"

#include <QAction>
#include <QApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A key event every 20 ms: faster than anyone types (a fast typist makes about 10 a second), and, as
// each event is timed from its posting, any stall of the window's thread of more than 20 ms holds one
// up. (Every 5 ms, as before, cost the posting thread and the window's thread a wake-up 200 times a
// second for no sharper figure.)
constexpr int kInputEveryMs = 20;
constexpr double kTagReadsPerSecond = 1000;
constexpr int kFloodBaud = 921600;
constexpr int kLineBytes = 40; // 38 characters, CR, LF
constexpr double kBitsPerByte = 10.0;
// How long lines still on their way after the flood may take to arrive before they count as lost.
constexpr uint64_t kSettleMs = 3000;

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
    return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// The CPU time of a thread of this process (the one that stands for the user's typing).
double ThreadCpuSeconds(std::thread& thread) {
    clockid_t clock{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) {
        return 0;
    }
    return CpuSeconds(clock);
}

// A key press that carries the moment it was posted.
class ProbeKey : public QKeyEvent {
  public:
    explicit ProbeKey(const QInputDevice* keyboard)
        : QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 0, 0, 0, QString(), false, 1, keyboard),
          posted(Clock::now()) {}
    const Clock::time_point posted;
};

// Records how long each posted key event waited for the command line to handle it, and the gaps between
// two handled ones.
class InputWaits : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (const auto* probe = dynamic_cast<ProbeKey*>(event)) {
            const auto now = Clock::now();
            longestWait_ = std::max(longestWait_, now - probe->posted);
            if (handled_ > 0) {
                longestGap_ = std::max(longestGap_, now - last_);
            }
            last_ = now;
            ++handled_;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    double LongestWaitMs() const { return std::chrono::duration<double, std::milli>(longestWait_).count(); }
    double LongestGapMs() const { return std::chrono::duration<double, std::milli>(longestGap_).count(); }
    long Handled() const { return handled_; }

  private:
    Clock::time_point last_{};
    Clock::duration longestWait_{};
    Clock::duration longestGap_{};
    long handled_ = 0;
};

// Counts the virtual reader's tag reads as the link hands them to the console, from the running count in
// each UID ("999" and 12 digits): a read that never reached the console leaves a gap in the count.
class ReadCounter : public ostrel::LineSink {
  public:
    void OnLineCompleted(const std::string& line) override {
        const auto at = line.find("999");
        if (at == std::string::npos || at + 15 > line.size()) {
            return;
        }
        const unsigned long long n = std::strtoull(line.substr(at + 3, 12).c_str(), nullptr, 10);
        std::lock_guard lock(mutex_);
        if (reads_ == 0) {
            first_ = n;
        }
        last_ = n;
        ++reads_;
    }
    long Seen() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // Reads missing between the first and the last one seen.
    long Missing() const {
        std::lock_guard lock(mutex_);
        return reads_ == 0 ? 0 : static_cast<long>(last_ - first_ + 1) - reads_;
    }

  private:
    mutable std::mutex mutex_;
    unsigned long long first_ = 0;
    unsigned long long last_ = 0;
    long reads_ = 0;
};

// Starts the virtual reader as its own process, so its CPU is not counted as the window's; returns its
// pid and its pty path (from the line it prints), or pid 0.
pid_t StartReader(const std::string& name, std::string& pts) {
    int out[2];
    if (::pipe(out) != 0) {
        return 0;
    }
    const std::string bin = std::string(OSTREL_BENCH_BIN_DIR) + "/ostrel-reader-sim";
    const std::string rate = std::to_string(static_cast<int>(kTagReadsPerSecond));
    const char* argv[] = {bin.c_str(), "--name", name.c_str(), "--tag-reads-per-s", rate.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, bin.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return 0;
    }
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(out[0]);
    const auto open = line.find('(');
    const auto close = line.find(')', open);
    if (open == std::string::npos || close == std::string::npos) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return 0;
    }
    pts = line.substr(open + 1, close - open - 1);
    return pid;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "reads";
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const bool tools = argc > 3 && std::string(argv[3]) == "tools";
    if (mode != "reads" && mode != "flood") {
        std::fprintf(stderr, "usage: window_bench reads|flood [seconds] [tools]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto dir =
        std::filesystem::temp_directory_path() / ("ostrel_window_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    std::filesystem::current_path(dir);

    std::string pts;
    pid_t reader = 0;
    int master = -1;
    int slave = -1;
    if (mode == "reads") {
        reader = StartReader("BenchReader", pts);
        if (reader == 0) {
            std::fprintf(stderr, "window_bench: cannot start the virtual reader\n");
            return 1;
        }
    } else {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            return 1;
        }
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        pts = name;
    }

    int qargc = 1;
    char qname[] = "window_bench";
    char* qargv[] = {qname, nullptr};
    QApplication app(qargc, qargv);
    ostrel::AppProfile profile((dir / "profile.conf").string());
    // The profile's line settings are used for the port it names.
    if (!profile.WriteProfileString("COM_Settings", "COM_Port", pts)) {
        std::fprintf(stderr, "window_bench: cannot write the window's profile\n");
        return 1;
    }
    if (!profile.WriteProfileInt("COM_Settings", "Baudrate", mode == "flood" ? kFloodBaud : 19200)) {
        std::fprintf(stderr, "window_bench: cannot write the window's profile\n");
        return 1;
    }
    auto window = std::make_unique<ostrel::MainWindow>(profile);
    window->SetMessageBoxAnswer([](const std::string& text, const std::string&, ostrel::MsgIcon) {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return ostrel::kIdOk;
    });
    window->Initialize(pts);
    window->show();
    if (tools) {
        for (const char* name : {"timestamps", "hexView"}) {
            if (auto* action = window->findChild<QAction*>(name)) {
                action->trigger();
            } else {
                std::fprintf(stderr, "window_bench: no action %s\n", name);
                return 1;
            }
        }
    }
    InputWaits waits;
    window->CommandEdit()->installEventFilter(&waits);
    // The keyboard device that key events name is made here, on the thread that owns the application,
    // not by the first event the input thread builds.
    const QInputDevice* keyboard = QInputDevice::primaryKeyboard();
    QCoreApplication::processEvents();

    ReadCounter reads;
    window->Dialog().Link().AddSink(reads);
    // Counted before the first line is written, so that every line sent is looked for.
    const uint64_t linesBefore = window->Dialog().Link().LineCount();
    std::atomic<bool> stop{false};
    std::thread input([&] {
        while (!stop) {
            QCoreApplication::postEvent(window->CommandEdit(), new ProbeKey(keyboard));
            ostrel::Sleep(kInputEveryMs);
        }
    });
    std::atomic<long> sent{0};
    std::atomic<long> refused{0};
    std::thread writer;
    if (mode == "flood") {
        writer = std::thread([&] {
            const double lineSeconds = kLineBytes * kBitsPerByte / kFloodBaud;
            const auto start = Clock::now();
            char line[kLineBytes + 16];
            for (long n = 0; !stop; ++n) {
                const auto due =
                    start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(static_cast<double>(n) * lineSeconds));
                std::this_thread::sleep_until(due);
                std::snprintf(line, sizeof line, "%08ld 0123456789ABCDEF 38.2 01.01.2\r\n", n % 100000000);
                // Non-blocking: a line the terminal's buffer cannot take now is lost, as on a real line.
                if (::write(master, line, kLineBytes) == kLineBytes) {
                    ++sent;
                } else {
                    ++refused;
                }
            }
        });
    }

    // The thread that posts the key events stands for the user (as the virtual reader, in its own
    // process, stands for the reader): its own time is not the window's, and is shown apart.
    const double cpu0 = ProcessCpuSeconds();
    const double inputCpu0 = ThreadCpuSeconds(input);
    const auto wall0 = Clock::now();
    double cpu = 0;
    double inputCpu = 0;
    double wall = 0;
    uint64_t settleStart = 0;
    QTimer settle;
    // The measurement ends with the input and the flood stopped while the window is still open; lines
    // still on their way are then given time to arrive before they count as lost, and only then does
    // the application quit (which closes the window and its port).
    QObject::connect(&settle, &QTimer::timeout, &app, [&] {
        const bool allIn = window->Dialog().Link().LineCount() - linesBefore >= static_cast<uint64_t>(sent);
        if (mode != "flood" || allIn || ostrel::GetTickCount64() - settleStart >= kSettleMs) {
            settle.stop();
            app.quit();
        }
    });
    QTimer::singleShot(seconds * 1000, &app, [&] {
        inputCpu = ThreadCpuSeconds(input) - inputCpu0;
        cpu = ProcessCpuSeconds() - cpu0 - inputCpu;
        wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        stop = true;
        input.join();
        if (writer.joinable()) {
            writer.join();
        }
        settleStart = ostrel::GetTickCount64();
        settle.start(5);
    });
    app.exec();
    // Also when the application ended before the measurement did (the window was closed).
    stop = true;
    if (input.joinable()) {
        input.join();
    }
    if (writer.joinable()) {
        writer.join();
    }
    const long received = static_cast<long>(window->Dialog().Link().LineCount() - linesBefore);
    window->Dialog().Link().RemoveSink(reads);
    window->close();
    window.reset();

    if (mode == "reads") {
        ::kill(reader, SIGTERM);
        ::waitpid(reader, nullptr, 0);
        std::printf(
            "window_bench: %d s of %.0f tag reads/s offscreen%s, %ld lines shown: CPU %.1f %% of a core "
            "(target < 15 %%) %s, besides %.1f %% in the thread that posts the key events; %ld tag reads "
            "seen, "
            "%ld missing from the reader's running count (target 0) %s; longest wait of a key event from "
            "its posting to its handling %.1f ms over %ld (target < 50 ms) %s, longest gap between two "
            "handled %.1f ms\n",
            seconds, kTagReadsPerSecond, tools ? " with stamps and the hex view" : "", received,
            cpu / wall * 100.0, cpu / wall < 0.15 ? "OK" : "MISSED", inputCpu / wall * 100.0, reads.Seen(),
            reads.Missing(), reads.Missing() == 0 ? "OK" : "MISSED", waits.LongestWaitMs(), waits.Handled(),
            waits.LongestWaitMs() < 50 ? "OK" : "MISSED", waits.LongestGapMs());
    } else {
        const long expected = static_cast<long>(seconds * kFloodBaud / (kLineBytes * kBitsPerByte));
        const long lost = refused + (sent - received);
        std::printf(
            "window_bench: flood through the window, %d s of 40-byte lines at %d baud: %ld due, %ld sent, "
            "%ld received, %ld lost (target 0) %s\n",
            seconds, kFloodBaud, expected, sent.load(), received, lost, lost == 0 ? "OK" : "MISSED");
        ::close(master);
        ::close(slave);
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
