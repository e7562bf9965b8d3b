// The scoreboard: both teams' scores and names, and the connected players in three
// columns (first team, spectators, second team), highest score first.
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "hud/hud_draw.h"
#include "hud/hud_parts.h"
#include "hud/hud_view.h"
#include "net/protocol.h"
#include "session/connection.h"
#include "session/network.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Formats the score for both scoreboard drawings. In MODE_TC it is territories held out of those
// in play, so a team holding 5 of 16 reads "5-16"; in other modes it is the team's score and the
// capture limit, such as "3-10".
void score_text(int team, char* score, size_t size) {
    const MatchState& g = game.match;
    if (g.game_mode == MODE_TC) {
        // The count is capped at GAME_TERRITORIES so the loop stays inside the array, whatever
        // territory_count says.
        int owned = 0, count = std::min<int>(g.territory_count, GAME_TERRITORIES);
        for (int i = 0; i < count; i++) owned += g.territories[i].team == team;
        snprintf(score, size, "%i-%i", owned, count);
    } else {
        snprintf(score, size, "%i-%i", g.team_scores[team], g.capture_limit);
    }
}

void team_score(const HudFrame& f, int team) {
    const MatchState& g = game.match;
    char score[32];
    score_text(team, score, sizeof score);
    // Team 0 is centred on a quarter of the width and team 1 on three quarters: x = 200 and 600 in
    // a window 800 wide.
    float x = (team == 0 ? 1 : 3) * f.w / 4;
    float score_size = 53 * f.sy, name_size = 18 * f.sy;
    float score_width = hud_text_width(score, score_size);
    hud_colour_packed(game_team_color(team));
    hud_text_centred(score, x, 487 * f.sy, score_size);
    const char* name = g.team_names[team];
    // Half the score's width is taken off too, so the name ends where the centred score begins.
    hud_text(name, x - hud_text_width(name, name_size) - score_width / 2, 460 * f.sy, name_size);
}

bool carries_intel(int id) {
    const MatchState& g = game.match;
    if (g.game_mode != MODE_CTF) return false;
    // Bit t of intel_flags says whether intel[t] has a carrier: with flags 2 only intel[1].carrier
    // is compared.
    for (int t = 0; t < 2; t++)
        if ((g.intel_flags >> t & 1) && g.intel[t].carrier == id) return true;
    return false;
}

// Every connected player, highest score first.
std::vector<int> ranked() {
    std::vector<int> ids;
    for (int id = 0; id < PLAYERS_MAX; id++)
        if (game.players[id].connected) ids.push_back(id);
    // The sort is stable, so equal kills stay in slot order and rows don't trade places between
    // frames. Slots 2, 5 and 7 with 3, 8 and 3 kills come out as 5, 2, 7.
    std::stable_sort(ids.begin(), ids.end(),
                     [](int a, int b) { return game.players[a].kills > game.players[b].kills; });
    return ids;
}

void row_colour(int id) {
    // Tested before alive, so the local player's row stays yellow when dead.
    if (is_local_slot(game, id))
        hud_colour(1, 1, 0);
    else if (game.players[id].alive)
        hud_colour(1, 1, 1);
    else
        hud_colour(0.6f, 0.6f, 0.6f);
}

void player_rows(const HudFrame& f) {
    std::vector<int> ids = ranked();
    // Rows filled so far, indexed by column number 1 to 3.
    int rows[4] = {0, 0, 0, 0};
    float size = 18 * f.sy;
    for (int id : ids) {
        const Player& p = game.players[id];
        int column = p.team == TEAM_FIRST ? 1 : p.team == TEAM_SECOND ? 3 : 2;
        // y grows upwards, so each further row of a column sits 18 units lower: 427, 409, 391,
        // scaled by sy.
        float y = (427 - 18 * rows[column]++) * f.sy;
        float x = column * f.w / 4;
        row_colour(id);
        hud_text_right(p.name, x, y, size);
        char text[16];
        snprintf(text, sizeof text, "#%i", id);
        hud_text(text, x + 8.82f * f.sy, y, size);
        if (column != 2) {
            snprintf(text, sizeof text, "%i", p.kills);
            hud_text(text, x + 44.1f * f.sy, y, size);
        }
        // The icon is 18 units wide and starts 27 left of the name, which leaves a gap of 9.
        if (carries_intel(id))
            hud_image(textures.intel, x - hud_text_width(p.name, size) - 27 * f.sy, y, 18 * f.sy,
                      18 * f.sy);
    }
}

} // namespace

