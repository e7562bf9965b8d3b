// A server address as the command line or the server list gives it. An accepted address
// names a host that fits its field and a port; written back as "kel://host:port" it
// parses to the same address.
#include "fuzz.h"
#include "session/address.h"

#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    NetAddress a;
    memset(&a, 0x55, sizeof a);
    if (!net_address_parse(text, &a)) return 0;
    size_t length = strnlen(a.host, sizeof a.host);
    FUZZ_CHECK(length > 0 && length < sizeof a.host);
    FUZZ_CHECK(a.port != 0);
    FUZZ_CHECK(text.find('\0') == std::string_view::npos);

    std::string again = "kel://" + std::string(a.host) + ":" + std::to_string(a.port);
    NetAddress b;
    FUZZ_CHECK(net_address_parse(again, &b));
    FUZZ_CHECK(strcmp(a.host, b.host) == 0 && a.port == b.port);
    return 0;
}
