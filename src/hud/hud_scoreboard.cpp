// The scoreboard: both teams' scores and names, and the connected players in three
// columns (first team, spectators, second team), highest score first.
#include "game/player.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "hud/hud_draw.h"
#include "hud/hud_parts.h"
#include "hud/hud_view.h"
#include "net/protocol.h"
#include "session/game_state.h"
#include "session/network.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// In territory mode the figure is territories held out of all, such as 3-5; otherwise it is the
// team's score against the capture limit.
void team_score(const HudFrame& f, int team) {
    const GameState& g = game_state;
    char score[32];
    if (g.game_mode == MODE_TC) {
        int owned = 0, count = std::min<int>(g.territory_count, GAME_TERRITORIES);
        for (int i = 0; i < count; i++) owned += g.territories[i].team == team;
        snprintf(score, sizeof score, "%i-%i", owned, count);
    } else {
        snprintf(score, sizeof score, "%i-%i", g.team_scores[team], g.capture_limit);
    }
    // The middle of the score: 200 for team 0 and 600 for team 1 in a window 800 wide.
    float x = (team == 0 ? 1 : 3) * f.w / 4;
    float score_size = 53 * f.sy, name_size = 18 * f.sy;
    float score_width = hud_text_width(score, score_size);
    hud_colour_packed(game_team_color(team));
    hud_text_centred(score, x, 487 * f.sy, score_size);
    const char* name = g.team_names[team];
    // The name's right end meets the left end of the centred score, so a longer score pushes the
    // name further left.
    hud_text(name, x - hud_text_width(name, name_size) - score_width / 2, 460 * f.sy, name_size);
}

// The carrier number counts only while the team's flag bit is set, so one left over from an
// earlier carry matches nobody.
bool carries_intel(int id) {
    const GameState& g = game_state;
    if (g.game_mode != MODE_CTF) return false;
    for (int t = 0; t < 2; t++)
        if ((g.intel_flags >> t & 1) && g.intel[t].carrier == id) return true;
    return false;
}

void player_rows(const HudFrame& f) {
    std::vector<int> ids;
    for (int id = 0; id < PLAYERS_MAX; id++)
        if (players[id].connected) ids.push_back(id);
    // Stable, so players with equal kills keep the order of their ids and do not swap places
    // between frames.
    std::stable_sort(ids.begin(), ids.end(),
                     [](int a, int b) { return players[a].kills > players[b].kills; });
    // Rows used so far, indexed by column 1 to 3; the column is also its quarter of the window's
    // width.
    int rows[4] = {0, 0, 0, 0};
    int local = local_player.id & 0xFF;
    float size = 18 * f.sy;
    for (int id : ids) {
        const Player& p = players[id];
        int column = p.team == TEAM_FIRST ? 1 : p.team == TEAM_SECOND ? 3 : 2;
        // The third player of a column has 2 rows above and lands at 427 - 36 = 391, before
        // scaling.
        float y = (427 - 18 * rows[column]++) * f.sy;
        float x = column * f.w / 4;
        // Tested before alive, so the local player stays yellow when dead.
        if (id == local)
            hud_colour(1, 1, 0);
        else if (p.alive)
            hud_colour(1, 1, 1);
        else
            hud_colour(0.6f, 0.6f, 0.6f);
        hud_text_right(p.name, x, y, size);
        char text[16];
        snprintf(text, sizeof text, "#%i", id);
        hud_text(text, x + 8.82f * f.sy, y, size);
        if (column != 2) {
            snprintf(text, sizeof text, "%i", p.kills);
            hud_text(text, x + 44.1f * f.sy, y, size);
        }
        // The name ends at x, so this is left of its start: 27 less the image's 18 leaves a gap of
        // 9.
        if (carries_intel(id))
            hud_image(textures.intel, x - hud_text_width(p.name, size) - 27 * f.sy, y, 18 * f.sy,
                      18 * f.sy);
    }
}

} // namespace

void hud_scoreboard_draw(const HudFrame& f) {
    if (net_session.connected && net_session.joined) {
        font_select(FONT_TERMINAL);
        hud_colour(1, 0, 0);
        char text[32];
        snprintf(text, sizeof text, "PING: %ims", hud_ping());
        hud_text_centred(text, f.w / 2, 0.92f * f.h, 8 * f.sy);
        // The scores and rows select no font themselves.
        font_select(FONT_FIXEDSYS);
    }
    team_score(f, 0);
    team_score(f, 1);
    player_rows(f);
    hud_colour(1, 1, 1);
}
