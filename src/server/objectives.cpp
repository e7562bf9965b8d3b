#include "server/objectives.h"

#include "core/log.h"
#include "core/text.h"
#include "server/blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int8_t RATE_MAX = 8;

// On the ground at (x, y), or at the nearest dry column within 32 cells when that is water.
WireVec3 ground_point(const VxlMap* map, int x, int y) {
    for (int r = 0; r <= 32; r++) {
        for (int dy = -r; dy <= r; dy++) {
            for (int dx = -r; dx <= r; dx++) {
                if (std::max(std::abs(dx), std::abs(dy)) != r) continue; // the ring only
                int cx = std::clamp(x + dx, 0, 511), cy = std::clamp(y + dy, 0, 511);
                int top = block_top(map, cx, cy);
                if (top < 62) return {cx + 0.5f, cy + 0.5f, float(top) - 1.0f};
            }
        }
    }
    return {x + 0.5f, y + 0.5f, float(block_top(map, x, y)) - 1.0f};
}

// The ground under a wire position, inside the map.
WireVec3 ground_below(const VxlMap* map, WireVec3 at) {
    int x = std::clamp(int(std::floor(at.x)), 0, 511);
    int y = std::clamp(int(std::floor(at.y)), 0, 511);
    return {x + 0.5f, y + 0.5f, float(block_top(map, x, y)) - 1.0f};
}

bool near(WireVec3 player, WireVec3 object, float reach) {
    float dx = player.x - object.x, dy = player.y - object.y;
    return dx * dx + dy * dy <= reach * reach && std::fabs(player.z - object.z) <= OBJECTIVE_HEIGHT;
}

float distance2(WireVec3 a, WireVec3 b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool carries(const Match& m, int id, int intel) {
    const CtfState& c = m.state.ctf;
    return (c.intel_flags >> intel & 1) && c.intel[intel].carrier == id;
}

void restock(Match& m, int id) {
    MatchPlayer& p = m.players[id];
    int reserve = weapon_ammo_full(p.weapon).reserve;
    bool needs = p.health < 100 || p.blocks < 50 || p.grenades < 3 || p.ammo.reserve < reserve;
    if (!needs || m.now - p.last_restock < OBJECTIVE_RESTOCK_INTERVAL) return;
    p.last_restock = m.now;
    p.health = 100;
    p.blocks = 50;
    p.grenades = 3;
    p.ammo.reserve = reserve;
    weapon_reload_cancel(p.ammo);
    match_send(m, TO_ONE, id, PacketRestock{uint8_t(id)});
}

void intel_home(Match& m, int intel) {
    CtfState& c = m.state.ctf;
    c.intel_flags &= uint8_t(~(1 << intel));
    c.intel[intel] = IntelState{0, m.intel_home[intel]};
    match_send(m, TO_ALL, -1,
               PacketMoveObject{uint8_t(intel), uint8_t(intel), m.intel_home[intel]});
}

void ctf_step(Match& m) {
    CtfState& c = m.state.ctf;
    for (int id = 0; id < int(m.players.size()); id++) {
        if (!match_alive(m, id)) continue;
        const int8_t team = m.players[id].team;
        const int enemy = 1 - team;
        const WireVec3 at = match_wire_position(m.players[id]);
        if (near(at, c.bases[team], OBJECTIVE_BASE)) {
            restock(m, id);
            if (carries(m, id, enemy)) {
                c.scores[team]++;
                m.players[id].kills = match_kills_add(m.players[id].kills, 10);
                bool winning = c.scores[team] >= c.capture_limit;
                m.counts.captures++;
                log_info("%s captures the %s intel (%d:%d)",
                         text_printable(m.players[id].name).c_str(),
                         m.state.team_names[enemy].c_str(), c.scores[0], c.scores[1]);
                match_send(m, TO_ALL, -1, PacketIntelCapture{uint8_t(id), uint8_t(winning)});
                intel_home(m, enemy);
                if (winning) {
                    log_info("The %s team wins", m.state.team_names[team].c_str());
                    c.scores[0] = c.scores[1] = 0;
                    m.counts.wins++;
                }
            }
        }
        if (!(c.intel_flags >> enemy & 1) && near(at, c.intel[enemy].position, OBJECTIVE_TOUCH)) {
            c.intel_flags |= uint8_t(1 << enemy);
            c.intel[enemy].carrier = uint8_t(id);
            match_send(m, TO_ALL, -1, PacketIntelPickup{uint8_t(id)});
        }
    }
}

void progress_bar(Match& m, int to, int i) {
    const TerritoryProgress& t = m.progress[i];
    match_send(m, TO_ONE, to,
               PacketProgressBar{uint8_t(i), uint8_t(t.capturing), t.rate,
                                 std::clamp(t.progress, 0.0f, 1.0f)});
}

// A new round: the territories go back to their first owners.
void tc_reset(Match& m) {
    TcState& tc = m.state.tc;
    for (int i = 0; i < tc.count; i++) {
        tc.territories[i].team = m.territory_start[i];
        m.progress[i] = TerritoryProgress{};
        m.progress[i].capturing = int8_t(tc.territories[i].team);
        match_send(
            m, TO_ALL, -1,
            PacketMoveObject{uint8_t(i), tc.territories[i].team, tc.territories[i].position});
    }
}

void tc_step(Match& m) {
    TcState& tc = m.state.tc;
    for (int i = 0; i < tc.count; i++) {
        Territory& t = tc.territories[i];
        TerritoryProgress& p = m.progress[i];
        const int8_t owner = int8_t(t.team);
        int count[2] = {0, 0};
        std::bitset<256> inside;
        for (int id = 0; id < int(m.players.size()); id++) {
            if (!match_alive(m, id)) continue;
            const MatchPlayer& pl = m.players[id];
            WireVec3 at = match_wire_position(pl);
            if (distance2(at, t.position) >= OBJECTIVE_TERRITORY * OBJECTIVE_TERRITORY) continue;
            inside.set(size_t(id));
            count[pl.team]++;
            if (pl.team == owner && near(at, t.position, OBJECTIVE_BASE)) restock(m, id);
        }
        const int8_t enemy = int8_t(1 - owner);
        int attackers = count[enemy], defenders = count[owner];
        int rate;
        if (attackers == 0 && defenders == 0)
            rate = p.progress > 0 ? -1 : 0; // left alone, the capture fades
        else
            rate = attackers - defenders;
        if (rate < 0 && p.progress <= 0) rate = 0;
        rate = std::clamp(rate, -int(RATE_MAX), int(RATE_MAX));
        int8_t capturing = rate > 0 || p.progress > 0 ? enemy : owner;
        bool changed = int8_t(rate) != p.rate || capturing != p.capturing;
        p.rate = int8_t(rate);
        p.capturing = capturing;
        // The bar starts from where the progress stands as the rate takes effect.
        for (int id = 0; id < int(m.players.size()); id++) {
            if (inside.test(size_t(id)) && (changed || !p.inside.test(size_t(id))))
                progress_bar(m, id, i);
        }
        p.inside = inside;
        p.progress = std::max(0.0f, p.progress + float(rate) * 0.05f * float(MATCH_STEP));
        if (p.progress < 1) continue;
        // Taken.
        t.team = uint8_t(enemy);
        p = TerritoryProgress{};
        p.capturing = enemy;
        p.inside = inside;
        bool all = true;
        for (int k = 0; k < tc.count; k++) all = all && tc.territories[k].team == uint8_t(enemy);
        m.counts.captures++;
        log_info("The %s team takes territory %d", m.state.team_names[enemy].c_str(), i);
        match_send(m, TO_ALL, -1, PacketTerritoryCapture{uint8_t(i), uint8_t(all), uint8_t(enemy)});
        for (int id = 0; id < int(m.players.size()); id++)
            if (inside.test(size_t(id))) progress_bar(m, id, i);
        if (all) {
            log_info("The %s team wins", m.state.team_names[enemy].c_str());
            m.counts.wins++;
            tc_reset(m);
            return;
        }
    }
}

} // namespace

