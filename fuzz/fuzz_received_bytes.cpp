// Line assembly of the receive thread: any byte sequence from the line.
#include <cstddef>
#include <cstdint>

#include "serial/serial_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ostrel::SerialLink* link = [] {
        auto* l = new ostrel::SerialLink;
        l->SetTickSource([] { return 0u; }); // no real time, so runs repeat
        l->SetPacing(false);
        return l;
    }();
    if (size == 0) {
        return 0;
    }
    link->SetDisplayPaused(data[0] & 1);
    link->SetLogProcessingTime(data[0] & 2);
    for (size_t i = 1; i < size; ++i) {
        link->HandleReceivedByte(data[i]);
    }
    if (link->ReceiveText().size() > ostrel::kReceiveTextLimit + 64) {
        __builtin_trap(); // the trim must keep the window's text bounded
    }
    if (link->ReplyText().size() > ostrel::kMaxLineLength + 2) {
        __builtin_trap();
    }
    return 0;
}
