#include "session/address.h"

#include <cstdio>
#include <cstring>

namespace {

// Leading decimal digits as an unsigned value; false when there are none or the
// value passes limit.
bool leading_number(std::string_view text, uint64_t limit, uint64_t* out) {
    uint64_t n = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        n = n * 10 + static_cast<uint64_t>(text[i] - '0');
        if (n > limit) return false;
    }
    if (i == 0) return false;
    *out = n;
    return true;
}

} // namespace

bool net_address_parse(std::string_view text, NetAddress* out) {
    // The host would end at the NUL: another host than the one given.
    if (text.find('\0') != std::string_view::npos) return false;
    size_t start = text.find("kel://");
    if (start == std::string_view::npos) return false;
    std::string_view rest = text.substr(start + 6);

    std::string_view host = rest;
    uint16_t port = PROTOCOL_DEFAULT_PORT;
    size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        uint64_t p;
        if (!leading_number(rest.substr(colon + 1), 65535, &p) || p == 0) return false;
        port = static_cast<uint16_t>(p);
    }
    if (host.empty()) return false;

    if (host.find('.') != std::string_view::npos) {
        // A longer name would be cut into a different host: refuse it.
        if (host.size() >= sizeof(out->host)) return false;
        memcpy(out->host, host.data(), host.size());
        out->host[host.size()] = 0;
    } else {
        // Integer form: the lowest byte is the first octet.
        uint64_t n;
        if (!leading_number(host, 0xFFFFFFFFu, &n)) return false;
        snprintf(out->host, sizeof(out->host), "%u.%u.%u.%u", static_cast<unsigned>(n & 255),
                 static_cast<unsigned>((n >> 8) & 255), static_cast<unsigned>((n >> 16) & 255),
                 static_cast<unsigned>(n >> 24));
    }
    out->port = port;
    return true;
}
