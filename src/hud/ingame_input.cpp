/*
 * Turns the window's keys, buttons, motion and scrolling into play input. While the chat is open,
 * hud_ingame_chat_key edits chat_lines[0] in place; otherwise hud_ingame_play_key and then
 * hud_ingame_tool_key get the key. Tools, reload, wheel and buttons are queued through
 * game_input_push, while the camera, volume and block colour change at once. The one state kept
 * here is the scroll remainder in ingame_input, which ingame_input_reset clears together with the
 * queue.
 */
#include "hud/ingame_input.h"

#include "core/clock.h"
#include "core/log.h"
#include "game/camera.h"
#include "game/command.h"
#include "game/live_map.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/seams.h"
#include "game/state.h"
#include "game/tools.h"
#include "game/weapons.h"
#include "gfx/texture.h"
#include "hud/chat.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "net/protocol.h"
#include "session/connection.h"
#include "session/network.h"
#include "sound/sound.h"
#include "window/input.h"
#include "window/window.h"
#include "world/map.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

IngameInput ingame_input;

namespace {

constexpr uint32_t RED = CHAT_RED;

char* input_line() {
    return chat_lines[0].text;
}

size_t line_length() {
    // At most CHAT_LINE_SIZE - 1, so the room left for a paste, computed from it, cannot go below
    // zero.
    return strnlen(input_line(), CHAT_LINE_SIZE - 1);
}

void chat_send() {
    // An empty line, or having no local slot, sends nothing; Enter still closes the input.
    if (line_length() == 0 || !game.local.slot) return;
    PacketChatMessage m;
    m.player_id = *game.local.slot;
    m.kind = chat_mode == CHAT_TEAM ? CHAT_KIND_TEAM : CHAT_KIND_ALL;
    m.text.assign(input_line(), line_length());
    network_send_packet(m);
}

void chat_completion() {
    char* line = input_line();
    size_t len = line_length();
    if (len == 0) return;
    char* space = strrchr(line, ' ');
    // Only the text after the last space is completed: "hello /st" becomes "hello /streak" if no
    // name scores as high. After a trailing space the word is empty and nothing changes.
    char* word = space ? space + 1 : line;
    std::string c = chat_complete(word);
    // The sum counts the typed word as well as its replacement, so the finished line stays within
    // CHAT_INPUT_TYPED_MAX.
    if (c.empty() || c.size() + len > size_t(CHAT_INPUT_TYPED_MAX)) return;
    // The extra byte is the terminator, which ends the line after the new word.
    memcpy(word, c.c_str(), c.size() + 1);
}

void send_color() {
    network_send_color();
}

void set_color(Player& p, uint32_t colour) {
    Rgb c = rgb_from_game(colour);
    p.color[0] = c.r;
    p.color[1] = c.g;
    p.color[2] = c.b;
}

// The block colour from what the player aims at: a block (darker the more it is damaged),
// another player's block colour, or the sky's.
void colour_pick(double now) {
    Player* me = local_slot(game);
    if (!me || me->tool != TOOL_BLOCK) return;
    Player& p = *me;
    p.sprint_time = now;
    player_item_raise(p, now);
    HitResult r = hit_scan_from_player(*game.local.slot, 128, HIT_REACH_GUN, map_query_live(), now);
    if (r.kind == HIT_MAP) {
        Rgb c = rgb_from_game(map_get(r.cell.x, r.cell.y, r.cell.z));
        int d = block_damage_of(r.cell);
        // Undamaged blocks give their full colour and damage 100 gives a quarter of it. At damage
        // 50 the factor is 0.625, so a channel of 200 becomes 125.
        float f = 0.25f + 0.75f * float(100 - d) / 100.0f;
        p.color[0] = uint8_t(float(c.r) * f);
        p.color[1] = uint8_t(float(c.g) * f);
        p.color[2] = uint8_t(float(c.b) * f);
    } else if (r.kind == HIT_PLAYER) {
        std::copy(game.players[r.player].color, game.players[r.player].color + 3, p.color);
    } else {
        // Clamped first, since a float outside a byte's range has no defined conversion to
        // uint8_t.
        for (int i = 0; i < 3; i++)
            p.color[i] = uint8_t(std::clamp(game.match.fog_color[i], 0.0f, 1.0f) * 255.0f);
    }
    send_color();
}

void palette_step(Player& p, int key) {
    uint32_t mine = rgb_to_game(Rgb{p.color[0], p.color[1], p.color[2]});
    int col = -1, row = -1;
    // Finds the cell that holds the player's colour, row by row; the first match wins. The
    // cursor's place is not stored, so it is worked out anew at each key.
    for (int r = 0; r < 8 && row < 0; r++)
        for (int c = 0; c < 8; c++)
            if ((palette_colour(c, r) & 0xFFFFFF) == mine) {
                col = c;
                row = r;
                break;
            }
    // A picked colour may match no cell. The key then only sets the grey 111, 111, 111, without a
    // step.
    if (row < 0) {
        set_color(p, rgb_to_game(Rgb{111, 111, 111}));
        send_color();
        return;
    }
    switch (key) {
    case WINDOW_KEY_CURSOR_UP:
        row = row == 0 ? 7 : row - 1;
        break;
    case WINDOW_KEY_CURSOR_DOWN:
        row = row == 7 ? 0 : row + 1;
        break;
    case WINDOW_KEY_CURSOR_LEFT:
        col = col == 0 ? 7 : col - 1;
        break;
    default:
        col = std::min(col + 1, 7); // the right edge does not wrap
        break;
    }
    set_color(p, palette_colour(col, row) & 0xFFFFFF);
    send_color();
}

void development_key(int key) {
    switch (key) {
    case WINDOW_KEY_F1:
    case WINDOW_KEY_F2:
    case WINDOW_KEY_F3:
    case WINDOW_KEY_F4:
        // Relies on F1 to F4 having consecutive key codes in the order of the CameraMode values.
        camera.mode = CameraMode(key - WINDOW_KEY_F1);
        break;
    case WINDOW_KEY_SNEAK:
        log_debug("%f,%f,%f,%f,%f", camera.pos.x, camera.pos.y, camera.pos.z, camera.yaw,
                  camera.pitch);
        if (Player* me = local_slot(game)) me->pos = glm::vec3(256, 63, 256);
        break;
    case WINDOW_KEY_CROUCH:
        if (Player* me = local_slot(game)) me->alive = !me->alive;
        break;
    default:
        break;
    }
}

// The game takes the buttons; spectating, they choose whom to follow at once.
void game_button(int b, bool press) {
    game_input_push(GameInput{press ? GAME_INPUT_PRESS : GAME_INPUT_RELEASE, int8_t(b)});
    // Both press and release reach the game, but only a press changes whom the camera follows;
    // otherwise one click would step twice.
    if (!press || (camera.mode != CAM_FREE_FLY && camera.mode != CAM_THIRD_PERSON)) return;
    if (b == WINDOW_MOUSE_LMB) camera_follow_previous();
    if (b == WINDOW_MOUSE_RMB) camera_follow_next();
}

} // namespace

