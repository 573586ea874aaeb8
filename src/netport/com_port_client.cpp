/*
 * Implements the client half of telnet COM-port negotiation without touching a socket. Start
 * produces the opening offers, and Receive runs server bytes through decoder_, passing each event
 * to Handle, which routes it to OnNegotiation (option flags and answers) or OnComPort (baud
 * confirmation, purge completion). SetLine, Purge and Break only build bytes for the caller to
 * send. SetLine records requestedBaud_ and drops a stale confirmedBaud_, which OnComPort refills
 * when the server answers. Purge sets purgePending_, and Receive then discards data until the
 * server's purge answer arrives or EndPurgeWait is called.
 */
#include "netport/com_port_client.h"

namespace ostrel {

using namespace telnet;

namespace {

// Command byte first, then the value most significant byte first: 9600 (0x00002580) gives
// {command, 0x00, 0x00, 0x25, 0x80}.
std::vector<uint8_t> BigEndian32(uint8_t command, uint32_t value) {
    return {command, static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// The four listed parities get codes 2 to 5; any other value gets 1.
uint8_t ParityCode(uint8_t parity) {
    switch (parity) {
    case kOddParity:
        return 2;
    case kEvenParity:
        return 3;
    case kMarkParity:
        return 4;
    case kSpaceParity:
        return 5;
    default:
        return 1;
    }
}

// Any value other than two or one-and-a-half stop bits gets 1.
uint8_t StopSizeCode(uint8_t stopBits) {
    switch (stopBits) {
    case kTwoStopBits:
        return 2;
    case kOne5StopBits:
        return 3;
    default:
        return 1;
    }
}

// Hardware flow wins when CTS output flow or RTS handshake is set, even with XON/XOFF also on;
// XON/XOFF is chosen only when neither is set.
uint8_t FlowCode(const ComSettings& s) {
    if (s.fOutxCtsFlow || s.fRtsControl == kRtsControlHandshake) {
        return comport::kFlowHardware;
    }
    return s.fOutX ? comport::kFlowXonXoff : comport::kFlowNone;
}

} // namespace

std::vector<uint8_t> ComPortClient::Start() {
    std::vector<uint8_t> out;
    for (uint8_t option : {kOptBinary, kOptSuppressGoAhead}) {
        // Marking both sides as asked lets the server's WILL and DO replies count as answers, so
        // OnNegotiation does not answer them again.
        StateOf(option).localAsked = true;
        StateOf(option).remoteAsked = true;
        AppendNegotiation(kWill, option, out);
        AppendNegotiation(kDo, option, out);
    }
    // COM port is only offered from our side here; a server DO (or WILL) for it marks agreement.
    comPort_.localAsked = true;
    AppendNegotiation(kWill, kOptComPort, out);
    return out;
}

// Every unsupported option shares the single other_ record; their refusals in OnNegotiation never
// read its flags.
ComPortClient::OptionState& ComPortClient::StateOf(uint8_t option) {
    switch (option) {
    case kOptBinary:
        return binary_;
    case kOptSuppressGoAhead:
        return sga_;
    case kOptComPort:
        return comPort_;
    default:
        return other_;
    }
}

bool ComPortClient::WeSupport(uint8_t option) {
    return option == kOptBinary || option == kOptSuppressGoAhead || option == kOptComPort;
}

// Answers follow the rule that keeps two telnet ends from answering each other for ever: a request is
// answered only when it changes the state, and an answer to our own request is not answered again.
void ComPortClient::OnNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply) {
    OptionState& st = StateOf(option);
    const bool supported = WeSupport(option);
    switch (verb) {
    case kDo:
        if (!supported) {
            AppendNegotiation(kWont, option, reply);
            break;
        }
        // A DO after our own WILL is its answer and gets no reply; a DO while already on changes
        // nothing and gets none either.
        if (!st.local && !st.localAsked) {
            AppendNegotiation(kWill, option, reply);
        }
        st.local = true;
        st.localAsked = false;
        // Agreement clears a refusal seen earlier, so the two flags are never both true after a DO
        // or WILL.
        if (option == kOptComPort) {
            comPortAgreed_ = true;
            comPortRefused_ = false;
        }
        break;
    case kDont:
        if (supported && st.local && !st.localAsked) {
            AppendNegotiation(kWont, option, reply);
        }
        st.local = false;
        st.localAsked = false;
        // DONT counts as a refusal only before any agreement; afterwards it just turns our side
        // off.
        if (option == kOptComPort && !comPortAgreed_) {
            comPortRefused_ = true;
        }
        break;
    case kWill:
        if (!supported) {
            AppendNegotiation(kDont, option, reply);
            break;
        }
        if (!st.remote && !st.remoteAsked) {
            AppendNegotiation(kDo, option, reply);
        }
        st.remote = true;
        st.remoteAsked = false;
        if (option == kOptComPort) {
            comPortAgreed_ = true;
            comPortRefused_ = false;
        }
        break;
    case kWont:
        if (supported && st.remote && !st.remoteAsked) {
            AppendNegotiation(kDont, option, reply);
        }
        st.remote = false;
        st.remoteAsked = false;
        if (option == kOptComPort && !comPortAgreed_) {
            comPortRefused_ = true;
        }
        break;
    default:
        break;
    }
}

void ComPortClient::OnComPort(const Event& event) {
    // Empty or truncated sub-negotiations carry no usable command and are ignored.
    if (event.payload.empty() || event.truncated) {
        return;
    }
    const uint8_t command = event.payload[0];
    // The server's baud answer is 101 followed by exactly four rate bytes; answers of any other
    // length are ignored.
    if (command == comport::kSetBaudRate + comport::kServerOffset && event.payload.size() == 5) {
        const uint32_t rate = (uint32_t{event.payload[1]} << 24) | (uint32_t{event.payload[2]} << 16) |
                              (uint32_t{event.payload[3]} << 8) | uint32_t{event.payload[4]};
        // A rate of 0 is the server's answer to a query, not a confirmation.
        if (rate != 0) {
            confirmedBaud_ = rate;
        }
    }
    // Any server purge answer, whatever direction it names, ends the wait.
    if (command == comport::kPurgeData + comport::kServerOffset) {
        purgePending_ = false;
    }
    // The other answers (data size, parity, stop size, control, purge, line and modem state) only
    // echo what was asked; nothing waits for them.
}

void ComPortClient::Receive(const uint8_t* bytes, size_t size, std::vector<uint8_t>& data,
                            std::vector<uint8_t>& reply) {
    std::vector<Event> events;
    if (purgePending_) {
        // Byte by byte while a purge waits for its confirmation: data before it is what the server had
        // queued and is dropped, data after it is kept.
        size_t i = 0;
        // One byte per Feed lets the loop stop at the byte that ends the purge; the rest then goes
        // through the normal path, recursing at most once since purgePending_ is false by then.
        for (; i < size && purgePending_; ++i) {
            std::vector<uint8_t> dropped;
            events.clear();
            // Data decoded while the purge waits lands in dropped and is discarded.
            decoder_.Feed(bytes + i, 1, dropped, events);
            for (const Event& event : events) {
                Handle(event, reply);
            }
        }
        if (i < size) {
            Receive(bytes + i, size - i, data, reply);
        }
        return;
    }
    decoder_.Feed(bytes, size, data, events);
    for (const Event& event : events) {
        Handle(event, reply);
    }
}

void ComPortClient::Handle(const Event& event, std::vector<uint8_t>& reply) {
    if (event.kind == Event::Kind::kNegotiation) {
        OnNegotiation(event.verb, event.option, reply);
    } else if (event.kind == Event::Kind::kSubnegotiation && event.option == kOptComPort) {
        OnComPort(event);
    }
}

std::vector<uint8_t> ComPortClient::SetLine(const ComSettings& s) {
    std::vector<uint8_t> out;
    // Example: requested 9600 and confirmed 9600, then a request for 19200 resets the
    // confirmation, so ConfirmedBaud stays empty until a 19200 answer arrives; asking for 9600
    // again keeps it.
    if (s.BaudRate != requestedBaud_ || (confirmedBaud_ && *confirmedBaud_ != s.BaudRate)) {
        confirmedBaud_.reset();
    }
    requestedBaud_ = s.BaudRate;
    AppendSubnegotiation(kOptComPort, BigEndian32(comport::kSetBaudRate, s.BaudRate), out);
    AppendSubnegotiation(kOptComPort, {comport::kSetDataSize, s.ByteSize}, out);
    AppendSubnegotiation(kOptComPort, {comport::kSetParity, ParityCode(s.Parity)}, out);
    AppendSubnegotiation(kOptComPort, {comport::kSetStopSize, StopSizeCode(s.StopBits)}, out);
    AppendSubnegotiation(kOptComPort, {comport::kSetControl, FlowCode(s)}, out);
    AppendSubnegotiation(
        kOptComPort,
        {comport::kSetControl, s.fDtrControl == kDtrControlDisable ? comport::kDtrOff : comport::kDtrOn},
        out);
    // With RTS handshake the RTS line belongs to the hardware flow control set above, so no RTS
    // on/off is sent.
    if (s.fRtsControl != kRtsControlHandshake) {
        AppendSubnegotiation(
            kOptComPort,
            {comport::kSetControl, s.fRtsControl == kRtsControlDisable ? comport::kRtsOff : comport::kRtsOn},
            out);
    }
    return out;
}

std::vector<uint8_t> ComPortClient::Purge() {
    // The flag is set as the command is built, so data arriving before the caller even sends it is
    // dropped too.
    purgePending_ = true;
    std::vector<uint8_t> out;
    AppendSubnegotiation(kOptComPort, {comport::kPurgeData, comport::kPurgeBoth}, out);
    return out;
}

std::vector<uint8_t> ComPortClient::Break(bool on) {
    std::vector<uint8_t> out;
    AppendSubnegotiation(kOptComPort, {comport::kSetControl, on ? comport::kBreakOn : comport::kBreakOff},
                         out);
    return out;
}

std::vector<uint8_t> ComPortClient::EncodeData(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    EscapeData(data, size, out);
    return out;
}

} // namespace ostrel
