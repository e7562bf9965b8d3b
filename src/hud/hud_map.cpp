// The big map (toggled with the map key) and the minimap round the camera: the map's
// overview texture, tracers, the objectives of the mode, the visible players and the
// camera itself.
#include "config/keys.h"
#include "game/camera.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "hud/hud_draw.h"
#include "hud/hud_parts.h"
#include "hud/hud_seams.h"
#include "hud/hud_view.h"
#include "net/protocol.h"
#include "window/input.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float QUARTER_TURN = 1.57075f;
constexpr float HALF_TURN = 3.1415f;

// Where the big map or the minimap draws a horizontal map position (game x, z).
struct MapPlace {
    bool mini = false;
    float left = 0, top = 0; // pixel of map position (x0, z0)
    float x0 = 0, z0 = 0;    // the minimap's window origin; 0 on the big map
    // Pixels per map unit, used for both axes.
    float sy = 1;

    // False when the position is not shown: outside the minimap's window (unless clamped
    // onto its edge, as distant objectives are) or not a number.
    bool place(float x, float z, bool clamp, float* px, float* py) const {
        float dx = x - x0, dz = z - z0;
        // Tested before clamping, which would otherwise pull an infinite position onto the edge as
        // if it were real.
        if (!std::isfinite(dx) || !std::isfinite(dz)) return false;
        // With x0 at 100, an objective at x 400 has dx 300, which becomes 128, the right edge.
        // Without `clamp` the same position is hidden.
        if (mini && clamp) {
            dx = std::clamp(dx, 0.0f, 128.0f);
            dz = std::clamp(dz, 0.0f, 128.0f);
        } else if (mini && !(dx > 0 && dx < 128 && dz > 0 && dz < 128)) {
            return false;
        }
        *px = left + dx * sy;
        *py = top - dz * sy;
        return std::isfinite(*px) && std::isfinite(*py);
    }
};

// Each channel times 0.94, truncated.
uint32_t dimmed(uint32_t c) {
    // Works byte by byte, so channel order does not matter: 255 becomes 239. Bits above the low 24
    // are dropped.
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) out |= uint32_t(float(c >> s & 255) * 0.94f) << s;
    return out;
}

// Passed through the callback's untyped `user` pointer. It points at the caller's local MapPlace,
// so it must not be kept after the drawing call.
struct TracerDraw {
    const MapPlace* map;
    float size;
};

// Callback for hud_seams.tracers, drawing in whatever colour is current. The angle negates atan2
// because z grows down the screen: a direction of (0, -1) gives about 0 and leaves the image
// unturned, while (1, 0) turns it a quarter clockwise.
void tracer(float x, float z, float dx, float dz, void* user) {
    const TracerDraw& d = *static_cast<const TracerDraw*>(user);
    float px, py;
    if (!d.map->place(x, z, false, &px, &py)) return;
    hud_image_rotated(textures.tracer, px, py, d.size, d.size, -QUARTER_TURN - std::atan2(dz, dx));
}

// Draws the mode's markers centred on their positions, with at[0] as the map's x and at[1] as its
// z. `clamp` keeps distant ones on the minimap's edge.
void objectives(const MapPlace& map, float size, bool clamp) {
    const MatchState& g = game.match;
    float px, py;
    if (g.game_mode == MODE_CTF) {
        for (int t = 0; t < 2; t++) {
            if (g.intel_flags >> t & 1) continue; // carried: its carrier shows where it is
            const float* at = g.intel[t].pos;
            if (!map.place(at[0], at[1], clamp, &px, &py)) continue;
            hud_colour_packed(game_team_color(t));
            hud_image_rotated(textures.intel, px, py, size, size, 0);
        }
        for (int t = 0; t < 2; t++) {
            const float* at = g.bases[t];
            // A base with neither coordinate above zero counts as not placed and is skipped.
            if (!(at[0] > 0 || at[1] > 0)) continue;
            if (!map.place(at[0], at[1], clamp, &px, &py)) continue;
            hud_colour_packed(dimmed(game_team_color(t)));
            // hud_fill takes a top-left corner and hud_image_rotated a centre, hence the half-size
            // shift here. White is then set so that the icon does not take the team's colour.
            hud_fill(px - size / 2, py + size / 2, size, size);
            hud_colour(1, 1, 1);
            hud_image_rotated(textures.medical, px, py, size, size, 0);
        }
    } else if (g.game_mode == MODE_TC) {
        // Capped at the array's size, so a larger count cannot index past it.
        int count = std::min<int>(g.territory_count, GAME_TERRITORIES);
        for (int i = 0; i < count; i++) {
            const float* at = g.territories[i].pos;
            if (!map.place(at[0], at[1], clamp, &px, &py)) continue;
            hud_colour_packed(dimmed(game_team_color(g.territories[i].team)));
            hud_image_rotated(textures.command, px, py, size, size, 0);
        }
    }
}

