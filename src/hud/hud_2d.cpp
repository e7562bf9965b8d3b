// The in-game 2D pass, in the order its layers overlap.
#include "config/keys.h"
#include "config/settings.h"
#include "core/clock.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/player_pose.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "hud/chat.h"
#include "hud/demo_screen.h"
#include "hud/hud_draw.h"
#include "hud/hud_parts.h"
#include "hud/hud_seams.h"
#include "hud/ingame_hud.h"
#include "hud/messages.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "rules/coords.h"
#include "rules/weapons.h"
#include "session/game_state.h"
#include "session/map_transfer.h"
#include "session/network.h"
#include "window/input.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float CHAT_SECONDS = 10;
constexpr int CHAT_SHOWN = 6;

// The last countdown value shown, so each second beeps once.
int g_countdown_shown = -1;

void white() {
    hud_colour(1, 1, 1);
}

// ---- Network graph ----------------------------------------------------------------------

void network_graph(const HudFrame& f) {
    float sx = f.sx, sy = f.sy;
    // A one-pixel frame round the graph's square: the outer square less the inner one.
    float ix = 8 * sx, iy = 380 * sy, is = 160 * sy;
    float ox = 7 * sx, oy = 381 * sy, os = 162 * sy;
    if (map_transfer.loading)
        white();
    else
        hud_colour(0, 0, 0);
    hud_fill(ox, oy, os, oy - iy);                    // top
    hud_fill(ox, iy - is, os, (iy - is) - (oy - os)); // bottom
    hud_fill(ox, iy, ix - ox, is);                    // left
    hud_fill(ix + is, iy, (ox + os) - (ix + is), is); // right

    font_select(FONT_TERMINAL);
    const NetStats* s = net_session.stats;
    uint32_t peak = 0;
    for (int i = 0; i < NET_STATS_SECONDS; i++)
        peak = std::max(peak, s[i].outgoing + s[i].incoming);
    for (int i = 0; i < NET_STATS_SECONDS; i++) {
        const NetStats& r = s[NET_STATS_SECONDS - 1 - i]; // oldest at the left
        float x = 8 * sx + 4 * i * sy, w = 4 * sy, base = 220 * sy;
        // Without any traffic there is nothing to scale the bars by.
        if (peak > 0) {
            float total = float(r.outgoing + r.incoming) / float(peak) * 160 * sy;
            hud_colour(0, 0, 1);
            hud_fill(x, base + total, w, total);
            float in = float(r.incoming) / float(peak) * 160 * sy;
            hud_colour(0, 1, 0);
            hud_fill(x, base + in, w, in);
        }
        float ping = std::min(float(r.ping) / 25.0f, 160.0f) * sy;
        hud_colour(1, 0, 0);
        hud_fill(x, base + ping, w, ping);
        if (i == 0) {
            char text[64];
            snprintf(text, sizeof text, "out: %u b/s", s[1].outgoing);
            hud_colour(0, 0, 1);
            hud_text(text, 8 * sx + 80 * sy, 212 * sy, 8 * sy);
            snprintf(text, sizeof text, "in: %u b/s", s[1].incoming);
            hud_colour(0, 1, 0);
            hud_text(text, 8 * sx, 212 * sy, 8 * sy);
            snprintf(text, sizeof text, "ping: %u", s[1].ping);
            hud_colour(1, 0, 0);
            hud_text(text, 8 * sx, 202 * sy, 8 * sy);
        }
    }
    font_select(FONT_FIXEDSYS);
    white();
}

// ---- Map loading ------------------------------------------------------------------------

void loading_screen(const HudFrame& f) {
    float sy = f.sy;
    white();
    float h = 0.7f * f.h, w = h * 4 / 3;
    hud_image(textures.splash, (f.w - w) / 2, 560 * sy, w, h);

    float p = hud_loading_progress(double(map_transfer.size), double(map_transfer.total));
    float left = (f.w - 440 * sy) / 2;
    hud_colour(68 / 255.f, 68 / 255.f, 68 / 255.f);
    hud_fill(left + p * 440 * sy, f.h / 4, (1 - p) * 440 * sy, 20 * sy);
    hud_colour(1, 1, 50 / 255.f);
    hud_fill(left, f.h / 4, p * 440 * sy, 20 * sy);

    char text[64];
    snprintf(text, sizeof text, "Loading Map %lluKB/%lluKB",
             static_cast<unsigned long long>(map_transfer.size / 1024),
             static_cast<unsigned long long>(map_transfer.total / 1024));
    hud_colour(69 / 255.f, 69 / 255.f, 69 / 255.f);
    hud_text_centred(text, f.w / 2, 130 * sy, 27 * sy);

    font_select(FONT_TERMINAL);
    hud_colour(1, 1, 0);
    char credit[96];
    snprintf(credit, sizeof credit, "Cubewright by its developers - %s", settings.website);
    hud_text(credit, 0, 8 * sy, 8 * sy);
    font_select(FONT_FIXEDSYS);
    white();
}