void objectives_init(Match& m) {
    PacketStateData& st = m.state;
    if (st.mode == MODE_CTF) {
        st.ctf = CtfState{};
        st.ctf.capture_limit = uint8_t(std::clamp(m.config.capture_limit, 1, 255));
        st.ctf.intel[0].position = m.intel_home[0] = ground_point(m.map, 64, 256);
        st.ctf.intel[1].position = m.intel_home[1] = ground_point(m.map, 447, 256);
        st.ctf.bases[0] = ground_point(m.map, 96, 256);
        st.ctf.bases[1] = ground_point(m.map, 415, 256);
    } else {
        // Eight territories across the map, the west half held by the first team.
        st.tc = TcState{};
        st.tc.count = 8;
        for (int i = 0; i < 8; i++) {
            int x = 32 + 64 * i;
            int y = i % 2 ? 192 : 320;
            st.tc.territories[i].position = ground_point(m.map, x, y);
            st.tc.territories[i].team = m.territory_start[i] = i < 4 ? 0 : 1;
            m.progress[i].capturing = int8_t(st.tc.territories[i].team);
        }
    }
}

void objectives_step(Match& m) {
    if (m.state.mode == MODE_CTF)
        ctf_step(m);
    else
        tc_step(m);
}

void objectives_drop(Match& m, int id) {
    if (m.state.mode != MODE_CTF) return;
    for (int intel = 0; intel < 2; intel++) {
        if (!carries(m, id, intel)) continue;
        CtfState& c = m.state.ctf;
        WireVec3 at = ground_below(m.map, match_wire_position(m.players[id]));
        c.intel_flags &= uint8_t(~(1 << intel));
        c.intel[intel] = IntelState{0, at};
        match_send(m, TO_ALL, -1, PacketIntelDrop{uint8_t(id), at});
    }
}
