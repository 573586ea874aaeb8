// Tag programming as data: the 16-byte data image, its CRC block, the words each transponder kind
// takes, the commands that write them and the texts that report the outcome.
#pragma once

#include "base/utf8.h" // LowBytes and CharacterCount, the rule the data image follows

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The user data a transponder holds, in bytes.
inline constexpr size_t kTagDataBytes = 16;

// The transponder selection of the "data" group; the values are what the settings file stores.
enum class TagKind : int { None = -1, Em4305 = 0, Em4115 = 1, HitagS = 2 };

// One row of the write table.
struct TagKindInfo {
    TagKind kind;
    const char* algorithmCommand; // selects the reader's write algorithm for this kind
    int firstWord;                // the data blocks go to firstWord..firstWord+4
    const char* name;             // as the result messages name it
    int uidWord;                  // the word that holds the transponder's UID (read only)
};

const TagKindInfo& TagKindRow(TagKind kind);

// CRC-16/KERMIT: polynomial 0x1021 processed LSB first (0x8408), initial value 0, no final XOR.
uint16_t Crc16Kermit(std::span<const uint8_t> bytes);

// The data image: the low bytes of the first 16 characters (base/utf8.h), padded with blanks.
std::array<uint8_t, kTagDataBytes> TagDataImage(std::string_view data);
// Blocks 1 to 4 (eight upper-case hex digits each) and block 5, the CRC as "%04X" + "0000".
std::array<std::string, 5> TagBlocks(std::string_view data);
// The five write commands for kind, in the order they are sent; empty for TagKind::None.
std::vector<std::string> TagWriteCommands(TagKind kind, std::string_view data);

// The command that reads one word of the transponder in the field ("RD 9" and CR).
std::string TagReadCommand(int word);

// A write is acknowledged when its reply says "ACK"; "NACK" says the opposite and counts as a failure.
bool IsWriteAcknowledged(std::string_view reply);

// The transponder-type mask from the reply to the "TRT" query: exactly four hex digits before the line
// end. Anything else is no mask the reader can be given back.
std::optional<std::string> TransponderTypesFromReply(std::string_view reply);
// The command that gives the reader back its saved transponder-type mask.
std::string RestoreTransponderTypesCommand(std::string_view mask);

// The outcome box text: success for kind when succeeded, failure otherwise; None names no kind.
std::string TagResultMessage(TagKind kind, bool succeeded, std::string_view data);

} // namespace ostrel