void hud_scoreboard_draw(const HudFrame& f) {
    if (connection.session.connected && connection.session.joined) {
        font_select(FONT_TERMINAL);
        hud_colour(1, 0, 0);
        char text[32];
        snprintf(text, sizeof text, "PING: %ims", hud_ping());
        hud_text_centred(text, f.w / 2, 0.92f * f.h, 8 * f.sy);
        // Selected again before the scores and rows, whose widths are measured as they are drawn.
        font_select(FONT_FIXEDSYS);
    }
    team_score(f, 0);
    team_score(f, 1);
    player_rows(f);
    hud_colour(1, 1, 1);
}

void hud_scoreboard_columns(const HudFrame& f, const MenuLayout& l) {
    std::vector<int> ids = ranked();
    for (int team = 0; team < 2; team++) {
        const MenuRect& s = l.scores[team];
        char score[32];
        score_text(team, score, sizeof score);
        hud_colour_packed(game_team_color(team));
        // The layout measures y down from the top and the text calls up from the bottom, hence f.h
        // - y here: a rectangle at y 40 in a window 600 high is drawn at 560.
        float centre = s.x + s.w / 2, sx = centre - hud_text_width(score, l.score) / 2;
        hud_text_backing(score, sx, f.h - s.y, l.score, 2 * l.k);
        hud_text(score, sx, f.h - s.y, l.score);
        const char* name = game.match.team_names[team];
        float nx = centre - hud_text_width(name, l.text) / 2, ny = f.h - s.y - l.score - 2 * l.k;
        hud_text_backing(name, nx, ny, l.text, 2 * l.k);
        hud_text(name, nx, ny, l.text);

        const MenuRect& r = l.lists[team];
        std::vector<int> rows;
        for (int id : ids)
            if (game.players[id].team == team) rows.push_back(id);
        // Only the list is skipped; the team's score and name are already drawn.
        if (rows.empty() || l.list_rows < 1 || r.w <= 0) continue;
        // When more play than fit, the last row says how many more.
        int shown = int(rows.size()) <= l.list_rows ? int(rows.size()) : l.list_rows - 1;
        // With 12 players and 10 list_rows, shown is 9 and lines is 10, the last reading "+3
        // more". With one row and two players, shown is 0 and only "+2 more" appears.
        int lines = shown + (shown < int(rows.size()));
        hud_colour(0, 0, 0, 0.55f);
        hud_fill(r.x, f.h - r.y, r.w, float(lines) * l.row + 2 * l.pad);
        // The kills end at the right edge; the ids end four digits further left, so a count up to
        // 9999 doesn't run into them.
        float right = r.right() - l.pad, id_right = right - hud_text_width("9999", l.small);
        for (int i = 0; i < shown; i++) {
            int id = rows[size_t(i)];
            float y = f.h - r.y - l.pad - float(i) * l.row;
            float x = r.x + l.pad;
            row_colour(id);
            if (carries_intel(id)) {
                hud_image(textures.intel, x, y, l.small, l.small);
                x += l.small * 1.3f;
            }
            hud_text(game.players[id].name, x, y, l.small);
            char text[16];
            snprintf(text, sizeof text, "#%i", id);
            hud_text_right(text, id_right, y, l.small);
            snprintf(text, sizeof text, "%i", game.players[id].kills);
            hud_text_right(text, right, y, l.small);
        }
        if (shown < int(rows.size())) {
            char more[32];
            snprintf(more, sizeof more, "+%d more", int(rows.size()) - shown);
            hud_colour(0.8f, 0.8f, 0.8f);
            hud_text(more, r.x + l.pad, f.h - r.y - l.pad - float(shown) * l.row, l.small);
        }
    }
    hud_colour(1, 1, 1);
}