// ---- Menus --------------------------------------------------------------------------

void selection_menus(const HudFrame& f) {
    float size = 18 * f.sy, y = 61 * f.sy;
    char text[64];
    if (hud_selection.menu == SELECTION_TEAM) {
        hud_colour(1, 0, 0);
        snprintf(text, sizeof text, "Press 1 to join %s", game_state.team_names[0]);
        hud_text_centred(text, f.w / 4, y, size);
        snprintf(text, sizeof text, "Press 2 to join %s", game_state.team_names[1]);
        hud_text_centred(text, 3 * f.w / 4, y, size);
        hud_text_centred("Press 3 to spectate", f.w / 2, y, size);
        white();
    } else if (hud_selection.menu == SELECTION_WEAPON) {
        hud_colour(1, 0, 0);
        hud_text_centred("Press 1 to select", f.w / 4, y, size);
        hud_text_centred("Press 2 to select", f.w / 2, y, size);
        hud_text_centred("Press 3 to select", 3 * f.w / 4, y, size);
        white();
    }
}

// ---- Spectating ---------------------------------------------------------------------

void countdown(const HudFrame& f) {
    float since = f.now - local_player.death_time;
    float respawn = local_player.respawn_time;
    if (!(since <= respawn) || !std::isfinite(since)) return;
    int n = int(respawn - std::floor(since));
    char text[32];
    snprintf(text, sizeof text, "INSERT COIN:%i", n);
    hud_colour(1, 0, 0);
    hud_text_centred(text, f.w / 2, (camera.follow_eyes ? 106 : 53) * f.sy, 53 * f.sy);
    if (n != g_countdown_shown && n < 4)
        hud_seams.sound_local(n == 1 ? "wav/beep1.wav" : "wav/beep2.wav");
    g_countdown_shown = n;
    white();
}

void spectator_hints(const HudFrame& f, int viewed, int local) {
    if (viewed != local) {
        const Player& p = players[viewed];
        font_select(FONT_TERMINAL);
        hud_colour_packed(hud_team_colour_or_white(p.team));
        hud_text_centred(p.name, f.w / 2, f.h / 4, 8 * f.sy);
    }
    font_select(FONT_FIXEDSYS);
    hud_colour(1, 1, 0);
    hud_text_centred("Click to switch players", f.w / 2, f.h, 18 * f.sy);
    countdown(f);
    white();
}

// ---- Crosshair, scope, damage ---------------------------------------------------------

const Texture* scope_image(int weapon) {
    return texture_scope(weapon);
}

void scope_or_crosshair(const HudFrame& f, const HudView& v) {
    const Texture* scope = scope_image(v.weapon);
    const WeaponSpec* spec = weapon_spec(v.weapon);
    if (v.aiming && scope && hud_texture_ok(*scope) && spec) {
        float t = float(f.now - v.last_shot), d = spec->delay;
        float k = std::max(1 + 0.25f * (1 - t / d), 1.0f);
        if (!std::isfinite(k)) k = 1;
        float tw = float(scope->width), th = float(scope->height);
        float h = f.h * k, w = f.h * (tw / th) * k;
        float top = f.h * (k / 2 + 0.5f);
        white();
        hud_image(*scope, (f.w - w) / 2, top, w, h);
        // The image's edge columns stretched over the rest of the screen.
        float side = (f.w - w) / 2;
        if (side > 0) {
            texture_draw_region(scope, 0, top, side, h, 0, 0, 1 / tw, 1);
            texture_draw_region(scope, (f.w + w) / 2, top, side, h, (tw - 1) / tw, 0, 1 / tw, 1);
        }
        return;
    }
    white();
    hud_image(textures.target, (f.w - 16) / 2, (f.h + 16) / 2, 16, 16);
}

