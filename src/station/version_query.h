// VER asked on a line that may carry other traffic: a reader that streams tag reads sends a tag number
// at any moment, and a late answer to an earlier VER may still arrive. The reply is the first line after
// the command that is no tag read; lines that came before the command never count.
#pragma once

#include "serial/line_sink.h"
#include "serial/serial_link.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The longest run of lines a version query looks through for its reply: a reader streaming tag reads
// at 1000 a second sends about 1500 in kStationVersionWaitMs; more is a line that only carries noise.
inline constexpr size_t kMaxLinesPerQuery = 4096;

// Whether line has the form of a reader's reply to VER: printable text (no control characters) with a
// letter and a digit in it (a product name and a version or processor), that is neither the command
// itself echoed back ("VER") nor an error line (one starting with '?', '#' or '!', or whose first word
// is ERR or ERROR). A device that answers VER any other way is not a reader.
bool LooksLikeVersionReply(std::string_view line);

// Collects the link's lines for a query; add it as a sink of the link.
class VersionQuery : public LineSink {
  public:
    void OnLineCompleted(const std::string& line) override;

    // Sends VER on link through the reader's command exchange and waits up to timeoutMs for its reply
    // (a tag read is skipped, an echo is taken for the caller to judge; lines that arrived before the
    // send do not count). The reply without its line end; nothing when none came, the send
    // failed or the port was lost.
    std::optional<std::string> Ask(SerialLink& link, int timeoutMs);

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> lines_;
    bool listening_ = false;
};

} // namespace ostrel
