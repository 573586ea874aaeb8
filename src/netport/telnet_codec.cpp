/*
 * Implements the telnet decoder as a state machine that takes one byte at a time, plus the
 * encoders that frame what is sent. Feed moves each byte through six states: data, after IAC,
 * after a verb, the subnegotiation option, inside a subnegotiation, and after an IAC there. Plain
 * bytes go to data and finished commands to events. state_, verb_ and the open sub_ carry over
 * between calls. The encoders only append to out, doubling 0xFF wherever it stands as data or
 * payload.
 */
#include "netport/telnet_codec.h"

namespace ostrel::telnet {

void Decoder::Feed(const uint8_t* bytes, size_t size, std::vector<uint8_t>& data,
                   std::vector<Event>& events) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        switch (state_) {
        case State::kData:
            if (b == kIac) {
                state_ = State::kAfterIac;
            } else {
                data.push_back(b);
            }
            break;
        case State::kAfterIac:
            // IAC IAC is an escaped 0xFF data byte, not a command, so sawCommand_ is left as it
            // was.
            if (b == kIac) {
                data.push_back(kIac);
                state_ = State::kData;
                break;
            }
            sawCommand_ = true;
            if (b == kWill || b == kWont || b == kDo || b == kDont) {
                verb_ = b;
                state_ = State::kVerb;
            } else if (b == kSb) {
                state_ = State::kSbOption;
            } else {
                // SE outside a subnegotiation, NOP, GA, AYT and the like carry nothing for us.
                Event e;
                e.kind = Event::Kind::kCommand;
                e.verb = b;
                events.push_back(std::move(e));
                state_ = State::kData;
            }
            break;
        // The byte after a verb is its option, whatever its value: "IAC DO 44" yields one
        // negotiation event with verb kDo and option 44.
        case State::kVerb: {
            Event e;
            e.kind = Event::Kind::kNegotiation;
            e.verb = verb_;
            e.option = b;
            events.push_back(std::move(e));
            state_ = State::kData;
            break;
        }
        case State::kSbOption:
            sub_ = Event{};
            sub_.kind = Event::Kind::kSubnegotiation;
            sub_.option = b;
            state_ = State::kInSb;
            break;
        case State::kInSb:
            if (b == kIac) {
                state_ = State::kSbAfterIac;
            } else if (sub_.payload.size() < kMaxSubnegotiationBytes) {
                sub_.payload.push_back(b);
            } else {
                sub_.truncated = true;
            }
            break;
        case State::kSbAfterIac:
            if (b == kSe) {
                events.push_back(std::move(sub_));
                // sub_ is reset after the move, since a moved-from event is left valid but
                // unspecified.
                sub_ = Event{};
                state_ = State::kData;
            } else if (b == kIac) {
                if (sub_.payload.size() < kMaxSubnegotiationBytes) {
                    sub_.payload.push_back(kIac);
                } else {
                    sub_.truncated = true;
                }
                state_ = State::kInSb;
            } else {
                // IAC and a command inside a subnegotiation: the peer ended it without SE. The part so
                // far is delivered and the command read as one.
                events.push_back(std::move(sub_));
                sub_ = Event{};
                state_ = State::kAfterIac;
                // The loop reads this command byte again in kAfterIac: "IAC SB 44 1 IAC WILL 3"
                // gives a subnegotiation with payload 1, then a WILL 3 negotiation. At i 0 the
                // unsigned wrap and the loop's ++i lead back to 0.
                --i;
            }
            break;
        }
    }
}

void EscapeData(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    // Reserving size bytes is a lower bound; each 0xFF needs one more byte.
    out.reserve(out.size() + size);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(data[i]);
        // The byte is copied first and a second 0xFF follows, so 0xFF in data becomes FF FF.
        if (data[i] == kIac) {
            out.push_back(kIac);
        }
    }
}

void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& out) {
    out.push_back(kIac);
    out.push_back(verb);
    out.push_back(option);
}

void AppendSubnegotiation(uint8_t option, const std::vector<uint8_t>& payload, std::vector<uint8_t>& out) {
    out.push_back(kIac);
    out.push_back(kSb);
    out.push_back(option);
    // 0xFF in the payload is doubled just as in data; the decoder's kSbAfterIac state undoes it.
    EscapeData(payload.data(), payload.size(), out);
    out.push_back(kIac);
    out.push_back(kSe);
}

} // namespace ostrel::telnet
