// Server addresses as the command line and the server browser give them:
// "kel://<host>[:<port>]", the host dotted, a name, or one decimal integer.
#pragma once

#include <cstdint>
#include <string_view>

#include "net/protocol.h"

struct NetAddress {
    char host[32]; // 31 characters and a NUL
    uint16_t port;
};

// False when there is no "kel://", the text holds a NUL byte, the host part is empty or
// longer than the buffer, or the port is missing, zero or above 65535.
bool net_address_parse(std::string_view text, NetAddress* out);
