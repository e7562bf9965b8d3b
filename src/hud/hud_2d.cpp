// The in-game 2D pass, in the order its layers overlap.
#include "config/keys.h"
#include "config/settings.h"
#include "core/clock.h"
#include "game/camera.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/player_pose.h"
#include "game/state.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "hud/chat.h"
#include "hud/demo_screen.h"
#include "hud/hud_draw.h"
#include "hud/hud_parts.h"
#include "hud/hud_seams.h"
#include "hud/ingame_hud.h"
#include "hud/menu_layout.h"
#include "hud/menus.h"
#include "hud/messages.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "rules/coords.h"
#include "rules/weapons.h"
#include "session/connection.h"
#include "session/network.h"
#include "window/input.h"

#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float CHAT_SECONDS = 10;
constexpr int CHAT_SHOWN = 6;
// The HUD's small text (its menus' and names' 18 at 800 × 600); the terminal font draws
// half again as high as its size, so the chat and the kill feed take two thirds of it.
constexpr float SMALL = 18;
// 18 / 1.5 = 12, which the terminal font draws about 18 high.
constexpr float SMALL_TERMINAL = SMALL / 1.5f;
constexpr float LINE_STEP = 20; // chat and kill-feed lines
// Hit marks at the crosshair: a hit for a quarter of a second, a kill longer and larger.
constexpr double HIT_MARK_SECONDS = 0.25;
constexpr double KILL_MARK_SECONDS = 0.6;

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
    // One unit larger on each side than the inner square: at scale 1 the inner one spans 8 to 168
    // across and the outer 7 to 169. Heights count up from the window's bottom, and hud_fill takes
    // the top edge.
    float ox = 7 * sx, oy = 381 * sy, os = 162 * sy;
    if (connection.transfer.loading)
        white();
    else
        hud_colour(0, 0, 0);
    hud_fill(ox, oy, os, oy - iy);                    // top
    hud_fill(ox, iy - is, os, (iy - is) - (oy - os)); // bottom
    hud_fill(ox, iy, ix - ox, is);                    // left
    hud_fill(ix + is, iy, (ox + os) - (ix + is), is); // right

    const NetStats* s = connection.session.stats;
    // The scale is the busiest second's total in both directions, so that second's bar fills the
    // graph's 160 units.
    uint32_t peak = 0;
    for (int i = 0; i < NET_STATS_SECONDS; i++)
        peak = std::max(peak, s[i].outgoing + s[i].incoming);
    for (int i = 0; i < NET_STATS_SECONDS; i++) {
        const NetStats& r = s[NET_STATS_SECONDS - 1 - i]; // oldest at the left
        // A gap between the seconds, so steady traffic reads as bars, not as one block.
        float x = 8 * sx + 4 * i * sy, w = 3 * sy, base = 220 * sy;
        // Without any traffic there is nothing to scale the bars by.
        if (peak > 0) {
            // Blue is drawn at the height of the total and green over it at the height of the
            // incoming part, so the blue left in sight is the outgoing share. With a peak of 1000,
            // 600 in and 200 out give a total of 128 units, 96 of them green.
            float total = float(r.outgoing + r.incoming) / float(peak) * 160 * sy;
            hud_colour(0, 0, 1);
            hud_fill(x, base + total, w, total);
            float in = float(r.incoming) / float(peak) * 160 * sy;
            hud_colour(0, 1, 0);
            hud_fill(x, base + in, w, in);
        }
        // A fixed scale, unlike the traffic: a ping of 500 stands 20 units high, and 4000 or more
        // reaches the top at 160. Drawn last, it covers the lower part of the traffic bars.
        float ping = std::min(float(r.ping) / 25.0f, 160.0f) * sy;
        hud_colour(1, 0, 0);
        hud_fill(x, base + ping, w, ping);
    }
    // The figures stand over the graph, where nothing else is (the frame counter is
    // under it).
    font_select(FONT_TERMINAL);
    float size = SMALL_TERMINAL * sy, top = oy + 4 * sy + 2 * hud_text_height(size);
    char text[64];
    // The figures come from entry 1, while the graph's rightmost bar is entry 0.
    snprintf(text, sizeof text, "in: %u b/s", s[1].incoming);
    hud_colour(0, 1, 0);
    hud_text_shadowed(text, 8 * sx, top, size);
    // The outgoing figure starts where the incoming one ends, so its place shifts with the number
    // of digits.
    float after = 8 * sx + hud_text_width(text, size) + 8 * sy;
    snprintf(text, sizeof text, "out: %u b/s", s[1].outgoing);
    hud_colour(0.3f, 0.5f, 1);
    hud_text_shadowed(text, after, top, size);
    snprintf(text, sizeof text, "ping: %u", s[1].ping);
    hud_colour(1, 0, 0);
    hud_text_shadowed(text, 8 * sx, top - hud_text_height(size), size);
    font_select(FONT_FIXEDSYS);
    white();
}

