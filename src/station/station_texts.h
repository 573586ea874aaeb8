// Small texts of the station's records: the time stamp, a message made one line, the CRC looked for in
// VER's reply. Pure apart from the clock.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// Texts of the station's records and lines that only the station writes.
inline constexpr const char* kMsgStationAlreadyCurrent = "already current";
inline constexpr const char* kMsgStationUntouched = "not started: the reader was not touched";
inline constexpr const char* kMsgStationAbandoned = "ended by a second stop request";
inline constexpr const char* kMsgStationRecordLost = "its record could not be written";
inline constexpr const char* kMsgStationNotAReaderReply =
    "not a reader: its reply to VER is not a reader's version line";

// The time now as a record writes it, UTC: "2026-12-13T07:02:03Z".
std::string UtcTimestamp();
// Why a locked position's reader was sent nothing: "locked: 3 failed runs in a row at #7
// (max-failures = 3)".
std::string LockedReason(const std::string& key, unsigned count, unsigned maxFailures);
// A message box's text as one line of the log and the display: each run of CR and LF inside becomes one
// blank, and line ends at the end are dropped ("Setup error\r\n", the tag's two-line report).
std::string OneLine(const std::string& text);
// Whether a VER reply shows the image CRC (its 8 hex digits, without regard to case).
bool VersionShowsCrc(const std::string& reply, uint32_t crc);

} // namespace ostrel
