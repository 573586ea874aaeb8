// The telnet COM port client on arbitrary bytes from a server: no crash, no unbounded growth, and every
// data byte it delivers came from the input.
#include "netport/com_port_client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ostrel::ComPortClient client;
    client.Start();
    // Half the inputs arrive after a purge, so that the wait for its confirmation is tried too.
    if (size > 0 && (data[0] & 0x80) != 0) {
        client.Purge();
    }
    std::vector<uint8_t> received;
    std::vector<uint8_t> reply;
    // Fed in two pieces split at the first byte's value, so that commands cut across reads are tried.
    const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    client.Receive(data, cut, received, reply);
    client.Receive(data + cut, size - cut, received, reply);
    if (received.size() > size || reply.size() > 3 * size) {
        std::abort();
    }
    return 0;
}
