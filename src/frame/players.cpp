/*
 * Turns a player's state into a pose with one frame per body part, then picks the models and draws
 * them through one shared path. Inside frame_players_draw the parts are gathered into a batch and
 * name tags are held back until it has been drawn; the first-person item and the preview figure
 * run outside that pass, so their parts are drawn at once. File-level flags tell the shared code
 * which case it is in, so they must be reset when the pass ends.
 */
#include "frame/players.h"

#include "config/settings.h"
#include "core/clock.h"
#include "frame/world_pass.h"
#include "game/camera.h"
#include "gfx/chunk_gl.h"
#include "gfx/font.h"
#include "gfx/kv6_draw.h"
#include "gfx/matrix_gl.h"
#include "hud/screen.h"
#include "mesh/frustum.h"
#include "net/protocol.h"

#include <GL/glew.h>

#include <cmath>
#include <vector>

namespace {

int g_drawn = 0, g_parts_hidden = 0;
// While frame_players_draw runs: the parts go into the models' batch (else one by one),
// lit at this level.
bool g_batching = false, g_batch_on = true, g_in_pass = false, g_hide_on = true;
// Batched parts are drawn after the loop over players, so each carries the light level of its own
// player instead of relying on the current light.
float g_light = 0.5f;
std::vector<int> g_named; // slots whose name tags follow the bodies

PartShape shape(const KV6Model& m) {
    return {float(m.xsiz), float(m.ysiz), float(m.zsiz), m.xpiv, m.ypiv, m.zpiv, m.scale};
}

// Any other value, such as a spectator's, is no index into the two teams.
bool on_team(int team) {
    return team == 0 || team == 1;
}

void draw_part(KV6Model* model, const glm::mat4& frame, int team) {
    if (g_batching) {
        kv6_batch_add(model, frame, team, g_light);
        return;
    }
    matrix_push();
    matrix_model = frame;
    matrix_apply_modelview();
    kv6_draw(model, team);
    matrix_pop();
}

// The name above a player seen in spectator flight, facing the camera, through walls.
void name_tag(const Player& p) {
    float raise = (p.input_keys & PLAYER_KEY_CROUCH) ? 1.05f : 1.1f;
    // The font selection is global, so the caller's choice is kept here and put back at the end.
    int type = font_selected();
    font_select(FONT_FIXEDSYS);
    float w = font_text_width(p.name, 64);
    matrix_push();
    matrix_identity(matrix_model);
    matrix_translate(matrix_model, p.eye.x, p.eye.y + raise + 1.25f, p.eye.z);
    // Yaw and pitch are in radians and the rotations in degrees. The half turn makes the text face
    // the viewer, and a pitch of about 1.57 gives a tilt of about 0.
    matrix_rotate(matrix_model, camera.yaw / 3.1415f * 180 + 180, 0, 1, 0);
    matrix_rotate(matrix_model, -camera.pitch / 3.1415f * 180 + 90, 1, 0, 0);
    // This is 1/92, so text of size 64 comes out about 0.7 world units high.
    matrix_scale_uniform(matrix_model, 0.0108695654f);
    matrix_apply_modelview();
    uint32_t c = game_team_color(p.team);
    // Red is in the lowest byte: 0x0000FF gives pure red.
    glColor3ub(GLubyte(c), GLubyte(c >> 8), GLubyte(c >> 16));
    // The enable bit covers the switches changed below, and the colour buffer bit covers the alpha
    // function and its threshold, so the pop restores both.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    font_render(p.name, -w / 2, 0, 64);
    glPopAttrib();
    glColor3f(1, 1, 1);
    matrix_pop();
    matrix_apply_modelview();
    font_select(type);
}

} // namespace

PartShape players_intel_shape() {
    return shape(kv6_models.intel);
}

PoseOptions players_pose_options(const GameState& g, int id, double now) {
    return player_view_options(g, id, now);
}

namespace {

void render_pose(const GameState& g, const Player& p, int id, const PlayerPose& pose,
                 const PoseOptions& o) {
    const bool local = is_local_slot(g, id);
    // The local player's own body is left out while the killed camera is active.
    if (!p.alive && local && camera.mode == CAM_KILLED) return;
    int team = p.team;
    // A batch needs the level as a number to store with each part; direct drawing sets the light
    // for the draws that follow at once.
    if (g_batching)
        g_light = model_light_level_at(p.pos.x, p.pos.y, p.pos.z);
    else
        model_light_sample_at(p.pos.x, p.pos.y, p.pos.z);
    // A dead player is a single model, without item, arms or name tag.
    if (!p.alive) {
        draw_part(&kv6_models.playerdead, pose.dead, team);
        return;
    }
    const BodyFrames& f = pose.body;
    // When the view is through this player's eyes, head, torso, legs and carried intel are left
    // out. The arms then depend on a setting, and the item is drawn either way.
    if (!o.looked_through) {
        draw_part(&kv6_models.playerhead, f.head, team);
        draw_part(pose.crouched ? &kv6_models.playertorsoc : &kv6_models.playertorso, f.torso,
                  team);
        KV6Model* leg = pose.crouched ? &kv6_models.playerlegc : &kv6_models.playerleg;
        draw_part(leg, f.legs[0], team);
        draw_part(leg, f.legs[1], team);
        // A carried intel is the other team's, drawn in its colour.
        if (g.match.game_mode == MODE_CTF)
            for (int t = 0; t < 2; t++)
                if ((g.match.intel_flags >> t & 1) && g.match.intel[t].carrier == id)
                    draw_part(&kv6_models.intel, pose.intel, t);
    }
    if (!o.looked_through || settings.show_player_arms)
        draw_part(&kv6_models.playerarms, f.held, team);
    draw_part(kv6_tool(p.tool, p.weapon, p.color), f.item, team);
    if (camera.mode == CAM_FREE_FLY && !camera.follow_eyes && on_team(p.team)) {
        // The bodies are still waiting in the batch here, so only the slot is noted; outside the
        // pass the tag can be drawn at once.
        if (g_in_pass)
            g_named.push_back(id);
        else
            name_tag(p);
    }
}

} // namespace

