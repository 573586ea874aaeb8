#include "base/shown_text.h"

#include "base/hex_text.h"
#include "base/utf8.h"

namespace ostrel {

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F) {
                out += "\\x" + HexNumber(byte, 2);
            } else {
                out += c;
            }
            ++at;
            continue;
        }
        const size_t length = WellFormedLength(text, at);
        if (length == 0) {
            // A byte that starts no character: one of 0x80-0x9F is a C1 control to a terminal that
            // reads bytes (0x9B a CSI); any other goes through as the reader sent it.
            if (byte <= 0x9F) {
                out += "\\x" + HexNumber(byte, 2);
            } else {
                out += c;
            }
            ++at;
            continue;
        }
        // U+0080-U+009F are C2 80 to C2 9F in UTF-8: the C1 controls, U+009B a CSI to a UTF-8 terminal.
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (length == 2 && byte == 0xC2 && next <= 0x9F) {
            out += "\\u" + HexNumber(next, 4);
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

} // namespace ostrel