// Shows living players of the local player's team, or of both teams when the camera flies free.
// The local slot is left out because the camera marker is drawn separately.
void others(const MapPlace& map, float size) {
    const int own = hud_local_player().team;
    bool any_team = camera.mode == CAM_FREE_FLY;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = game.players[id];
        if (is_local_slot(game, id) || !p.connected || !p.alive || !team_is_playing(p.team))
            continue;
        if (!any_team && p.team != own) continue;
        float px, py;
        if (!map.place(p.pos.x, p.pos.z, false, &px, &py)) continue;
        hud_colour_packed(game_team_color(p.team));
        hud_image_rotated(textures.player, px, py, size, size,
                          -std::atan2(p.orientation.z, p.orientation.x) - QUARTER_TURN);
    }
}

void camera_marker(const MapPlace& map, float size, bool clamp) {
    float px, py;
    if (!map.place(camera.pos.x, camera.pos.z, clamp, &px, &py)) return;
    hud_colour(0, 1, 1);
    hud_image_rotated(textures.player, px, py, size, size, camera.yaw + HALF_TURN);
}

// The map is 512 units across at sy pixels each, centred horizontally: a window 800 wide with sy 1
// puts its left edge at 143.5. x0 and z0 stay 0, so positions need no offset.
void big_map(const HudFrame& f) {
    float sy = f.sy;
    MapPlace map;
    map.left = (f.w - 513 * sy) / 2;
    map.top = 556.5f * sy;
    map.sy = sy;
    hud_colour(1, 1, 1);
    // Without a loaded overview the grid labels and markers are still drawn.
    if (textures.minimap.id) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textures.minimap.id);
        texture_draw_rect(map.left, map.top, 512 * sy, 512 * sy);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    font_select(FONT_TERMINAL);
    // Labels the eight 64-unit squares along each side; column C is centred at 32 + 128 = 160
    // units.
    for (int k = 0; k < 8; k++) {
        char letter[2] = {char('A' + k), 0}, digit[2] = {char('1' + k), 0};
        hud_text_centred(letter, map.left + (32 + 64 * k) * sy, map.top + 8 * sy, 8 * sy);
        hud_text_centred(digit, map.left - 8 * sy, map.top - (28 + 64 * k) * sy, 8 * sy);
    }
    // The font selection is shared state that also affects text widths, so it must not stay on the
    // terminal font.
    font_select(FONT_FIXEDSYS);
    TracerDraw t{&map, 15 * sy};
    hud_colour(1, 1, 1);
    hud_seams.tracers(tracer, &t);
    objectives(map, 12 * sy, false);
    others(map, 12 * sy);
    // Drawn last, so the camera lies on top of the other markers.
    camera_marker(map, 12 * sy, false);
}

// The map square (column letter, row digit) of a coordinate, inside the map.
int square_of(float v) {
    // Converting NaN or infinity to int is undefined, so those give square 0. Otherwise 130 gives
    // 2 (letter C), and 600 is held to 7 (letter H).
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(std::floor(v / 64), 0.0f, 7.0f));
}

// Shows a window of 128 by 128 map units with the camera in the middle, so the map slides beneath
// a fixed marker.
void mini_map(const HudFrame& f) {
    float sy = f.sy;
    MapPlace map;
    map.mini = true;
    map.x0 = camera.pos.x - 64;
    map.z0 = camera.pos.z - 64;
    map.left = f.w - 143 * sy;
    map.top = 585 * sy;
    map.sy = sy;

    const int own = hud_local_player().team;
    char label[3] = {char('A' + square_of(camera.pos.x)), char('1' + square_of(camera.pos.z)), 0};
    hud_colour_packed(game_team_color(own)); // black for spectators
    hud_text_centred(label, f.w - 79 * sy, 456 * sy, 20 * sy);

    hud_colour(0, 0, 0);
    // One pixel (times sy) larger than the map on each side, which leaves a black border and a
    // black ground where no map is drawn.
    hud_fill(f.w - 144 * sy, 586 * sy, 130 * sy, 130 * sy);
    hud_colour(1, 1, 1);
    // Texture coordinates are fractions of the 512-unit map, and the window spans 128 / 512 = 0.25
    // of it. A camera at x 256 has x0 192 and starts at 0.375. Near the map's edge x0 or z0 can be
    // negative.
    if (textures.minimap.id && std::isfinite(map.x0) && std::isfinite(map.z0))
        texture_draw_region(&textures.minimap, map.left, map.top, 128 * sy, 128 * sy, map.x0 / 512,
                            map.z0 / 512, 0.25f, 0.25f);
    TracerDraw t{&map, 15 * sy};
    hud_seams.tracers(tracer, &t);
    // Objectives are clamped to the edge to show their direction, whereas players and tracers
    // outside the window are dropped.
    objectives(map, 12 * sy, true);
    others(map, 12 * sy);
    // The camera is the window's centre.
    hud_colour(0, 1, 1);
    hud_image_rotated(textures.player, map.left + 64 * sy, map.top - 64 * sy, 12 * sy, 12 * sy,
                      camera.yaw + HALF_TURN);
}

} // namespace

// Draws one map or the other, never both. White is restored at the end so that the marker's cyan
// does not tint what is drawn next.
void hud_map_draw(const HudFrame& f, const HudView&) {
    if (window_key_down[WINDOW_KEY_MAP])
        big_map(f);
    else
        mini_map(f);
    hud_colour(1, 1, 1);
}
