#include "server/flood.h"

#include <algorithm>

namespace {

// The honest client's most, from its own rules: orientations at most 120 a second, a
// position a second, input and tool changes as fast as a person presses, a join and a
// change now and then, four handshake answers per connection. Bursts are several seconds
// of that, since a connection that stalled delivers what it held all at once.
constexpr FloodLimit LIMITS[FLOOD_KINDS] = {
    {"message", {}, {600, 4000}, "Message flood"},
    {"handshake answer", {}, {1, 8}, "Handshake flood"},
    {"chat line", {1, 5}, {5, 20}, "Chat flood"},
    {"orientation", {150, 1200}, {400, 4000}, "Input flood"},
    {"position", {5, 20}, {30, 100}, "Input flood"},
    {"input", {100, 600}, {300, 2000}, "Input flood"},
    {"join or change", {0.5, 4}, {2, 12}, "Join flood"},
};

} // namespace

bool bucket_take(Bucket& b, Rate r, double now) {
    if (r.burst <= 0) return true;
    if (!b.used) {
        b.used = true;
        b.tokens = r.burst;
        b.time = now;
    }
    b.tokens = std::min(r.burst, b.tokens + std::max(0.0, now - b.time) * r.per_second);
    b.time = std::max(b.time, now);
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

const FloodLimit& flood_limit(FloodKind kind) {
    return LIMITS[kind < FLOOD_KINDS ? kind : FLOOD_ANY];
}

FloodGuard flood_carry_over(const FloodGuard& last) {
    FloodGuard g = last;
    for (FloodKind k : {FLOOD_QUERY, FLOOD_TEAM}) {
        g.soft[k] = g.hard[k] = Bucket{};
        g.dropped[k] = 0;
    }
    return g;
}

FloodVerdict flood_check(FloodGuard& g, FloodKind kind, double now) {
    if (kind >= FLOOD_KINDS) kind = FLOOD_ANY;
    const FloodLimit& l = LIMITS[kind];
    if (!bucket_take(g.hard[kind], l.hard, now)) return FLOOD_KICK;
    if (bucket_take(g.soft[kind], l.soft, now)) return FLOOD_PASS;
    g.dropped[kind]++;
    return FLOOD_DROP;
}

GateVerdict log_gate(LogGate& g, Rate r, double now, long* held) {
    if (bucket_take(g.bucket, r, now)) {
        if (held) *held = g.held;
        g.held = 0;
        g.muted = false;
        return GATE_PASS;
    }
    if (g.muted) {
        g.held++;
        return GATE_HOLD;
    }
    g.muted = true;
    return GATE_MUTE;
}
