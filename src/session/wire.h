// The session's road to the protocol module: decoding a handler's payload and sending
// a message record.
#pragma once

#include "net/protocol.h"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

// Decodes one payload of a server message; false for short or invalid messages (the
// protocol module logs those) and for those the protocol says to ignore.
template <class T> bool session_decode(uint8_t id, const uint8_t* data, size_t size, T& out) {
    static std::vector<uint8_t> message; // main thread only
    message.assign(1, id);
    message.insert(message.end(), data, data + size);
    Packet packet;
    if (packet_decode(PACKET_FROM_SERVER, message, packet) != DECODE_OK) return false;
    T* decoded = std::get_if<T>(&packet);
    if (!decoded) return false;
    out = std::move(*decoded);
    return true;
}

// Encodes and sends through network_send (nothing when not connected).
void session_send(const Packet& packet);
