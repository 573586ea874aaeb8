/*
 * Turns text into transponder words and reader commands, and reads the reader's replies to them.
 * TagDataImage pads or cuts the text to kTagDataBytes bytes, and TagBlocks splits that image into
 * hex words followed by a checksum word. TagWriteCommands then addresses those words from the
 * first word of the chosen tag kind's row in kKinds. The remaining functions judge the write and
 * type-mask replies, rebuild the TRT command that restores a saved mask, and phrase the result
 * message.
 */
#include "reader/tag_data.h"

#include "base/hex_text.h"
#include "base/messages.h"
#include "reader/reader_protocol.h"

#include <cassert>
#include <cctype>
#include <cstdio>

namespace ostrel {

namespace {

constexpr uint16_t kKermitPolynomial = 0x8408; // 0x1021 bit-reversed
constexpr uint8_t kBlank = 0x20;

// Looked up by kind; the None row still carries the EM 4305 ALGO command, but TagWriteCommands
// writes nothing for it.
constexpr std::array<TagKindInfo, 4> kKinds{{
    {TagKind::Em4305, "ALGO 14\r", 9, "EM 4305 ISO", 1},
    {TagKind::Em4115, "ALGO 34\r", 10, "EM 4115 ISO Temp", 1},
    {TagKind::HitagS, "ALGO 6\r", 8, "HITAG S ISO", 0},
    // Nothing selected: the reader still gets the EM 4305 algorithm but nothing is written.
    {TagKind::None, "ALGO 14\r", 0, "", 1},
}};

} // namespace

const TagKindInfo& TagKindRow(TagKind kind) {
    for (const auto& row : kKinds) {
        if (row.kind == kind) {
            return row;
        }
    }
    // With assertions off, a kind missing from the table gets the last row, None.
    assert(false && "every TagKind has a row");
    return kKinds.back();
}

// Reflected CRC, LSB first, started at 0 with no final XOR, so an empty span gives 0.
uint16_t Crc16Kermit(std::span<const uint8_t> bytes) {
    uint16_t crc = 0;
    for (uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            // Equal to shifting the data bit into the register's low end before the shift: the
            // polynomial is applied only when they differ.
            const bool differs = ((byte >> bit) & 1u) != (crc & 1u);
            crc = static_cast<uint16_t>(crc >> 1);
            if (differs) {
                crc ^= kKermitPolynomial;
            }
        }
    }
    return crc;
}

std::array<uint8_t, kTagDataBytes> TagDataImage(std::string_view data) {
    std::array<uint8_t, kTagDataBytes> image;
    // Unused bytes stay blanks; text longer than the image is cut.
    image.fill(kBlank);
    const std::string bytes = LowBytes(data);
    for (size_t i = 0; i < image.size() && i < bytes.size(); ++i) {
        image[i] = static_cast<uint8_t>(bytes[i]);
    }
    return image;
}

std::array<std::string, 5> TagBlocks(std::string_view data) {
    const auto image = TagDataImage(data);
    std::array<std::string, 5> blocks;
    for (size_t i = 0; i < image.size(); ++i) {
        blocks[i / 4] += HexNumber(image[i], 2);
    }
    // The checksum covers the whole padded image; its four hex digits plus "0000" make an
    // eight-character word like the others.
    blocks[4] = HexNumber(Crc16Kermit(image), 4) + "0000";
    return blocks;
}

std::string TagReadCommand(int word) {
    return kCmdReadWord + std::to_string(word) + kCmdEnd;
}

std::vector<std::string> TagWriteCommands(TagKind kind, std::string_view data) {
    if (kind == TagKind::None) {
        return {};
    }
    const int first = TagKindRow(kind).firstWord;
    const auto blocks = TagBlocks(data);
    std::vector<std::string> commands;
    // For EM 4115 (first word 10) this gives WD 10 to WD 14, the checksum word last.
    for (size_t i = 0; i < blocks.size(); ++i) {
        commands.push_back(std::string(kCmdWriteWord) + std::to_string(first + static_cast<int>(i)) + " " +
                           blocks[i] + kCmdEnd);
    }
    return commands;
}

bool IsWriteAcknowledged(std::string_view reply) {
    // "NACK" contains "ACK", so the second test is needed.
    return reply.find(kReplyAck) != std::string_view::npos &&
           reply.find(kReplyNack) == std::string_view::npos;
}

std::optional<std::string> TransponderTypesFromReply(std::string_view reply) {
    // Without a CR, the whole reply is taken as the line.
    const std::string_view line = reply.substr(0, reply.find('\r'));
    if (line.size() != 4) {
        return std::nullopt;
    }
    for (char c : line) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    return std::string(line);
}

std::string RestoreTransponderTypesCommand(std::string_view mask) {
    return std::string(kCmdSetTransponderTypes) + std::string(mask) + kCmdEnd;
}

std::string TagResultMessage(TagKind kind, bool succeeded, std::string_view data) {
    if (kind == TagKind::None) {
        return kMsgTagNone;
    }
    // The data is shown in quotes, followed by CR LF.
    const std::string quoted = "\"" + std::string(data) + "\"\r\n";
    const std::string name = TagKindRow(kind).name;
    if (succeeded) {
        return kMsgTagDataPrefix + quoted + kMsgTagProgrammedOn + name + kMsgTagTransponder;
    }
    return kMsgTagProgrammingPrefix + quoted + kMsgTagFailedOn + name + kMsgTagTransponder + kMsgTagFailed;
}

} // namespace ostrel
