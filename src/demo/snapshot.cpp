/*
 * Rebuilds, from the game's current state, the server messages that would bring a fresh client to
 * the same point. The order matters: the match state comes first, then the players, their places,
 * their held keys and buttons, and last the capture bar. It only reads the game, and the caller
 * stores the messages after the map.
 */
#include "demo/snapshot.h"
#include "game/state.h"

#include "game/player.h"
#include "net/protocol.h"
#include "game/match_state.h"

#include <algorithm>
#include <cmath>

namespace {

Rgb rgb_of(const uint8_t c[3]) {
    return {c[0], c[1], c[2]};
}

// Maps 0 to 1 onto 0 to 255, rounded: 0.5 gives 128. NaN is caught first because clamp would let
// it through.
uint8_t channel(float v) {
    return std::isfinite(v) ? uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)) : 0;
}

WireVec3 vec(const float v[3]) {
    return {v[0], v[1], v[2]};
}

PacketStateData state_data() {
    const MatchState& g = game.match;
    PacketStateData s;
    // A state names some slot; the playback's viewer is nobody whichever it names.
    s.player_id = game.local.slot.value_or(PLAYERS_MAX - 1);
    s.fog = {channel(g.fog_color[0]), channel(g.fog_color[1]), channel(g.fog_color[2])};
    for (int t = 0; t < 2; t++) {
        s.team_colors[t] = rgb_of(g.team_colors[t]);
        s.team_names[t] = g.team_names[t];
    }
    s.mode = g.game_mode;
    s.ctf.scores[0] = g.team_scores[0];
    s.ctf.scores[1] = g.team_scores[1];
    s.ctf.capture_limit = g.capture_limit;
    s.ctf.intel_flags = g.intel_flags;
    for (int t = 0; t < 2; t++) {
        s.ctf.intel[t].carrier = g.intel[t].carrier;
        s.ctf.intel[t].position = vec(g.intel[t].pos);
        s.ctf.bases[t] = vec(g.bases[t]);
    }
    // Bounds the loop below, which indexes the arrays by this count.
    s.tc.count = std::min<uint8_t>(g.territory_count, GAME_TERRITORIES);
    for (int i = 0; i < s.tc.count; i++) {
        s.tc.territories[i].position = vec(g.territories[i].pos);
        s.tc.territories[i].team = g.territories[i].team;
    }
    return s;
}

} // namespace

std::vector<std::vector<uint8_t>> demo_snapshot_messages(double now) {
    std::vector<std::vector<uint8_t>> out;
    auto add = [&](const Packet& p) { out.push_back(packet_encode(PACKET_FROM_SERVER, p)); };
    add(state_data());
    PacketWorldUpdate places;
    // Slots may have gaps between connected players, so each entry carries its own id.
    places.with_ids = true;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = game.players[id];
        if (!p.connected) continue;
        // A negative count would turn into a huge one when made unsigned.
        uint32_t kills = uint32_t(std::max(p.kills, 0));
        add(PacketExistingPlayer{uint8_t(id), p.team, p.weapon, p.tool, kills, rgb_of(p.color),
                                 p.name});
        places.entries.push_back(
            {uint8_t(id), client_position_to_wire(p.pos), client_direction_to_wire(p.orientation)});
    }
    if (!places.entries.empty()) add(places);
    // A second pass, so that every player is introduced and placed before any input names one.
    // Dead players are introduced above but get no input here.
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = game.players[id];
        if (!p.connected || !p.alive) continue;
        if (p.input_keys) add(PacketInputData{uint8_t(id), p.input_keys});
        if (p.buttons) add(PacketWeaponInput{uint8_t(id), p.buttons});
    }
    const MatchState& g = game.match;
    const CaptureProgress& c = g.progress;
    // A territory index at or past the count means there is no bar to send.
    if (g.game_mode == MODE_TC &&
        c.territory < std::min<int>(g.territory_count, GAME_TERRITORIES)) {
        // The bar as it stands now: it moves on from where it was sent at its rate.
        float p = c.progress + float(now - c.time) * c.rate * 0.05f;
        add(PacketProgressBar{c.territory, c.team, int8_t(std::clamp(c.rate, -128.0f, 127.0f)),
                              std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f});
    }
    return out;
}
