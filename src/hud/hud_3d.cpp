// The in-game 3D pass in front of the world: the item bar, the team menu's two players,
// the weapon menu's three guns and the objective the local player carries or stands by.
#include "core/clock.h"
#include "game/camera.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "gfx/kv6_draw.h"
#include "gfx/matrix_gl.h"
#include "hud/hud_parts.h"
#include "hud/hud_seams.h"
#include "hud/ingame_hud.h"
#include "hud/selection.h"
#include "matrix/matrix.h"
#include "net/protocol.h"
#include "rules/coords.h"
#include "session/connection.h"

#include <GL/glew.h>

#include <glm/common.hpp>
#include <glm/vec2.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Models stand in open daylight, lit from the same side as in the world.
void hud_light() {
    // OpenGL transforms a light's position by the modelview matrix in force when it is set, so the
    // model matrix must be identity here. The fourth component 0 makes it a direction instead of a
    // point. Both matrices are put back for the caller.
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
    if (camera.mode != CAM_FIRST_PERSON || connection.transfer.loading) return;
    const Player* me = local_slot(game);
    if (!me || !me->item_show) return;
    const Player& p = *me;
    for (int k = 0; k < TOOL_COUNT; k++) {
        if (k == TOOL_BLOCK && game.local.blocks == 0) continue;
        if (k == TOOL_GUN && game.local.ammo + game.local.ammo_reserve == 0) continue;
        if (k == TOOL_GRENADE && game.local.grenades == 0) continue;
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

constexpr float FOV = 1.2217305f; // the pass's 70 degrees

// Where a model whose extent round its origin fits a box (radius across, from `low` to
// `high` above it) stands so that all of it shows inside the screen box: the nearest
// distance at which every corner projects inside, the projection centred on the box.
// Window w × h. The near corners of a model low on the screen reach lower still, so the
// corners are projected rather than the middle scaled.
glm::vec3 fit_in(const MenuRect& box, float w, float h, float radius, float low, float high) {
    const float t = std::tan(FOV / 2), aspect = w / h;
    auto pixel = [&](glm::vec3 p) {
        float depth = std::max(-p.z, 1e-3f);
        return glm::vec2((p.x / (depth * t * aspect) + 1) * w / 2, (1 - p.y / (depth * t)) * h / 2);
    };
    const glm::vec2 target(box.x + box.w / 2, box.y + box.h / 2);
    glm::vec3 at(0);
    for (float d = radius + 0.25f; d < 1000; d *= 1.02f) {
        float cx = 2 * target.x / w - 1, cy = 1 - 2 * target.y / h;
        at = {cx * d * t * aspect, cy * d * t - (low + high) / 2, -d};
        glm::vec2 lo(0), hi(0);
        for (int pass = 0; pass < 3; pass++) {
            lo = glm::vec2(INFINITY), hi = glm::vec2(-INFINITY);
            for (int i = 0; i < 8; i++) {
                glm::vec3 c = at + glm::vec3(i & 1 ? radius : -radius, i & 2 ? high : low,
                                             i & 4 ? radius : -radius);
                glm::vec2 p = pixel(c);
                lo = glm::min(lo, p);
                hi = glm::max(hi, p);
            }
            // Centre what shows, not the origin.
            glm::vec2 off = target - (lo + hi) / 2.0f;
            at.x += off.x * 2 / w * d * t * aspect;
            at.y -= off.y * 2 / h * d * t;
        }
        if (lo.x >= box.x && lo.y >= box.y && hi.x <= box.right() && hi.y <= box.bottom()) break;
    }
    return at;
}

void team_menu(const MenuLayout& l, int w, int h) {
    // Both players turned towards the middle of the screen.
    static constexpr float TURN[2] = {-67.5f, -112.5f};
    for (int team = 0; team < 2; team++) {
        glm::vec3 at = fit_in(l.models[team], float(w), float(h), HUD_FIGURE_RADIUS, HUD_FIGURE_LOW,
                              HUD_FIGURE_HIGH);
        glm::mat4 m(1.0f);
        matrix_translate(m, at.x, at.y, at.z);
        matrix_rotate(m, TURN[team], 0, 1, 0);
        hud_seams.player_figure(team, m);
    }
}

void weapon_menu(const MenuLayout& l, int w, int h, double now) {
    int team = hud_selection_team();
    for (int i = 0; i < WEAPON_COUNT && i < 3; i++) {
        KV6Model* m = kv6_gun(i);
        if (!m) continue;
        // Turning round its middle: the cylinder of its length and width.
        float radius = m->scale * 0.5f * std::hypot(float(m->xsiz), float(m->ysiz));
        float half = m->scale * 0.5f * float(m->zsiz);
        glm::vec3 at = fit_in(l.models[i], float(w), float(h), radius, -half, half);
        matrix_identity(matrix_model);
        matrix_translate(matrix_model, at.x, at.y, at.z);
        matrix_rotate(matrix_model, now * 90, 0, 1, 0);
        matrix_translate(matrix_model, m->scale * (m->xpiv - m->xsiz / 2.0f),
                         m->scale * (m->zpiv - m->zsiz / 2.0f),
                         m->scale * (m->ypiv - m->ysiz / 2.0f));
        draw_at(m, team);
    }
}

// The territory the local player stands by, or the intel it carries, and its team.
KV6Model* objective(int* team) {
    const MatchState& g = game.match;
    if (!game.local.slot) return nullptr;
    const int local = *game.local.slot;
    const Player& me = game.players[local];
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
    // Shifting the whole viewport moves the model without changing its perspective. In a 1000 by
    // 500 window the origin becomes (-400, 100), so the centre of the picture lands at (100, 350),
    // near the left edge.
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
    if (hud_selection.menu == SELECTION_TEAM || hud_selection.menu == SELECTION_WEAPON) {
        MenuLayout l = hud_menu_layout(float(w), float(h));
        if (hud_selection.menu == SELECTION_TEAM)
            team_menu(l, w, h);
        else
            weapon_menu(l, w, h, now);
    }
    objective_indicator(now, w, h);

    matrix_identity(matrix_model);
    matrix_apply_modelview();
    glDepthRange(0, 1);
}