void damage_indicator(const HudFrame& f, const HudView& v) {
    if (!v.self || !(f.now - game_state.damage_time <= 0.5f) || game_state.damage_time <= 0) return;
    const Player& me = players[v.local];
    float src_x = game_state.damage_source[0], src_z = game_state.damage_source[1];
    float angle = std::atan2(me.orientation.z, me.orientation.x) -
                  std::atan2(camera.pos.z - src_z, camera.pos.x - src_x) + 3.1415f;
    if (!std::isfinite(angle)) return;
    white();
    hud_image_rotated(textures.indicator, f.w / 2, f.h / 2, 200, 200, angle);
}

// ---- Health, ammunition, palette -------------------------------------------------------

void health_and_ammo(const HudFrame& f, const HudView& v) {
    float sy = f.sy;
    char text[32];
    snprintf(text, sizeof text, "%i", v.health);
    if (v.health_low)
        hud_colour(1, 0, 0);
    else
        white();
    hud_text_right(text, f.w / 2, 53 * sy, 53 * sy);
    hud_image(textures.health, f.w / 2, 44 * sy, 32 * sy, 32 * sy);

    float o = 0;
    const Texture* icon = nullptr;
    hud_colour(1, 1, 0);
    switch (v.tool) {
    case TOOL_GUN:
        snprintf(text, sizeof text, "%i-%i", v.magazine, v.reserve);
        if (v.magazine <= 0) hud_colour(1, 0, 0);
        icon = texture_ammo(v.weapon);
        break;
    case TOOL_GRENADE:
        snprintf(text, sizeof text, "%i", v.grenades);
        icon = &textures.grenade;
        break;
    default:
        snprintf(text, sizeof text, "%i", v.blocks);
        icon = &textures.block;
        if (v.tool == TOOL_BLOCK) o = 64 * sy;
        break;
    }
    if (icon) hud_image(*icon, f.w - 44 * sy - o, 44 * sy, 32 * sy, 32 * sy);
    hud_text(text, f.w - hud_text_width(text, 53 * sy) - 44 * sy - o, 53 * sy, 53 * sy);
    white();
}

void palette(const HudFrame& f, const HudView& v) {
    float sy = f.sy;
    uint32_t own =
        v.block_colour[0] | uint32_t(v.block_colour[1]) << 8 | uint32_t(v.block_colour[2]) << 16;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            if ((palette_colour(c, r) & 0xFFFFFF) != own) continue;
            bool light = int(std::floor(f.now * 4)) % 2 != 0;
            if (light)
                white();
            else
                hud_colour(0, 0, 0);
            hud_fill(f.w + (8 * c - 65) * sy, (65 - 8 * r) * sy, 8 * sy, 8 * sy);
            r = c = 8;
        }
    white();
    hud_image(textures.colour_palette, f.w - 64 * sy, 64 * sy, 64 * sy, 64 * sy);
}

// ---- The overview camera's splash and controls -----------------------------------------

void controls_sheet(const HudFrame& f) {
    float sy = f.sy;
    white();
    hud_image(textures.splash, (f.w - 240 * sy) / 2, 599 * sy, 240 * sy, 180 * sy);
    hud_colour(1, 1, 0);
    hud_text_centred("CONTROLS", f.w / 2, 420 * sy, 27 * sy);
    static constexpr const char* ROWS[18][2] = {
        {"Movement", "W S A D"},
        {"Fire", "L. Mouse"},
        {"Gunsight", "R. Mouse"},
        {"Weapons", "1-4/Wheel"},
        {"Reload", "R"},
        {"Jump", "Space"},
        {"Crouch", "CTRL"},
        {"Sneak", "V"},
        {"Sprint", "SHIFT"},
        {"View Score", "TAB"},
        {"Map", "M"},
        {"Change Team", ","},
        {"Change Weapon", "."},
        {"Global Chat", "T"},
        {"Team Chat", "Y"},
        {"Color Select", "Arrow Keys"},
        {"Grab Color", "E"},
        {"Quit", "ESC"},
    };
    float size = 18 * sy, gap = hud_text_width(" ", size);
    for (int i = 0; i < 18; i++) {
        float y = (393 - 18 * i) * sy;
        hud_text_right(ROWS[i][0], f.w / 2, y, size);
        hud_text(ROWS[i][1], f.w / 2 + gap, y, size);
    }
    white();
}

