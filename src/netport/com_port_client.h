// The client side of the telnet COM port option (RFC 2217) as a network port speaks it, without the
// socket: bytes from the server go in, data for the reader and the answers to send come out; line
// settings, purges and data to write become the bytes to send. It keeps what the server agreed to and
// which baud rate it confirmed, so that a rate change can be waited for until the far line runs at it.
// DTR, RTS and flow control are asked for but never waited for: a server on a line without modem
// signals (ser2net on a pseudo-terminal) does not confirm them. Pure.
#pragma once

#include "netport/telnet_codec.h"
#include "platform/com_settings.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

// COM port option commands (client to server; the server answers with the command + 100).
namespace comport {
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;
// SET-CONTROL values.
inline constexpr uint8_t kFlowNone = 1;
inline constexpr uint8_t kFlowXonXoff = 2;
inline constexpr uint8_t kFlowHardware = 3;
inline constexpr uint8_t kDtrOn = 8;
inline constexpr uint8_t kDtrOff = 9;
inline constexpr uint8_t kRtsOn = 11;
inline constexpr uint8_t kRtsOff = 12;
inline constexpr uint8_t kBreakOn = 5;
inline constexpr uint8_t kBreakOff = 6;
// PURGE-DATA: both directions.
inline constexpr uint8_t kPurgeBoth = 3;
} // namespace comport

class ComPortClient {
  public:
    // What the client sends first: WILL and DO BINARY, WILL and DO SUPPRESS-GO-AHEAD, WILL COM-PORT-OPTION.
    std::vector<uint8_t> Start();

    // Takes bytes from the server: data bytes are appended to data; answers the negotiation needs are
    // appended to reply (to be sent as they are).
    void Receive(const uint8_t* bytes, size_t size, std::vector<uint8_t>& data, std::vector<uint8_t>& reply);

    // The commands that set the far line to settings (rate, data bits, parity, stop bits, flow control,
    // DTR and RTS). Forgets a confirmed rate that differs, so that BaudConfirmed waits for the new one.
    std::vector<uint8_t> SetLine(const ComSettings& settings);
    // PURGE-DATA for both directions of the far line. Until the server confirms it, data received is
    // what the server had queued before the purge and is dropped (see PurgePending).
    std::vector<uint8_t> Purge();
    // Whether a purge waits for the server's confirmation; EndPurgeWait stops waiting for a server that
    // does not confirm.
    bool PurgePending() const { return purgePending_; }
    void EndPurgeWait() { purgePending_ = false; }
    // SET-CONTROL BREAK-ON or BREAK-OFF for the far line.
    static std::vector<uint8_t> Break(bool on);
    // Data for the reader, with 0xFF doubled.
    static std::vector<uint8_t> EncodeData(const uint8_t* data, size_t size);

    // Whether the server agreed to the COM port option (DO COM-PORT-OPTION, or WILL for servers that
    // answer so); false also while it has not answered.
    bool ComPortAgreed() const { return comPortAgreed_; }
    // Whether the server refused the COM port option (DONT or WONT).
    bool ComPortRefused() const { return comPortRefused_; }
    // Whether the server sent any telnet command at all.
    bool SawTelnet() const { return decoder_.SawCommand(); }
    // The rate the server last confirmed, if it confirmed one since the last SetLine that changed it.
    std::optional<uint32_t> ConfirmedBaud() const { return confirmedBaud_; }
    // The rate the last SetLine asked for (0 before the first).
    uint32_t RequestedBaud() const { return requestedBaud_; }

  private:
    void OnNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply);
    void OnComPort(const telnet::Event& event);
    void Handle(const telnet::Event& event, std::vector<uint8_t>& reply);

    // Per option: whether we do it (our side) and whether the server does it, and whether we asked.
    struct OptionState {
        bool local = false, localAsked = false;
        bool remote = false, remoteAsked = false;
    };
    OptionState& StateOf(uint8_t option);
    static bool WeSupport(uint8_t option);

    telnet::Decoder decoder_;
    OptionState binary_, sga_, comPort_, other_;
    bool comPortAgreed_ = false;
    bool comPortRefused_ = false;
    uint32_t requestedBaud_ = 0;
    std::optional<uint32_t> confirmedBaud_;
    bool purgePending_ = false;
};

} // namespace ostrel