void ingame_input_reset() {
    ingame_input = IngameInput{};
    game_input_clear();
}

std::string chat_complete(const char* word) {
    struct Candidate {
        std::string text;
        int score;
    };
    // The order settles ties: players by slot, then team names, then commands.
    std::vector<Candidate> candidates;
    for (const Player& p : game.players)
        if (p.connected) candidates.push_back({p.name, 0});
    for (int t = 0; t < 2; t++) candidates.push_back({game.match.team_names[t], 0});
    for (const char* c : CHAT_COMMANDS) candidates.push_back({c, 0});
    const size_t typed = strlen(word);
    for (Candidate& c : candidates) {
        // Compares only as far as both texts reach. For "/st", "/streak" scores 6, while "/squad"
        // loses its 4 points at the third character.
        for (size_t j = 0; j < c.text.size() && j < typed; j++) {
            unsigned char w = static_cast<unsigned char>(word[j]);
            unsigned char k = static_cast<unsigned char>(c.text[j]);
            if (w == k) {
                c.score += 2;
            } else if (w == '*' || tolower(w) == tolower(k)) {
                c.score += 1;
            } else {
                c.score = 0;
                break;
            }
        }
    }
    // Stable, so the first of equal candidates wins: among the commands, "/s" gives "/squad"
    // before "/streak".
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    // An empty word scores 0 everywhere and so completes to nothing.
    if (candidates.empty() || candidates[0].score <= 0 || candidates[0].text.empty()) return {};
    return candidates[0].text;
}

std::string chat_paste_text(const char* clipboard, size_t room) {
    std::string out;
    if (!clipboard) return out;
    bool in_sequence = false;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(clipboard);
         *s && out.size() < room; s++) {
        unsigned char b = *s;
        if (b >= 0x80) {
            // The bytes after a sequence's first belong to it.
            if ((b & 0xC0) == 0x80 && in_sequence) continue;
            in_sequence = b >= 0xC0;
            out += '?';
            continue;
        }
        in_sequence = false;
        if (b < 0x20 || b == 0x7F) continue;
        out += char(b);
    }
    return out;
}