// ---- Chat and kill feed -----------------------------------------------------------------

bool line_visible(const ChatLine& l, double now) {
    return l.text[0] && now - l.time < CHAT_SECONDS;
}

void chat_and_feed(const HudFrame& f) {
    float sy = f.sy, base = 0.15f * f.h, size = 8 * sy;
    font_select(FONT_TERMINAL);
    bool input = chat_mode != CHAT_CLOSED;
    auto chat_visible = [&](int i) {
        return input ? chat_lines[i].text[0] != 0 : line_visible(chat_lines[i], f.now);
    };

    if (settings.chat_shadow) {
        int k = 0;
        float width = input ? f.w / 2 : 0;
        for (int i = 1; i <= CHAT_SHOWN; i++) {
            if (!chat_visible(i)) continue;
            k = i;
            width = std::max(width, hud_text_width(chat_lines[i].text, size));
        }
        if (input) k += 2;
        if (k > 0) {
            hud_colour(0, 0, 0, 0.5f);
            hud_fill(3 * sy, base + (input ? 26 : 6) * sy, width + 16 * sy, 10 * sy * k + 6 * sy);
        }
    }
    if (input) {
        white();
        hud_text(chat_mode == CHAT_TEAM ? "Team:" : "Global:", 11 * sy, base + 20 * sy, size);
        // The line may hold 255 characters already: the cursor goes into a copy.
        char shown[CHAT_LINE_SIZE + 1];
        size_t n = strnlen(chat_lines[0].text, CHAT_LINE_SIZE - 1);
        memcpy(shown, chat_lines[0].text, n);
        shown[n] = '_';
        shown[n + 1] = 0;
        hud_text(shown, 11 * sy, base + 10 * sy, size);
    }
    for (int i = 1; i <= CHAT_SHOWN; i++) {
        if (!chat_visible(i)) continue;
        hud_colour_packed(chat_lines[i].colour);
        hud_text(chat_lines[i].text, 11 * sy, base - 10 * sy * (i - 1), size);
    }
    for (int i = 1; i <= CHAT_SHOWN; i++) {
        if (!line_visible(killfeed_lines[i], f.now)) continue;
        hud_colour_packed(killfeed_lines[i].colour);
        hud_text(killfeed_lines[i].text, 11 * sy, f.h - 22 * sy - 10 * sy * (i - 1), size);
    }
    font_select(FONT_FIXEDSYS);
    white();
}

// ---- Territory capture ------------------------------------------------------------------

void capture_bar(const HudFrame& f, const HudView& v) {
    const GameState& g = game_state;
    if (g.game_mode != MODE_TC) return;
    const CaptureProgress& c = g.progress;
    int count = std::min<int>(g.territory_count, GAME_TERRITORIES);
    if (c.territory >= count) return;
    const TerritoryPlace& t = g.territories[c.territory];
    if (c.team == t.team) return;
    glm::vec3 at = wire_position_to_client({t.pos[0], t.pos[1], t.pos[2]});
    glm::vec3 d = players[v.local].pos - at;
    if (!(glm::dot(d, d) < 400)) return;
    float p = std::max(float(f.now - c.time) * c.rate * 0.05f + c.progress, 0.0f);
    if (!(p < 1)) return;
    float sy = f.sy, left = (f.w - 440 * sy) / 2;
    hud_colour_packed(game_team_color(t.team));
    hud_image(textures.white, left + p * 440 * sy, f.h / 4, (1 - p) * 440 * sy, 20 * sy);
    hud_colour_packed(game_team_color(c.team));
    hud_image(textures.white, left, f.h / 4, p * 440 * sy, 20 * sy);
    white();
}

// ---- Names, prompts, messages -----------------------------------------------------------

void crosshair_name(const HudFrame& f, const HudView& v) {
    const CrosshairTarget& t = crosshair_target;
    if (t.part < 0 || t.player < 0 || t.player >= PLAYERS_MAX) return;
    const Player& aimed = players[t.player];
    int own = players[v.local].team;
    if (team_is_playing(own) && own != aimed.team) return;
    static constexpr const char* PARTS[4] = {"torso", "head", "arms", "legs"};
    char text[64];
    snprintf(text, sizeof text, "%s's %s", aimed.name, PARTS[t.part & 3]);
    font_select(FONT_TERMINAL);
    hud_colour_packed(hud_team_colour_or_white(aimed.team));
    hud_text_centred(text, f.w / 2, 0.2f * f.h, 8 * f.sy);
    font_select(FONT_FIXEDSYS);
    white();
}

