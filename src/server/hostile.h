// The hostile mode: after a client has joined, a seeded stream of malformed traffic for
// the client's robustness tests. Every case is a short run of messages (id byte first).
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

using HostileMessages = std::vector<std::vector<uint8_t>>;

struct HostileContext {
    uint8_t player_id = 0;             // the client's own slot
    std::span<const uint8_t> map_zlib; // the real map stream, for the stream abuses
    uint32_t map_crc = 0;
};

struct HostileCase {
    const char* name;
    HostileMessages (*make)(std::mt19937_64& rng, const HostileContext& ctx);
};

// The table: every message id 0..255 is covered by at least one case.
std::span<const HostileCase> hostile_cases();

// Walks the table in a seeded order, every case once per round.
struct HostileStream {
    std::mt19937_64 rng;
    std::vector<size_t> order;
    size_t next = 0;
    uint64_t rounds = 0;
};
void hostile_start(HostileStream& s, uint64_t seed);
// The next case's messages; name receives the case name.
HostileMessages hostile_next(HostileStream& s, const HostileContext& ctx, const char** name);
// A zlib stream that inflates to `size` zero bytes in very little space.
std::vector<uint8_t> hostile_zlib_bomb(uint64_t size);
