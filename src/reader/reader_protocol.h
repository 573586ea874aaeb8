// The reader application's command language as the operations use it: the fixed command lines, the
// wait each operation allows for a reply line (reply_waits.h), and the markers of its replies.
#pragma once

#include "reader/reply_waits.h"

namespace ostrel {

// --- commands (every command line ends in a lone CR; no LF is sent) ---
inline constexpr const char* kCmdEnd = "\r";
inline constexpr const char* kCmdQueryTransponderTypes = "TRT\r"; // answers the type mask, four hex digits
inline constexpr const char* kCmdSetTransponderTypes = "TRT ";    // + four hex digits
inline constexpr const char* kCmdWriteWord = "WD ";               // + word number, blank, eight hex digits
inline constexpr const char* kCmdReadCalibration = "RD 4\r";      // answers the 8-character calibration page
inline constexpr const char* kCmdReadWord = "RD ";        // + word number: answers the transponder's word
inline constexpr const char* kCmdListDatabase = "SL\r";   // answers one line per stored record
inline constexpr const char* kCmdDeleteDatabase = "DL\r"; // clears the reader's record store
inline constexpr const char* kCmdSave = "VSAVE\r";        // stores the configuration permanently

// --- waits for the first reply line: reader/reply_waits.h ---

// --- reply markers ---
inline constexpr const char* kReplyAck = "ACK";   // a tag write was acknowledged...
inline constexpr const char* kReplyNack = "NACK"; // ...unless the reply says it was not
inline constexpr char kReplyErrorMark = '#';      // the reader marks every error reply with it

} // namespace ostrel