void hud_ingame_chat_key(int key, WindowAction action, bool ctrl) {
    if (key == WINDOW_KEY_TAB && action == WINDOW_RELEASE) {
        chat_completion();
        return;
    }
    // Keys act on release and on repeat, so holding Backspace goes on deleting. Tab completes on
    // release only.
    if (action == WINDOW_PRESS) return;
    char* line = input_line();
    switch (key) {
    case WINDOW_KEY_V:
        if (ctrl) {
            const char* clip = window_clipboard();
            size_t len = line_length();
            // One byte is held back for the terminator copied below, so a full line takes no more
            // text.
            std::string text = chat_paste_text(clip, CHAT_LINE_SIZE - 1 - len);
            memcpy(line + len, text.c_str(), text.size() + 1);
        }
        break;
    case WINDOW_KEY_ENTER:
        // Sent before closing, because chat_send reads chat_mode to tell team chat from chat to
        // all.
        chat_send();
        chat_mode = CHAT_CLOSED;
        break;
    case WINDOW_KEY_ESCAPE:
        chat_mode = CHAT_CLOSED;
        break;
    case WINDOW_KEY_BACKSPACE: {
        size_t len = line_length();
        if (len > 0) line[len - 1] = 0;
        break;
    }
    default:
        break;
    }
}

bool hud_ingame_play_key(int key, double now) {
    if (!connection.session.connected) development_key(key);
    // Read after development_key, which may just have changed the camera mode.
    const bool first_person = camera.mode == CAM_FIRST_PERSON;
    const bool spectating = camera.mode == CAM_FREE_FLY || camera.mode == CAM_THIRD_PERSON;
    Player* const me = local_slot(game);
    switch (key) {
    case WINDOW_KEY_LASTTOOL:
        game_input_push(GameInput{GAME_INPUT_TOOL_LAST});
        return true;
    case WINDOW_KEY_VOLUME_UP:
    case WINDOW_KEY_VOLUME_DOWN: {
        int volume = sound_change_volume(key == WINDOW_KEY_VOLUME_UP ? 1 : -1);
        char text[32];
        snprintf(text, sizeof text, "Volume: %i", volume);
        chat_add(RED, text);
        return true;
    }
    case WINDOW_KEY_CURSOR_UP:
    case WINDOW_KEY_CURSOR_DOWN:
    case WINDOW_KEY_CURSOR_LEFT:
    case WINDOW_KEY_CURSOR_RIGHT:
        // Returns false when the palette doesn't apply, which leaves the key to the caller; the
        // reload key does the same.
        if (!first_person || !me || me->tool != TOOL_BLOCK) return false;
        palette_step(*me, key);
        return true;
    case WINDOW_KEY_RELOAD:
        if (!first_person || !me || me->tool != TOOL_GUN) return false;
        game_input_push(GameInput{GAME_INPUT_RELOAD});
        return true;
    case WINDOW_KEY_SNEAK:
        // Nothing later acts on it, with or without a menu.
        if (spectating) camera.follow_eyes = !camera.follow_eyes;
        return true;
    case WINDOW_KEY_PICK:
        // With a menu open or not.
        colour_pick(now);
        return true;
    default:
        return false;
    }
}

bool hud_ingame_tool_key(int key) {
    if (camera.mode != CAM_FIRST_PERSON || key < WINDOW_KEY_TOOL1 || key > WINDOW_KEY_TOOL4)
        return false;
    // The key's distance from the first tool key is added to TOOL_SPADE, so the four key codes and
    // the tools must run in the same order.
    game_input_push(GameInput{GAME_INPUT_TOOL, int8_t(TOOL_SPADE + key - WINDOW_KEY_TOOL1)});
    return true;
}

void hud_ingame_mouse_button(double, double, WindowMouseButton button, WindowAction action, int) {
    if (button < 0 || button > 2) return;
    const bool press = action == WINDOW_PRESS;
    if (button == WINDOW_MOUSE_MMB) {
        // The middle button is used up here and never reaches the game.
        if (press && camera.mode == CAM_THIRD_PERSON) camera_follow_nearest();
        return;
    }
    game_button(button, press);
}

void hud_ingame_mouse_motion(double x, double y) {
    camera_mouse_look(x, y, window_get_mousemode() == WINDOW_CURSOR_NORMAL);
}

void hud_ingame_scroll(double dy) {
    // A NaN or infinity added to the running sum would stay in it and spoil later scrolling, so it
    // is dropped here.
    if (camera.mode != CAM_FIRST_PERSON || dy == 0 || !std::isfinite(dy)) return;
    // Touchpads scroll in fractions of a step: they count once they add up to one. One
    // event turns the tools one notch, however far it says the wheel went.
    ingame_input.wheel += dy;
    // Rounds towards zero, so both directions behave alike. Three events of 0.4 add up to about
    // 1.2: one notch is sent and about 0.2 is kept. A jump of 3 also sends one notch, and the
    // whole 3 is taken off.
    double whole = std::trunc(ingame_input.wheel);
    if (whole == 0) return;
    ingame_input.wheel -= whole;
    game_input_push(GameInput{GAME_INPUT_WHEEL, int8_t(whole < 0 ? -1 : 1)});
}