void exit_prompt(const HudFrame& f) {
    if (!hud_selection.exit_prompt) return;
    hud_colour(1, 0, 0);
    hud_text_centred("EXIT GAME? Y/N", f.w / 2, f.h / 2 + 53 * f.sy, 53 * f.sy);
    int seconds = std::max(0, int(f.now));
    char text[48];
    snprintf(text, sizeof text, "Playing for %im%is", seconds / 60, seconds % 60);
    hud_text_right(text, f.w, f.h, 27 * f.sy);
    white();
}

void centred_message(const HudFrame& f) {
    if (!center_message_showing(f.now)) return;
    hud_colour_packed(center_message.colour);
    hud_text_centred(center_message.text, f.w / 2, f.h / 2, 53 * f.sy);
    white();
}

void frame_counter(const HudFrame& f) {
    if (!settings.show_fps) return;
    font_select(FONT_FIXEDSYS);
    white();
    char text[32];
    snprintf(text, sizeof text, "%ims", hud_ping());
    hud_text(text, 11 * f.sy, 0.33f * f.h, 20 * f.sy);
    snprintf(text, sizeof text, "%i", hud_seams.fps());
    hud_text(text, 11 * f.sy, 0.33f * f.h - 20 * f.sy, 20 * f.sy);
}

// Steps 9 to 12 for the slot seen through.
void own_view(const HudFrame& f, const HudView& v) {
    scope_or_crosshair(f, v);
    damage_indicator(f, v);
    if (v.local_on_team) health_and_ammo(f, v);
    if (v.tool == TOOL_BLOCK) palette(f, v);
}

void hud_pass(const HudFrame& f) {
    int local = local_player.id & 0xFF;
    const Player& me = players[local];
    screen_ingame.first_person =
        team_is_playing(me.team) &&
        (hud_selection.menu == SELECTION_NONE || camera.mode != CAM_FIRST_PERSON);

    font_select(FONT_FIXEDSYS);
    white();
    if (window_key_down[WINDOW_KEY_NETWORKSTATS]) network_graph(f);
    if (map_transfer.loading) {
        loading_screen(f);
        frame_counter(f);
        return;
    }
    if (window_key_down[WINDOW_KEY_HIDEHUD]) return;

    selection_menus(f);
    if (window_key_down[WINDOW_KEY_TAB] || camera.mode == CAM_OVERVIEW) hud_scoreboard_draw(f);

    HudView view = hud_view_of(local);
    switch (camera.mode) {
    case CAM_FIRST_PERSON:
        own_view(f, view);
        chat_and_feed(f);
        break;
    case CAM_OVERVIEW:
        controls_sheet(f);
        break;
    case CAM_KILLED:
        chat_and_feed(f);
        break;
    case CAM_FREE_FLY:
    case CAM_THIRD_PERSON:
        if (camera.mode == CAM_FREE_FLY && !camera.follow_eyes) {
            chat_and_feed(f);
            break;
        }
        view = hud_view_of(camera.follow_id);
        spectator_hints(f, view.viewed, local);
        own_view(f, view);
        chat_and_feed(f);
        break;
    }
    font_select(FONT_FIXEDSYS);
    white();
    capture_bar(f, view);
    if (camera.mode != CAM_OVERVIEW) hud_map_draw(f, view);
    crosshair_name(f, view);
    exit_prompt(f);
    centred_message(f);
    frame_counter(f);
    hud_demo_overlay(f);
}

} // namespace

float hud_loading_progress(double received, double total) {
    if (!(total >= 1) || !std::isfinite(received)) return 0;
    return float(std::clamp(received / total, 0.0, 1.0));
}

uint32_t hud_team_colour_or_white(int team) {
    return team_is_playing(team) ? game_team_color(team) : 0xFFFFFF;
}

void hud_ingame_render_2d(UiContext*, float sx, float sy) {
    HudFrame f{800 * sx, 600 * sy, sx, sy, clock_now()};
    hud_text_frame_begin(f.h);
    hud_pass(f);
    font_select(FONT_FIXEDSYS);
    white();
    hud_text_frame_end();
}
