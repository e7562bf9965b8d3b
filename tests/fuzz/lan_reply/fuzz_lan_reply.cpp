// A datagram of the LAN discovery window: four bytes of the sender's address and two of
// its port (as the socket reports them), then the payload. A row is made only for a JSON
// object from a sender with a port; it is a LAN row named after the sender, whose
// identifier reads back as that address, with its texts ended within their fields.
#include "front/ping.h"
#include "fuzz_rows.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    uint32_t host;
    uint16_t port;
    memcpy(&host, data, 4);
    memcpy(&port, data + 4, 2);
    std::string_view payload(reinterpret_cast<const char*>(data + 6), size - 6);
    ServerEntry e;
    memset(&e, 0x55, sizeof e);
    if (!ping_lan_row(payload, host, port, 0.0123, &e)) return 0;
    FUZZ_CHECK(port != 0);
    fuzz_check_row(e);
    FUZZ_CHECK(strcmp(e.country, "LAN") == 0 && e.ping == 13);

    unsigned long value = 0, back_port = 0;
    int used = 0;
    FUZZ_CHECK(sscanf(e.identifier, "kel://%lu:%lu%n", &value, &back_port, &used) == 2);
    FUZZ_CHECK(e.identifier[used] == 0 && back_port == port);
    uint8_t b[4];
    memcpy(b, &host, 4);
    FUZZ_CHECK(value == (b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24));
    return 0;
}