void player_render(const GameState& g, const Player& p, int id, const PoseOptions& o) {
    render_pose(g, p, id, player_pose(p, players_intel_shape(), o), o);
}

// Poses a made-up player who stands alive and faces along +x, with tool and weapon left at zero,
// so no match is needed. No light is sampled here; that is left to the caller.
void frame_player_figure(int team, const glm::mat4& model) {
    Player p{};
    p.alive = p.connected = 1;
    p.team = static_cast<int8_t>(team);
    p.orientation = p.orientation_smooth = glm::vec3(1, 0, 0);
    p.color[0] = p.color[1] = p.color[2] = 111;
    PoseOptions o;
    o.now = clock_now();
    const BodyFrames f = player_pose(p, players_intel_shape(), o).body;
    // The part's own frame applies first and the caller's placement second, so the whole figure
    // moves as one.
    auto part = [&](KV6Model* m, const glm::mat4& frame) { draw_part(m, model * frame, team); };
    part(&kv6_models.playerhead, f.head);
    part(&kv6_models.playertorso, f.torso);
    part(&kv6_models.playerleg, f.legs[0]);
    part(&kv6_models.playerleg, f.legs[1]);
    part(&kv6_models.playerarms, f.held);
    part(kv6_tool(p.tool, p.weapon, p.color), f.item);
}

void frame_first_person_item_draw(const GameState& g) {
    double now = clock_now();
    if (!g.local.slot) return;
    const int id = *g.local.slot;
    const Player& p = g.players[id];
    // Just after sprinting the item stays down.
    if (now - p.sprint_time < 0.3) return;
    if (!active_screen || !active_screen->first_person || !p.connected) return;
    const bool first_person = camera.mode == CAM_FIRST_PERSON;
    // Kept as a copy because the shift below changes the global projection, which the players
    // drawn next need unshifted.
    glm::mat4 projection = matrix_projection;
    matrix_translate(matrix_projection, 0, -0.25f, 0);
    matrix_apply_projection();
    // Squeezes the item into the nearest twentieth of the depth range, so that walls close to the
    // camera do not cut into it. The full range is restored right after the draw.
    if (first_person) glDepthRange(0, 0.05);
    player_render(g, p, id, players_pose_options(g, id, now));
    glDepthRange(0, 1);
    matrix_projection = projection;
    matrix_apply_projection();
}

void frame_players_draw(const GameState& g) {
    double now = clock_now();
    g_drawn = g_parts_hidden = 0;
    const PartShape intel = players_intel_shape();
    // Two units beyond the render distance, so a body whose centre is just past it is not dropped
    // too early. The test below compares squared horizontal distances and ignores height.
    const float reach = WORLD_RENDER_DISTANCE + 2;
    matrix_identity(matrix_model);
    // Each model's state and buffers once for every player drawn with it; the names
    // after all the bodies, so none of them covers a name.
    g_batching = g_batch_on;
    g_in_pass = true;
    g_named.clear();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = g.players[id];
        if (is_local_slot(g, id)) continue; // drawn as the first-person item
        // One NaN or infinite coordinate makes the whole sum not finite, so a single test covers
        // all six.
        if (!p.connected ||
            !std::isfinite(p.pos.x + p.pos.y + p.pos.z + p.eye.x + p.eye.y + p.eye.z))
            continue;
        // Spectators watch from outside the world: nobody sees them.
        if (!on_team(p.team)) continue;
        float dx = p.pos.x - camera.pos.x, dz = p.pos.z - camera.pos.z;
        if (dx * dx + dz * dz > reach * reach) continue;
        // The cheap tests come first, so a pose is computed only for players that may be in view.
        if (frustum_box_test(p.pos.x, p.pos.y, p.pos.z, 1, 2) == FRUSTUM_OUTSIDE) continue;
        PoseOptions o = players_pose_options(g, id, now);
        render_pose(g, p, id, player_pose(p, intel, o), o);
        g_drawn++;
    }
    // Reset once all bodies are gathered, so that parts drawn after the pass go out directly
    // again.
    g_batching = g_in_pass = false;
    // A part that the world drawn so far hides costs nothing (names show through walls).
    g_parts_hidden = kv6_batch_draw(g_hide_on ? chunk_depth_hides : nullptr);
    for (int id : g_named) name_tag(g.players[id]);
    matrix_identity(matrix_model);
    matrix_apply_modelview();
}

// Read at the start of frame_players_draw, so a change takes effect with the next pass.
void players_batch(bool on) {
    g_batch_on = on;
}

void players_leave_out_hidden(bool on) {
    g_hide_on = on;
}

// Counts bodies that passed the distance and frustum tests; the local player is not among them.
int players_drawn_last_frame() {
    return g_drawn;
}

// Counts parts, not players, so one body can add several.
int players_parts_hidden_last_frame() {
    return g_parts_hidden;
}
