// What a reader is: a reply to VER must have a reader's form. A device that echoes what it is sent, or
// answers with an error line, is "not a reader" and is sent nothing but VER.
#include "station/recipe_check.h"
#include "station/station_run.h"
#include "station/version_query.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace ostrel {
namespace {

struct FormCase {
    const char* name;
    const char* line;
    bool reader;
};

class VersionReplyForm : public testing::TestWithParam<FormCase> {};

TEST_P(VersionReplyForm, IsTheReadersOwn) {
    EXPECT_EQ(LooksLikeVersionReply(GetParam().line), GetParam().reader) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionReplyForm,
    testing::Values(FormCase{"SimulatedReader", "OSTREL-LF STM32F401 IMAGE 0000ABCD", true},
                    FormCase{"ShortVersion", "FW 3.12", true}, FormCase{"Echo", "VER", false},
                    FormCase{"EchoLowerCase", "ver", false}, FormCase{"NakAndError", "\x15?ERR 42", false},
                    FormCase{"QuestionMark", "?ERR 42", false}, FormCase{"ErrorMark", "#ERR 3", false},
                    FormCase{"ErrorWord", "ERROR 12", false}, FormCase{"NoDigit", "HELLO", false},
                    FormCase{"Empty", "", false}),
    [](const testing::TestParamInfo<FormCase>& row) { return std::string(row.param.name); });

// A device on a pty that answers every line it gets with reply(line).
class FakeDevice {
  public:
    explicit FakeDevice(std::function<std::string(const std::string&)> reply)
        : reply_(std::move(reply)), thread_([this] { Serve(); }) {}
    ~FakeDevice() {
        stop_ = true;
        thread_.join();
    }
    const std::string& Path() const { return peer_.SlavePath(); }
    bool Ok() const { return peer_.Ok(); }
    std::string Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    void Serve() {
        std::string pending;
        while (!stop_) {
            const std::string bytes = peer_.Read(50);
            {
                std::lock_guard lock(mutex_);
                received_ += bytes;
            }
            pending += bytes;
            for (size_t end; (end = pending.find('\r')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                peer_.Write(reply_(line));
            }
        }
    }

    test::PtyPeer peer_;
    std::function<std::string(const std::string&)> reply_;
    std::mutex mutex_;
    std::string received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct DeviceCase {
    const char* name;
    std::string (*reply)(const std::string& line);
    const char* failedReply;
};

class NotAReader : public testing::TestWithParam<DeviceCase> {};

TEST_P(NotAReader, IsSentNothingButVer) {
    FakeDevice device(GetParam().reply);
    if (!device.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal";
    }
    test::TempDir dir;
    // An identify-only recipe would pass an echo device that was taken for a reader; a program-tag
    // step after it would send it the tag's commands.
    test::WriteFile(dir.File("r.recipe"), "[identify]\n[program-tag]\ndata = T1\ntype = 4305\n");
    const auto recipe = PrepareRecipe(dir.File("r.recipe"));
    ASSERT_TRUE(recipe) << recipe.error().text;
    StopRequest stop;
    RunSettings settings;
    const StationRecord record = RunRecipe(*recipe, ReaderPort{device.Path(), "", ""}, settings, {}, stop);
    EXPECT_FALSE(record.passed);
    EXPECT_EQ(record.reason, "identify: not a reader: its reply to VER is not a reader's version line");
    EXPECT_EQ(record.cause, "identify/not-a-reader"); // set by the run, not read back from its reason
    EXPECT_EQ(record.failedReply, GetParam().failedReply);
    EXPECT_EQ(device.Received(), "VER\r");
}

INSTANTIATE_TEST_SUITE_P(
    Devices, NotAReader,
    testing::Values(DeviceCase{"Echo", [](const std::string& line) { return line + "\r"; }, "VER"},
                    // The link drops the NAK with the partial line before it: the line is "?ERR 42".
                    DeviceCase{"ErrorLine", [](const std::string&) { return std::string("\x15?ERR 42\r\n"); },
                               "?ERR 42"}),
    [](const testing::TestParamInfo<DeviceCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
