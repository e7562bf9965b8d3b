// A practice match of bots only on the generated map, in process on the match's own clock
// (as fast as the machine runs it): what scored in each window of game time. The test runs
// it for a few minutes of game, bench/server for half an hour.
#pragma once

#include "core/log.h"
#include "server/blocks.h"
#include "server/bots.h"
#include "server/match.h"
#include "world/mapgen.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <string>
#include <vector>

struct SoakSetup {
    uint8_t mode = MODE_CTF;
    int bots = 8;
    double seconds = 1800;
    double window = 180;
    // Every base, intel and territory stands over a pit dug 6 deep before the start: the
    // objects keep the height of the ground they were put on.
    bool dug_objectives = false;
    uint32_t seed = 1;
};

struct SoakWindow {
    long captures = 0, kills = 0;
};

struct SoakResult {
    std::vector<SoakWindow> windows;
    long captures = 0, kills = 0, edits = 0;
    // The longest stretch of game time without a capture or a kill, and when it began.
    double longest_quiet = 0, quiet_from = 0;
    // Seconds (sampled once a second) in which every living bot stood within 10 blocks of
    // one point, and the most bots ever within 6 blocks of one of them.
    int converged_seconds = 0;
    int crowd = 0;
};

// A pit of 7 × 7 columns round (x, y), 6 cells below the column's top.
inline void soak_dig_pit(VxlMap* map, WireVec3 at) {
    int cx = int(std::floor(at.x)), cy = int(std::floor(at.y));
    int top = block_top(map, cx, cy);
    for (int y = cy - 3; y <= cy + 3; y++)
        for (int x = cx - 3; x <= cx + 3; x++)
            for (int z = 0; z < std::min(top + 6, 61); z++)
                if (block_inside(map, x, y, z)) vxl_set_air(map, x, y, z);
}

inline SoakResult soak_run(const SoakSetup& s) {
    // Every capture and join is logged: thousands of lines over half an hour.
    const int threshold = log_threshold();
    log_set_threshold(LOG_WARN);
    VxlMap map{};
    mapgen_build(&map, 1);
    Match m;
    MatchConfig c;
    c.mode = s.mode;
    match_init(m, &map, c, 32, s.seed);
    if (s.dug_objectives) {
        if (s.mode == MODE_CTF) {
            for (int t = 0; t < 2; t++) {
                soak_dig_pit(&map, m.state.ctf.bases[t]);
                soak_dig_pit(&map, m.state.ctf.intel[t].position);
            }
        } else {
            for (int i = 0; i < m.state.tc.count; i++)
                soak_dig_pit(&map, m.state.tc.territories[i].position);
        }
    }
    Bots bots;
    bots_init(bots, s.seed);
    for (int i = 0; i < s.bots; i++) bots_join(bots, m, i);
    SoakResult r;
    r.windows.resize(size_t(std::ceil(s.seconds / s.window)));
    double last_event = 0;
    for (double t = MATCH_STEP; t <= s.seconds; t += 0.05) {
        match_update(m, t, {bots_step, &bots});
        for (const Outgoing& o : m.out) {
            size_t w = std::min(size_t(t / s.window), r.windows.size() - 1);
            bool event = false;
            if (auto k = std::get_if<PacketKillAction>(&o.packet);
                k && k->kind <= KILL_GRENADE && k->killer != k->victim) {
                r.windows[w].kills++;
                r.kills++;
                event = true;
            }
            if (std::holds_alternative<PacketIntelCapture>(o.packet) ||
                std::holds_alternative<PacketTerritoryCapture>(o.packet)) {
                r.windows[w].captures++;
                r.captures++;
                event = true;
            }
            if (event) {
                if (t - last_event > r.longest_quiet) {
                    r.longest_quiet = t - last_event;
                    r.quiet_from = last_event;
                }
                last_event = t;
            }
        }
        m.out.clear();
        if (std::fmod(t, 1.0) < 0.05) {
            std::vector<glm::vec3> alive;
            for (int i = 0; i < s.bots; i++)
                if (match_alive(m, i)) alive.push_back(m.players[i].body.pos);
            glm::vec3 centre(0);
            for (glm::vec3 a : alive) centre += a / float(alive.size());
            bool together = alive.size() >= 3;
            for (glm::vec3 a : alive) {
                together = together && glm::length(a - centre) < 10;
                int near = 0;
                for (glm::vec3 o : alive) near += glm::length(o - a) < 6;
                r.crowd = std::max(r.crowd, near);
            }
            r.converged_seconds += together;
        }
    }
    if (s.seconds - last_event > r.longest_quiet) {
        r.longest_quiet = s.seconds - last_event;
        r.quiet_from = last_event;
    }
    r.edits = m.counts.edits;
    vxl_free(&map);
    log_set_threshold(threshold);
    return r;
}

inline std::string soak_table(const SoakResult& r, double window) {
    std::string s;
    for (size_t i = 0; i < r.windows.size(); i++) {
        char line[96];
        snprintf(line, sizeof line, "  minutes %3.0f-%3.0f: %3ld captures, %3ld kills\n",
                 double(i) * window / 60, double(i + 1) * window / 60, r.windows[i].captures,
                 r.windows[i].kills);
        s += line;
    }
    return s;
}
