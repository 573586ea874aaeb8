// The telnet framing a network port speaks (RFC 854/855), reduced to what the COM port option needs:
// the data stream with IAC doubled, option negotiation (WILL/WONT/DO/DONT) and subnegotiation. The
// decoder takes bytes from the peer in pieces of any size and splits them into data and events; the
// encoders build what we send. Everything from the peer is outside input: a subnegotiation longer than
// kMaxSubnegotiationBytes is cut (the event says so), never grown without bound. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel::telnet {

// Telnet command bytes.
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

// Options this system negotiates.
inline constexpr uint8_t kOptBinary = 0;
inline constexpr uint8_t kOptSuppressGoAhead = 3;
inline constexpr uint8_t kOptComPort = 44;

// The longest subnegotiation payload kept, in bytes. The COM port option's longest is a baud rate
// (command and four bytes); a signature text is the only longer one and is not needed.
inline constexpr size_t kMaxSubnegotiationBytes = 64;

struct Event {
    enum class Kind {
        kNegotiation,    // verb (kWill, kWont, kDo, kDont) for option
        kSubnegotiation, // option with payload (IAC doubling undone)
        kCommand,        // another two-byte command (NOP, GA, AYT...) in verb; nothing to do for a client
    };
    Kind kind = Kind::kCommand;
    uint8_t verb = 0;
    uint8_t option = 0;
    std::vector<uint8_t> payload;
    bool truncated = false; // the peer sent more than kMaxSubnegotiationBytes; payload holds the first

    bool operator==(const Event&) const = default;
};

class Decoder {
  public:
    // Splits bytes from the peer: data bytes are appended to data (a doubled IAC as one 0xFF), events to
    // events in the order they came. State carries across calls, so a command may be split anywhere.
    void Feed(const uint8_t* bytes, size_t size, std::vector<uint8_t>& data, std::vector<Event>& events);
    // Whether anything the peer sent so far was a telnet command (IAC followed by a command byte).
    bool SawCommand() const { return sawCommand_; }

  private:
    enum class State { kData, kAfterIac, kVerb, kSbOption, kInSb, kSbAfterIac };
    State state_ = State::kData;
    uint8_t verb_ = 0;
    Event sub_;
    bool sawCommand_ = false;
};

// Appends data to out with every 0xFF doubled.
void EscapeData(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
// Appends IAC verb option.
void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& out);
// Appends IAC SB option payload IAC SE, with 0xFF in the payload doubled.
void AppendSubnegotiation(uint8_t option, const std::vector<uint8_t>& payload, std::vector<uint8_t>& out);

} // namespace ostrel::telnet
