// How much one client may send and how much the log may say about it: a token bucket per
// kind of message with a soft rate (past it the message is dropped) and a hard one (past
// it the client is kicked), and log gates that let a few lines through and then one now
// and then, counting what they held back. No clock of its own: callers pass the time.
#pragma once

#include "net/protocol.h"

#include <cstdint>
#include <type_traits>

struct Rate {
    double per_second = 0;
    double burst = 0; // 0: no limit
};

// Starts full at its first use.
struct Bucket {
    double tokens = 0;
    double time = 0;
    bool used = false;
};
// Takes one token when there is one.
bool bucket_take(Bucket& b, Rate r, double now);

enum FloodKind : uint8_t {
    FLOOD_ANY,         // every message, whatever it is
    FLOOD_QUERY,       // handshake answers the server did not wait for (a second extension list)
    FLOOD_CHAT,        // chat lines
    FLOOD_ORIENTATION, // orientations
    FLOOD_POSITION,    // positions
    FLOOD_RELAY,       // input, weapon input, tool and colour: relayed to everyone
    FLOOD_TEAM,        // joins, team and weapon changes
    FLOOD_KINDS
};

// Which of the limits a message counts against (all count against FLOOD_ANY too).
template <class T> constexpr FloodKind flood_kind() {
    if constexpr (std::is_same_v<T, PacketChatMessage>)
        return FLOOD_CHAT;
    else if constexpr (std::is_same_v<T, PacketOrientationData>)
        return FLOOD_ORIENTATION;
    else if constexpr (std::is_same_v<T, PacketPositionData>)
        return FLOOD_POSITION;
    else if constexpr (std::is_same_v<T, PacketInputData> || std::is_same_v<T, PacketWeaponInput> ||
                       std::is_same_v<T, PacketSetTool> || std::is_same_v<T, PacketSetColor>)
        return FLOOD_RELAY;
    else if constexpr (std::is_same_v<T, PacketExistingPlayer> ||
                       std::is_same_v<T, PacketChangeTeam> || std::is_same_v<T, PacketChangeWeapon>)
        return FLOOD_TEAM;
    else
        return FLOOD_ANY;
}

struct FloodLimit {
    const char* name;
    Rate soft;            // past it: dropped
    Rate hard;            // past it: kicked
    const char* kick_why; // the kick's text (at most 16 bytes)
};
// The limits by kind (docs/server.md lists them).
const FloodLimit& flood_limit(FloodKind kind);

enum FloodVerdict : uint8_t { FLOOD_PASS, FLOOD_DROP, FLOOD_KICK };

// One client's buckets.
struct FloodGuard {
    Bucket soft[FLOOD_KINDS];
    Bucket hard[FLOOD_KINDS];
    long dropped[FLOOD_KINDS] = {};
};
// What a new connection from the same address starts with: the rates go on where the last
// one left them (reconnecting does not reset them), the once-per-connection kinds (the
// handshake's answers, joins) start afresh.
FloodGuard flood_carry_over(const FloodGuard& last);
// Counts one message of `kind`: every message takes from the hard bucket, and from the
// soft one when the hard one let it pass.
FloodVerdict flood_check(FloodGuard& g, FloodKind kind, double now);

// A log gate: `burst` lines at once, then `per_second`.
struct LogGate {
    Bucket bucket;
    long held = 0; // lines held back since the last one let through
    bool muted = false;
};
inline constexpr Rate LOG_GATE_CLIENT{0.2, 8}; // per address and kind of line
inline constexpr Rate LOG_GATE_SERVER{0.2, 8}; // lines about no address in particular

enum GateVerdict : uint8_t {
    GATE_PASS, // write the line (`*held` lines were held back before it)
    GATE_MUTE, // the first held back: write it, saying that more will be
    GATE_HOLD, // write nothing
};
GateVerdict log_gate(LogGate& g, Rate r, double now, long* held);
