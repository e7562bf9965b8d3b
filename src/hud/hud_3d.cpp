// The in-game 3D pass in front of the world: the item bar, the team menu's two players,
// the weapon menu's three guns and the objective the local player carries or stands by.
#include "game/camera.h"
#include "core/clock.h"
#include "game/player.h"
#include "gfx/kv6_draw.h"
#include "gfx/matrix_gl.h"
#include "hud/hud_seams.h"
#include "hud/ingame_hud.h"
#include "hud/selection.h"
#include "matrix/matrix.h"
#include "net/protocol.h"
#include "rules/coords.h"
#include "session/game_state.h"
#include "session/map_transfer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

// Models stand in open daylight, lit from the same side as in the world.
void hud_light() {
    glm::mat4 view = matrix_view, model = matrix_model;
    matrix_identity(matrix_model);
    matrix_apply_modelview();
    const float level[4] = {0.5f, 0.5f, 0.5f, 1};
    const float direction[4] = {0, -1, 1, 0};
    glLightfv(GL_LIGHT0, GL_AMBIENT, level);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, level);
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    matrix_view = view;
    matrix_model = model;
}

void draw_at(KV6Model* model, int team) {
    if (!model) return;
    matrix_apply_modelview();
    kv6_draw(model, team);
}

void item_bar(double now) {
    if (camera.mode != CAM_FIRST_PERSON || map_transfer.loading) return;
    Player& p = players[local_player.id & 0xFF];
    if (!p.item_show) return;
    if (p.input_keys & PLAYER_KEY_SPRINT) p.buttons &= uint8_t(~PLAYER_BUTTON_SECONDARY);
    for (int k = 0; k < TOOL_COUNT; k++) {
        if (k == TOOL_BLOCK && local_player.blocks == 0) continue;
        if (k == TOOL_GUN && local_player.ammo + local_player.ammo_reserve == 0) continue;
        if (k == TOOL_GRENADE && local_player.grenades == 0) continue;
        KV6Model* m = kv6_tool(k, p.weapon, p.color);
        if (!m) continue;
        bool held = p.tool == k;
        matrix_identity(matrix_model);
        matrix_translate(matrix_model, -2.25f + 1.5f * k, held ? -2.0f : -1.5f, -6);
        matrix_rotate(matrix_model, now * 57.4f, 0, 1, 0);
        matrix_translate(matrix_model, (m->xpiv - std::floor(m->xsiz / 2.0f)) * 0.05f,
                         (m->zpiv - std::floor(m->zsiz / 2.0f)) * 0.05f,
                         (m->ypiv - std::floor(m->ysiz / 2.0f)) * 0.05f);
        if (held) matrix_scale_uniform(matrix_model, 1.5f);
        draw_at(m, p.team);
    }
}

void team_menu() {
    // Both players turned towards the middle of the screen.
    static constexpr float PLACES[2][2] = {{-1.4f, -67.5f}, {1.4f, -112.5f}};
    for (int team = 0; team < 2; team++) {
        glm::mat4 m(1.0f);
        matrix_translate(m, PLACES[team][0], -2, -3);
        matrix_rotate(m, PLACES[team][1], 0, 1, 0);
        hud_seams.player_figure(team, m);
    }
}

void weapon_menu(double now) {
    int team = hud_selection_team();
    for (int w = 0; w < WEAPON_COUNT; w++) {
        KV6Model* m = kv6_gun(w);
        if (!m) continue;
        matrix_identity(matrix_model);
        matrix_translate(matrix_model, -1.5f + 1.5f * w, -1.25f, -3.25f);
        matrix_rotate(matrix_model, now * 90, 0, 1, 0);
        matrix_translate(matrix_model, m->scale * (m->xpiv - m->xsiz / 2.0f),
                         m->scale * (m->zpiv - m->zsiz / 2.0f),
                         m->scale * (m->ypiv - m->ysiz / 2.0f));
        draw_at(m, team);
    }
}

// The territory the local player stands by, or the intel it carries, and its team.
KV6Model* objective(int* team) {
    const GameState& g = game_state;
    int local = local_player.id & 0xFF;
    const Player& me = players[local];
    if (g.game_mode == MODE_TC) {
        int count = std::min<int>(g.territory_count, GAME_TERRITORIES);
        for (int i = 0; i < count; i++) {
            const TerritoryPlace& t = g.territories[i];
            glm::vec3 d = me.pos - wire_position_to_client({t.pos[0], t.pos[1], t.pos[2]});
            if (glm::dot(d, d) <= 400) {
                *team = t.team;
                return &kv6_models.cp;
            }
        }
    } else if (g.game_mode == MODE_CTF && team_is_playing(me.team)) {
        int other = 1 - me.team;
        if ((g.intel_flags >> other & 1) && g.intel[other].carrier == local) {
            *team = other;
            return &kv6_models.intel;
        }
    }
    return nullptr;
}

void objective_indicator(double now, int w, int h) {
    int team = TEAM_SPECTATOR;
    KV6Model* m = objective(&team);
    if (!m) return;
    matrix_identity(matrix_model);
    matrix_translate(matrix_model, 0, -(m->zsiz * 0.5f + m->zpiv) * m->scale, -10);
    matrix_rotate(matrix_model, now * 90, 0, 1, 0);
    glViewport(GLint(-0.4f * w), GLint(0.2f * h), w, h);
    draw_at(m, team);
    glViewport(0, 0, w, h);
}

} // namespace

void hud_ingame_render_3d() {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    int w = viewport[2], h = viewport[3];
    if (w <= 0 || h <= 0) return;
    double now = clock_now();
    glDepthRange(0, 0.05);
    matrix_perspective(matrix_projection, 1.2217305f, float(w) / float(h), 0.1f, 128);
    matrix_apply_projection();
    matrix_identity(matrix_view);
    hud_light();

    item_bar(now);
    if (hud_selection.menu == SELECTION_TEAM) team_menu();
    if (hud_selection.menu == SELECTION_WEAPON) weapon_menu(now);
    objective_indicator(now, w, h);

    matrix_identity(matrix_model);
    matrix_apply_modelview();
    glDepthRange(0, 1);
}