// ---- Map loading ------------------------------------------------------------------------

void loading_screen(const HudFrame& f) {
    float sy = f.sy;
    white();
    float h = 0.7f * f.h, w = h * 4 / 3;
    hud_image(textures.splash, (f.w - w) / 2, 560 * sy, w, h);

    // The share received, already held between 0 and 1, so neither part of the bar gets a negative
    // width.
    float p =
        hud_loading_progress(double(connection.transfer.size), double(connection.transfer.total));
    float left = (f.w - 440 * sy) / 2;
    hud_colour(68 / 255.f, 68 / 255.f, 68 / 255.f);
    // Grey covers what is still to come and yellow what has arrived: at p = 0.25 the yellow part
    // is 110 units wide and the grey one 330, starting where the yellow ends.
    hud_fill(left + p * 440 * sy, f.h / 4, (1 - p) * 440 * sy, 20 * sy);
    hud_colour(1, 1, 50 / 255.f);
    hud_fill(left, f.h / 4, p * 440 * sy, 20 * sy);

    char text[64];
    // Whole kilobytes, rounded down: 1536 bytes show as 1KB. The casts match the arguments to %llu
    // whatever the fields' own type is.
    snprintf(text, sizeof text, "Loading Map %lluKB/%lluKB",
             static_cast<unsigned long long>(connection.transfer.size / 1024),
             static_cast<unsigned long long>(connection.transfer.total / 1024));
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

// Backed text in the menu's band: centred on x with its top at y (window pixels from the
// top-left).
void band_text(const MenuLayout& l, const HudFrame& f, const char* text, float x, float top) {
    // The layout counts down from the top, the drawing up from the bottom: in a window 600 high, a
    // top of 100 with a pad of 6 gives y = 494.
    float y = f.h - top - l.pad;
    float left = x - hud_text_width(text, l.text) / 2;
    // The backing goes first, or it would cover the text.
    hud_text_backing(text, left, y, l.text, l.pad);
    hud_text(text, left, y, l.text);
}

// The choices' lines under their models: the team menu's keys and teams, the weapon
// menu's guns by name over their keys.
void choice_labels(const HudFrame& f, const MenuLayout& l) {
    char text[64];
    if (hud_selection.menu == SELECTION_TEAM) {
        // Labels 0 and 1 are the two teams, shown with keys 1 and 2; label 2 is the spectators',
        // so team_names is read for the first two alone.
        for (int i = 0; i < 3; i++) {
            const MenuRect& r = l.labels[i];
            if (i < 2)
                snprintf(text, sizeof text, "Press %d to join %s", i + 1, game.match.team_names[i]);
            else
                snprintf(text, sizeof text, "Press 3 to spectate");
            hud_colour(1, 0, 0);
            band_text(l, f, text, r.x + r.w / 2, r.y);
        }
    } else if (hud_selection.menu == SELECTION_WEAPON) {
        for (int i = 0; i < 3; i++) {
            const MenuRect& r = l.labels[i];
            white();
            band_text(l, f, weapon_name(i), r.x + r.w / 2, r.y);
            snprintf(text, sizeof text, "Press %d to select", i + 1);
            hud_colour(1, 0, 0);
            // The key line starts halfway down the label's rectangle, under the gun's name.
            band_text(l, f, text, r.x + r.w / 2, r.y + r.h / 2);
        }
    }
    white();
}

// ---- The controls sheet: the player's own keys --------------------------------------

std::string key_of(int action) {
    // An action without a binding shows as "?" and does not leave an empty cell.
    const ConfigKeyPair* b = config_key_binding(action);
    if (!b) return "?";
    char name[32];
    menu_seams.key_name(b->key, name, sizeof name);
    // A name of one character is raised, "w" to "W", while "Space" stays as it is. The cast
    // matters because toupper is undefined for negative char values.
    if (name[0] && !name[1]) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::string keys_of(std::initializer_list<int> actions, const char* joint) {
    std::string out;
    for (int a : actions) {
        if (!out.empty()) out += joint;
        out += key_of(a);
    }
    return out;
}

// The action is a bare pointer and must point to text that outlives the row, as the literals below
// do; the keys are built at run time, so the row owns them.
struct ControlRow {
    const char* action;
    std::string keys;
};

// Built anew on each call from the current bindings, so a rebound key shows without anything being
// told of the change.
std::vector<ControlRow> control_rows() {
    // The four tools on 1 to 4 and the colours on the arrows read as one range.
    std::string tools =
        keys_of({WINDOW_KEY_TOOL1, WINDOW_KEY_TOOL2, WINDOW_KEY_TOOL3, WINDOW_KEY_TOOL4}, " ");
    // The short form replaces the exact default text; with one tool rebound, say "1 2 3 Q", the
    // keys are listed singly.
    if (tools == "1 2 3 4") tools = "1-4";
    std::string colours = keys_of({WINDOW_KEY_CURSOR_UP, WINDOW_KEY_CURSOR_DOWN,
                                   WINDOW_KEY_CURSOR_LEFT, WINDOW_KEY_CURSOR_RIGHT},
                                  " ");
    if (colours == "Up Down Left Right") colours = "Arrow Keys";
    // The order here is the order on the sheet. The mouse entries and the "Y" of the team chat are
    // fixed text and do not follow a binding.
    return {
        {"Movement",
         keys_of({WINDOW_KEY_UP, WINDOW_KEY_DOWN, WINDOW_KEY_LEFT, WINDOW_KEY_RIGHT}, " ")},
        {"Fire", "L. Mouse"},
        {"Gunsight", "R. Mouse"},
        {"Weapons", tools + "/Wheel"},
        {"Reload", key_of(WINDOW_KEY_RELOAD)},
        {"Jump", key_of(WINDOW_KEY_SPACE)},
        {"Crouch", key_of(WINDOW_KEY_CROUCH)},
        {"Sneak", key_of(WINDOW_KEY_SNEAK)},
        {"Sprint", key_of(WINDOW_KEY_SPRINT)},
        {"View Score", key_of(WINDOW_KEY_TAB)},
        {"Map", key_of(WINDOW_KEY_MAP)},
        {"Change Team", key_of(WINDOW_KEY_CHANGETEAM)},
        {"Change Weapon", key_of(WINDOW_KEY_CHANGEWEAPON)},
        {"Global Chat", key_of(WINDOW_KEY_CHAT)},
        {"Team Chat", "Y"},
        {"Color Select", colours},
        {"Grab Color", key_of(WINDOW_KEY_PICK)},
        {"Quit", key_of(WINDOW_KEY_ESCAPE)},
    };
}

void controls_sheet(const HudFrame& f, const MenuLayout& l, const std::vector<ControlRow>& rows) {
    const MenuRect& r = l.controls;
    hud_colour(0, 0, 0, 0.55f);
    hud_fill(r.x, f.h - r.y, r.w, r.h);
    hud_colour(1, 1, 0);
    float top = r.y + l.pad;
    hud_text_centred("CONTROLS", r.x + r.w / 2, f.h - top, l.text);
    top += l.text + 4 * l.k;
    float widest = 0;
    // The widest action sets the line where the two columns meet: actions end at it, keys start a
    // little to its right. All rows are measured before the first is drawn.
    for (const ControlRow& c : rows) widest = std::max(widest, hud_text_width(c.action, l.small));
    float split = r.x + l.pad + widest;
    // No more than MENU_CONTROLS_ROWS rows are drawn, even if the list grows; a longer sheet needs
    // that constant raised too.
    for (size_t i = 0; i < rows.size() && i < size_t(MENU_CONTROLS_ROWS); i++) {
        float y = f.h - top - float(i) * l.row;
        hud_colour(1, 1, 0);
        hud_text_right(rows[i].action, split, y, l.small);
        white();
        hud_text(rows[i].keys.c_str(), split + 10 * l.k, y, l.small);
    }
    white();
}

// Over the map before the join: the logo, both teams, the controls; under them the
// choices of the menu that is open.
void overview(const HudFrame& f, const MenuLayout& l, const std::vector<ControlRow>& rows) {
    white();
    hud_image(textures.splash, l.logo.x, f.h - l.logo.y, l.logo.w, l.logo.h);
    hud_scoreboard_columns(f, l);
    // A layout that gives the sheet no width leaves it out.
    if (l.controls.w > 0) controls_sheet(f, l, rows);
}

// ---- Death and spectating -------------------------------------------------------------

bool counting_down(const HudFrame& f) {
    float since = float(f.now - game.local.death_time);
    float respawn = game.local.respawn_time;
    // The finite test also turns away minus infinity, which the comparison lets through;
    // death_screen converts this time to an int and needs it finite.
    return since <= respawn && std::isfinite(since);
}

// While dead: how the player died, and the respawn countdown under it, high in the middle,
// clear of the crosshair, the counters and the centred message.
void death_screen(const HudFrame& f) {
    if (!counting_down(f)) return;
    const float sy = f.sy;
    // An empty text leaves out the line and its backing; the countdown keeps its place either way.
    std::string how = match_death_text();
    if (!how.empty()) {
        white();
        float size = 27 * sy, y = f.h - 0.22f * f.h;
        float x = f.w / 2 - hud_text_width(how.c_str(), size) / 2;
        hud_text_backing(how.c_str(), x, y, size, 6 * sy);
        hud_text(how.c_str(), x, y, size);
    }
    float since = float(f.now - game.local.death_time);
    // Steps down once per whole second: with a respawn time of 5, 0.4 s after death shows 5 and
    // 3.2 s shows 2.
    int n = int(game.local.respawn_time - std::floor(since));
    char text[32];
    snprintf(text, sizeof text, "INSERT COIN:%i", n);
    hud_colour(1, 0, 0);
    hud_text_centred(text, f.w / 2, f.h - 0.22f * f.h - 40 * sy, 40 * sy);
    // The beep sounds on the frame where the number changes, and from 3 downwards: 3 and 2 play
    // beep2, 1 plays beep1. Without the comparison with the last value it would start again each
    // frame.
    if (n != g_countdown_shown && n < 4)
        hud_seams.sound_local(n == 1 ? "wav/beep1.wav" : "wav/beep2.wav");
    g_countdown_shown = n;
    white();
}

// Following someone: whom, so their view is not taken for one's own.
void spectator_hints(const HudFrame& f, int viewed, int local) {
    // The local slot may be -1 here; the viewed one, when it differs, is used as an index into
    // game.players and must be a valid slot.
    if (viewed != local) {
        const Player& p = game.players[viewed];
        char text[48];
        snprintf(text, sizeof text, "Watching %s", p.name);
        font_select(FONT_FIXEDSYS);
        hud_colour_packed(hud_team_colour_or_white(p.team));
        float size = SMALL * f.sy, x = f.w / 2 - hud_text_width(text, size) / 2;
        float y = f.h / 4 + size;
        hud_text_backing(text, x, y, size, 4 * f.sy);
        hud_text(text, x, y, size);
    }
    // At the bottom, where a player's own counters would be: the kill feed holds the top.
    font_select(FONT_FIXEDSYS);
    hud_colour(1, 1, 0);
    float size = SMALL * f.sy;
    const char* hint = "Click to switch players";
    float x = f.w / 2 - hud_text_width(hint, size) / 2, y = 40 * f.sy;
    hud_text_backing(hint, x, y, size, 4 * f.sy);
    hud_text(hint, x, y, size);
    white();
}

// Four ticks round the crosshair when the player's hit landed; red and wider for a kill.
void hit_marker(const HudFrame& f) {
    const CombatMarks& c = game.match.marks;
    // A mark counts from its time onwards, so one dated later than this frame is not shown. Kill
    // and hit are timed apart, and where both run the kill's look wins.
    double since_kill = f.now - c.kill_time, since_hit = f.now - c.hit_time;
    bool kill = since_kill >= 0 && since_kill < KILL_MARK_SECONDS;
    bool hit = since_hit >= 0 && since_hit < HIT_MARK_SECONDS;
    if (!kill && !hit) return;
    // The marks grow with tall windows but do not shrink below their pixel sizes in ones under 600
    // high.
    float k = std::max(1.0f, f.sy);
    float reach = (kill ? 14 : 10) * k, length = (kill ? 12 : 8) * k, thick = (kill ? 3 : 2) * k;
    if (kill)
        hud_colour(1, 0.15f, 0.1f);
    else if (c.hit_head)
        hud_colour(1, 0.85f, 0.2f);
    else
        white();
    for (int i = 0; i < 4; i++) {
        // Starts at 45 degrees and goes on by quarter turns, 135 degrees for i = 1, so the ticks
        // lie on the diagonals. Each is turned by its own angle and so points away from the
        // centre.
        float a = 0.7853982f + 1.5707964f * float(i);
        float x = f.w / 2 + std::cos(a) * reach, y = f.h / 2 + std::sin(a) * reach;
        hud_image_rotated(textures.white, x, y, length, thick, a);
    }
    white();
}

// ---- Crosshair, scope, damage ---------------------------------------------------------

const Texture* scope_image(int weapon) {
    return texture_scope(weapon);
}

void scope_or_crosshair(const HudFrame& f, const HudView& v) {
    const Texture* scope = scope_image(v.weapon);
    const WeaponSpec* spec = weapon_spec(v.weapon);
    // The scope needs a usable image and the weapon's data; if either is lacking, an aiming player
    // gets the plain crosshair.
    if (v.aiming && scope && hud_texture_ok(*scope) && spec) {
        float t = float(f.now - v.last_shot), d = spec->delay;
        // The recoil zoom: 1.25 at the shot, falling evenly to 1 once the weapon's delay has
        // passed. With a delay of 0.5 s, 0.25 s after the shot gives 1.125.
        float k = std::max(1 + 0.25f * (1 - t / d), 1.0f);
        // A delay of zero on the very frame of the shot divides zero by zero, and std::max hands
        // that NaN on.
        if (!std::isfinite(k)) k = 1;
        float tw = float(scope->width), th = float(scope->height);
        float h = f.h * k, w = f.h * (tw / th) * k;
        // Keeps the enlarged image centred: at k = 1.25 its top is at 1.125 window heights, and an
        // eighth sticks out both above and below.
        float top = f.h * (k / 2 + 0.5f);
        white();
        hud_image(*scope, (f.w - w) / 2, top, w, h);
        // The image's edge columns stretched over the rest of the screen.
        float side = (f.w - w) / 2;
        // No strips are needed where the image already spans the window. Each strip samples a
        // region one texel wide, the first column on the left and the last on the right.
        if (side > 0) {
            texture_draw_region(scope, 0, top, side, h, 0, 0, 1 / tw, 1);
            texture_draw_region(scope, (f.w + w) / 2, top, side, h, (tw - 1) / tw, 0, 1 / tw, 1);
        }
        return;
    }
    white();
    // Sixteen pixels at any window size; the y given is the top edge, hence the added 16.
    hud_image(textures.target, (f.w - 16) / 2, (f.h + 16) / 2, 16, 16);
}

void damage_indicator(const HudFrame& f, const HudView& v) {
    // Shown for half a second after damage, and for the player's own view alone. The negated
    // comparison also returns when the time is NaN, and a damage time of zero or less counts as
    // none.
    if (!v.self || !(f.now - game.match.damage_time <= 0.5f) || game.match.damage_time <= 0) return;
    const Player& me = hud_local_player();
    float src_x = game.match.damage_source[0], src_z = game.match.damage_source[1];
    // The facing less the direction from the source to the camera, plus about half a turn, so a
    // source straight ahead gives zero: facing +x with the source on +x, 0 - 3.14 + 3.14.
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
    // The number ends at the middle of the window and the icon begins there, so more digits grow
    // to the left.
    hud_text_right(text, f.w / 2, 53 * sy, 53 * sy);
    hud_image(textures.health, f.w / 2, 44 * sy, 32 * sy, 32 * sy);

    // How far the counter moves left; the block tool sets it to 64 units to leave the corner to
    // the palette.
    float o = 0;
    const Texture* icon = nullptr;
    hud_colour(1, 1, 0);
    switch (v.tool) {
    case TOOL_GUN:
        snprintf(text, sizeof text, "%i-%i", v.magazine, v.reserve);
        // Replaces the yellow set above; the count drawn after the switch uses whichever colour
        // was set last.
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
    // Packs the three components with the first in the lowest byte, the order palette_colour is
    // compared in: {1, 2, 3} becomes 0x030201.
    uint32_t own =
        v.block_colour[0] | uint32_t(v.block_colour[1]) << 8 | uint32_t(v.block_colour[2]) << 16;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            // The mask drops the top byte, which own leaves at zero. A colour that is in no cell
            // marks nothing.
            if ((palette_colour(c, r) & 0xFFFFFF) != own) continue;
            bool light = int(std::floor(f.now * 4)) % 2 != 0;
            if (light)
                white();
            else
                hud_colour(0, 0, 0);
            // An 8-unit square, one unit left of and above its cell: column 2, row 1 gives x =
            // width - 49 and y = 57 at scale 1. The palette image is drawn over it afterwards.
            hud_fill(f.w + (8 * c - 65) * sy, (65 - 8 * r) * sy, 8 * sy, 8 * sy);
            // Ends both loops, so a colour found in two cells is marked once.
            r = c = 8;
        }
    white();
    hud_image(textures.colour_palette, f.w - 64 * sy, 64 * sy, 64 * sy, 64 * sy);
}

// ---- Chat and kill feed -----------------------------------------------------------------

bool line_visible(const ChatLine& l, double now) {
    return l.text[0] && now - l.time < CHAT_SECONDS;
}

// The chat (its lines unless a menu covers them) above the counters at the bottom left,
// the kill feed at the top left; both in the HUD's small text with a shadow.
void chat_and_feed(const HudFrame& f, bool chat) {
    const float sy = f.sy, base = 178 * sy, size = SMALL_TERMINAL * sy, step = LINE_STEP * sy;
    font_select(FONT_TERMINAL);
    const float height = hud_text_height(size);
    bool input = chat_mode != CHAT_CLOSED;
    // While the player types, the lines stay up whatever their age, so the recent talk can be
    // read; otherwise they go after CHAT_SECONDS. A menu hides them in both cases.
    auto chat_visible = [&](int i) {
        if (!chat) return false;
        return input ? chat_lines[i].text[0] != 0 : line_visible(chat_lines[i], f.now);
    };

    if (settings.chat_shadow) {
        int k = 0;
        float width = input ? f.w / 2 : 0;
        for (int i = 1; i <= CHAT_SHOWN; i++) {
            if (!chat_visible(i)) continue;
            // The last index in sight, not a count: the backing must reach down to that line even
            // if one between is hidden.
            k = i;
            width = std::max(width, hud_text_width(chat_lines[i].text, size));
        }
        if (k > 0 || input) {
            // Typing adds two lines above the chat, the label and the text being typed. With no
            // chat line in sight the backing ends under the typed text, one step above the base.
            float top = (input ? base + 2 * step : base) + 4 * sy;
            float bottom = (k > 0 ? base - step * float(k - 1) : base + step) - height - 4 * sy;
            hud_colour(0, 0, 0, 0.5f);
            hud_fill(3 * sy, top, width + 16 * sy, top - bottom);
        }
    }
    if (input) {
        white();
        hud_text_shadowed(chat_mode == CHAT_TEAM ? "Team:" : "Global:", 11 * sy, base + 2 * step,
                          size);
        // The line may hold 255 characters already: the cursor goes into a copy.
        char shown[CHAT_LINE_SIZE + 1];
        // The copy stops at CHAT_LINE_SIZE - 1 characters; the cursor and the closing zero then
        // fill at most the last two places of shown.
        size_t n = strnlen(chat_lines[0].text, CHAT_LINE_SIZE - 1);
        memcpy(shown, chat_lines[0].text, n);
        shown[n] = '_';
        shown[n + 1] = 0;
        hud_text_shadowed(shown, 11 * sy, base + step, size);
    }
    for (int i = 1; i <= CHAT_SHOWN; i++) {
        if (!chat_visible(i)) continue;
        hud_colour_packed(chat_lines[i].colour);
        hud_text_shadowed(chat_lines[i].text, 11 * sy, base - step * float(i - 1), size);
    }
    for (int i = 1; i <= CHAT_SHOWN; i++) {
        // The feed goes by age even while the player types, and it ignores the chat flag, so an
        // open menu does not hide it.
        if (!line_visible(killfeed_lines[i], f.now)) continue;
        hud_colour_packed(killfeed_lines[i].colour);
        hud_text_shadowed(killfeed_lines[i].text, 11 * sy, f.h - 8 * sy - step * float(i - 1),
                          size);
    }
    font_select(FONT_FIXEDSYS);
    white();
}

// ---- Territory capture ------------------------------------------------------------------

void capture_bar(const HudFrame& f, const HudView& v) {
    const MatchState& g = game.match;
    if (g.game_mode != MODE_TC) return;
    const CaptureProgress& c = g.progress;
    // The count is capped at the array's size, so the index test below also keeps the read of
    // territories in bounds.
    int count = std::min<int>(g.territory_count, GAME_TERRITORIES);
    if (c.territory >= count) return;
    const TerritoryPlace& t = g.territories[c.territory];
    // A team holding its own territory is not capturing it, so there is no bar.
    if (c.team == t.team) return;
    glm::vec3 at = wire_position_to_client({t.pos[0], t.pos[1], t.pos[2]});
    glm::vec3 d = hud_local_player().pos - at;
    // 400 is 20 squared: the bar shows within 20 blocks of the territory, without a square root.
    // Written as a negation, it also returns for a NaN distance.
    if (!(glm::dot(d, d) < 400)) return;
    // Carries the last reported progress on to this frame: 0.1 at a rate of 2, three seconds
    // later, is 3 * 2 * 0.05 + 0.1 = 0.4. A negative rate stops at zero.
    float p = std::max(float(f.now - c.time) * c.rate * 0.05f + c.progress, 0.0f);
    if (!(p < 1)) return;
    float sy = f.sy, left = (f.w - 440 * sy) / 2;
    hud_colour_packed(game_team_color(t.team));
    // The owner's colour holds the part not yet taken, at the right; the capturing team's grows
    // over the bar from the left.
    hud_image(textures.white, left + p * 440 * sy, f.h / 4, (1 - p) * 440 * sy, 20 * sy);
    hud_colour_packed(game_team_color(c.team));
    hud_image(textures.white, left, f.h / 4, p * 440 * sy, 20 * sy);
    white();
}

// ---- Names, prompts, messages -----------------------------------------------------------

void crosshair_name(const HudFrame& f, const HudView& v) {
    const CrosshairTarget& t = game.crosshair;
    if (t.part < 0 || t.player < 0 || t.player >= PLAYERS_MAX) return;
    const Player& aimed = game.players[t.player];
    int own = hud_local_player().team;
    // A player on a team reads the names of that team alone, so aiming does not give away
    // opponents; a spectator reads everyone's.
    if (team_is_playing(own) && own != aimed.team) return;
    static constexpr const char* PARTS[4] = {"torso", "head", "arms", "legs"};
    char text[64];
    // The mask keeps the index within the four names whatever part is reported.
    snprintf(text, sizeof text, "%s's %s", aimed.name, PARTS[t.part & 3]);
    font_select(FONT_TERMINAL);
    hud_colour_packed(hud_team_colour_or_white(aimed.team));
    float size = SMALL_TERMINAL * f.sy;
    hud_text_shadowed(text, f.w / 2 - hud_text_width(text, size) / 2, 0.2f * f.h, size);
    font_select(FONT_FIXEDSYS);
    white();
}

void exit_prompt(const HudFrame& f) {
    if (!hud_selection.exit_prompt) return;
    hud_colour(1, 0, 0);
    hud_text_centred("EXIT GAME? Y/N", f.w / 2, f.h / 2 + 53 * f.sy, 53 * f.sy);
    // Time on the game's clock, not below zero: 125 seconds read "2m5s".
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

// Under the minimap on the right: the left side holds the chat, the graph and the feed.
void frame_counter(const HudFrame& f) {
    if (!settings.show_fps) return;
    font_select(FONT_FIXEDSYS);
    white();
    char text[32];
    float right = f.w - 11 * f.sy, size = 20 * f.sy;
    snprintf(text, sizeof text, "%ims", hud_ping());
    // Set by hand from the measured width, so the figures end at the same right edge as they gain
    // digits.
    hud_text_shadowed(text, right - hud_text_width(text, size), 430 * f.sy, size);
    snprintf(text, sizeof text, "%i", hud_seams.fps());
    hud_text_shadowed(text, right - hud_text_width(text, size), 410 * f.sy, size);
}

// What the slot seen through shows. The counters and the palette are the player's own:
// not while it is dead, watches someone or has a menu open.
void own_view(const HudFrame& f, const HudView& v, bool menu) {
    if (!menu) {
        scope_or_crosshair(f, v);
        if (v.self) hit_marker(f);
    }
    // Outside the menu test: a player choosing a gun still sees where damage comes from.
    damage_indicator(f, v);
    bool own = v.self && v.local_on_team && v.alive && !menu;
    if (own) health_and_ammo(f, v);
    if (own && v.tool == TOOL_BLOCK) palette(f, v);
}

// Draws in layers, later ones on top. Loading a map or hiding the HUD ends the pass early;
// otherwise the camera mode picks the main layers, and the menu labels, map, prompts and demo
// marks follow in that order.
void hud_pass(const HudFrame& f) {
    // No slot yet gives -1, which hud_view_of and spectator_hints are then handed.
    const int local = game.local.slot ? *game.local.slot : -1;
    const Player& me = hud_local_player();
    const bool menu =
        hud_selection.menu == SELECTION_TEAM || hud_selection.menu == SELECTION_WEAPON;
    // Set before the early returns, so the flag is up to date even while a map loads or the HUD is
    // hidden. The playback screen copies it after this pass.
    screen_ingame.first_person =
        team_is_playing(me.team) && (!menu || camera.mode != CAM_FIRST_PERSON);

    font_select(FONT_FIXEDSYS);
    white();
    if (window_key_down[WINDOW_KEY_NETWORKSTATS]) network_graph(f);
    if (connection.transfer.loading) {
        loading_screen(f);
        frame_counter(f);
        return;
    }
    // Comes after the graph and the loading screen, so hiding the HUD leaves both in place, but it
    // takes the demo bar away with the rest.
    if (window_key_down[WINDOW_KEY_HIDEHUD]) return;

    const bool over_map = camera.mode == CAM_OVERVIEW;
    MenuLayout layout;
    std::vector<ControlRow> rows;
    // Measuring the sheet's text costs time, so the layout is made just for the frames that read
    // it: a menu or the overview.
    if (menu || over_map) {
        rows = control_rows();
        layout = hud_menu_layout(f.w, f.h);
    }
    if (window_key_down[WINDOW_KEY_TAB] && !over_map) hud_scoreboard_draw(f);

    const bool dead = team_is_playing(me.team) && !me.alive;
    // The local player's view to begin with; when following someone it is replaced below, and the
    // capture bar, map and crosshair name then use the followed one.
    HudView view = hud_view_of(local);
    switch (camera.mode) {
    case CAM_FIRST_PERSON:
        own_view(f, view, menu);
        chat_and_feed(f, !menu);
        break;
    case CAM_OVERVIEW:
        overview(f, layout, rows);
        break;
    case CAM_KILLED:
        if (dead) death_screen(f);
        chat_and_feed(f, !menu);
        break;
    case CAM_FREE_FLY:
    case CAM_THIRD_PERSON:
        // Free flight without a followed player has no one's counters or crosshair to show, so the
        // chat is all it draws.
        if (camera.mode == CAM_FREE_FLY && !camera.follow_eyes) {
            chat_and_feed(f, !menu);
            break;
        }
        view = hud_view_of(camera.follow_id);
        spectator_hints(f, view.viewed, local);
        own_view(f, view, menu);
        if (dead) death_screen(f);
        chat_and_feed(f, !menu);
        break;
    }
    if (menu) choice_labels(f, layout);
    font_select(FONT_FIXEDSYS);
    white();
    // A menu in play has the band across the middle to itself.
    if (!menu) capture_bar(f, view);
    // The overview already shows the map itself as the background.
    if (camera.mode != CAM_OVERVIEW) hud_map_draw(f, view);
    if (!menu) crosshair_name(f, view);
    exit_prompt(f);
    centred_message(f);
    frame_counter(f);
    hud_demo_overlay(f);
}

} // namespace

MenuLayout hud_menu_layout(float w, float h) {
    // A first layout with no text widths, made to learn the small text's size, which the measuring
    // below needs.
    MenuLayout probe = menu_layout(w, h, true, SELECTION_TEAM, {});
    MenuTextWidths widths;
    font_select(FONT_FIXEDSYS);
    for (const ControlRow& r : control_rows()) {
        widths.action = std::max(widths.action, hud_text_width(r.action, probe.small));
        widths.key = std::max(widths.key, hud_text_width(r.keys.c_str(), probe.small));
    }
    // Widths per unit of text size, so the layout can scale them to the size it settles on: 96
    // pixels at size 12 become 8.
    widths.action /= probe.small;
    widths.key /= probe.small;
    // With no menu open the overview is laid out as for the team menu.
    int menu = hud_selection.menu == SELECTION_WEAPON ? SELECTION_WEAPON : SELECTION_TEAM;
    return menu_layout(w, h, camera.mode == CAM_OVERVIEW, menu, widths);
}

float hud_loading_progress(double received, double total) {
    // A total under 1 or NaN, as before the size is known, counts as nothing received; more
    // received than the total is held at 1.
    if (!(total >= 1) || !std::isfinite(received)) return 0;
    return float(std::clamp(received / total, 0.0, 1.0));
}

uint32_t hud_team_colour_or_white(int team) {
    // Spectators and other non-playing teams have no colour of their own here and get white.
    return team_is_playing(team) ? game_team_color(team) : 0xFFFFFF;
}

void hud_ingame_render_2d(UiContext*, float sx, float sy) {
    // The HUD is designed for 800 by 600, so the scales give back the window's size: 1.6 and 1.2
    // make 1280 by 720.
    HudFrame f{800 * sx, 600 * sy, sx, sy, clock_now()};
    hud_text_frame_begin(f.h);
    // The pass is a function of its own so that its early returns still come back here, where the
    // font and colour are reset and the text frame is ended.
    hud_pass(f);
    font_select(FONT_FIXEDSYS);
    white();
    hud_text_frame_end();
}
