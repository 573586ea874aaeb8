// Line assembly and the console's texts: any byte sequence from the line, fed straight through the
// assembler into the console log (no port, no thread, no pauses).
#include "app/console_log.h"
#include "serial/line_assembler.h"
#include "serial/line_sink.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ostrel::LineAssembler assembler;
    static ostrel::ConsoleLog* console = [] {
        auto* c = new ostrel::ConsoleLog;
        c->SetTickSource([] { return 0u; }); // no real time, so runs repeat
        return c;
    }();
    if (size == 0) {
        return 0;
    }
    console->SetDisplayPaused(data[0] & 1);
    console->SetLogProcessingTime(data[0] & 2);
    for (size_t i = 1; i < size; ++i) {
        const ostrel::LineEvent event = assembler.Feed(data[i]);
        if (event.line.size() > ostrel::kMaxLineLength ||
            assembler.Partial().size() > ostrel::kMaxLineLength) {
            __builtin_trap();
        }
        ostrel::DeliverLineEvent(event, *console);
    }
    if (console->ReceiveText().size() > ostrel::kReceiveTextLimit + 64) {
        __builtin_trap(); // the trim must keep the window's text bounded
    }
    if (console->ReceiveByteProtocol().size() > ostrel::kReceiveByteProtocolLimit) {
        __builtin_trap();
    }
    return 0;
}
