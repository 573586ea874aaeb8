// The faults the virtual reader injects on request (dropped, corrupted, refused or late replies, scripted
// answers, a pulled plug), held as one value that decides for each reply and each write frame what
// happens to it. Pure: it counts what it is told about and reads no clock; the reader applies what it
// decides.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::sim {

// The fault options as the command line and the tests give them. All off by default.
struct FaultOptions {
    unsigned dropReplyNth = 0;                  // the Nth reply (counted from 1) is not sent
    unsigned dropEveryNth = 0;                  // every Nth reply is not sent
    unsigned corruptFrameNth = 0;               // the Nth bootloader reply goes out with a wrong checksum
    unsigned nackWriteNth = 0;                  // the Nth write frame is answered NACK
    bool nackEveryWrite = false;                // every write frame is answered NACK
    unsigned replyDelayMs = 0;                  // every reply waits this long
    std::map<std::string, std::string> answers; // command line -> the line answered instead
    int unplugAfterMs = -1;                     // hang up this long after start (negative: never)
    unsigned unplugForMs = 2000;                // and come back after this long
    unsigned ignoreStarts = 0;                  // the first N Start frames are acknowledged, but the
                                                // bootloader stays (as if Start was lost on its way)
    bool silentAfterIdentify = false;           // once the bootloader has answered Identify, it answers no
                                                // frame any more
    unsigned silentAfterWrites = 0;             // once the bootloader has answered this many write frames,
                                                // it answers no frame any more (a reader stopped
                                                // mid-flash); 0: never
    bool echoAllBytes = false;                  // no reader at all: every byte received is sent back
                                                // at once, and nothing else (a line that echoes)
    bool echo = false;                          // every command line is answered with itself (a device
                                                // that echoes, not a reader)
    std::string answerAll;                      // every command line is answered with this line ("#ERR",
                                                // "NACK"); empty: the reader's own replies
    std::string hangUpOnLine;                   // the first command line equal to this is not answered:
                                                // the line hangs up instead, for unplugForMs; empty: never
    unsigned hangUpOnCommand = 0;               // the Nth command line (from 1) is not answered: the line
                                                // hangs up instead, for unplugForMs; 0: never
    int hangUpAfterRecords = -1;                // "SL" lists this many records, then the line hangs up for
                                                // unplugForMs (negative: never)
};

// What becomes of one reply.
struct ReplyFate {
    bool drop = false;    // nothing goes out; the reader still does what the command asked
    bool corrupt = false; // a bootloader frame goes out with its checksum inverted
};

class FaultPlan {
  public:
    explicit FaultPlan(FaultOptions options = {}) : options_(std::move(options)) {}

    // The line scripted to answer the command line `line` instead of the reader's own reply, if any.
    std::optional<std::string> ScriptedAnswer(const std::string& line) const;
    // Counts one reply about to be queued (frame: a bootloader reply frame, counted apart as well) and
    // decides its fate. Every reply counts, scripted answers and those dropped included.
    ReplyFate NextReply(bool frame);
    // Whether the bootloader refuses its nth write frame (counted from 1) with NACK.
    bool NacksWrite(unsigned nth) const;
    // Counts one Start the bootloader acknowledged; true when it is to be ignored (the reader stays in its
    // bootloader).
    bool IgnoresStart() { return startsIgnored_ < options_.ignoreStarts && ++startsIgnored_ > 0; }
    // Whether the bootloader stops answering once it has answered Identify.
    bool SilentAfterIdentify() const { return options_.silentAfterIdentify; }
    // Whether the bootloader stops answering once it has answered writes write frames.
    bool SilentAfterWrites(unsigned writes) const {
        return options_.silentAfterWrites != 0 && writes >= options_.silentAfterWrites;
    }
    // Whether the line only echoes what it receives (no reader answers).
    bool EchoesAllBytes() const { return options_.echoAllBytes; }
    // How long every reply is held back, in ms, on top of the reader's own time.
    unsigned ReplyDelayMs() const { return options_.replyDelayMs; }
    // How long after start the line goes by itself; nothing when it never does.
    std::optional<std::chrono::milliseconds> UnplugAfter() const;
    // The line that answers every command instead of the reader's own reply, if any: the command
    // itself for an echo device, else the answerAll line.
    std::optional<std::string> AnswerToAll(const std::string& line) const;
    // Whether the nth command line (from 1) hangs the line up instead of being answered.
    bool HangsUpOn(unsigned nth) const {
        return options_.hangUpOnCommand != 0 && nth == options_.hangUpOnCommand;
    }
    // Whether this command line hangs the line up instead of being answered (the first one that equals
    // the named line; later ones are answered).
    bool HangsUpOnLine(const std::string& line) {
        if (options_.hangUpOnLine.empty() || line != options_.hangUpOnLine) {
            return false;
        }
        options_.hangUpOnLine.clear();
        return true;
    }
    // How many records "SL" lists before the line hangs up; nothing when it lists them all.
    std::optional<size_t> RecordsBeforeHangUp() const {
        return options_.hangUpAfterRecords < 0
                   ? std::nullopt
                   : std::optional<size_t>(static_cast<size_t>(options_.hangUpAfterRecords));
    }
    // How long a pulled plug stays out before the reader comes back.
    std::chrono::milliseconds UnplugFor() const { return std::chrono::milliseconds(options_.unplugForMs); }

  private:
    FaultOptions options_;
    unsigned replies_ = 0;      // replies counted so far
    unsigned frameReplies_ = 0; // of them, bootloader reply frames
    unsigned startsIgnored_ = 0;
};

// Inverts the checksum byte of a bootloader reply frame (the one before ETX), so the frame's end still
// stands but its checksum no longer matches. False, with the bytes unchanged, when they are too short to
// hold one.
bool CorruptChecksum(std::vector<uint8_t>& frame);

} // namespace ostrel::sim
