/*
 * Shows the recordings as a clickable table, starts the chosen one and runs its playback as a
 * layer over the in-game screen. Entering the Demos tab refills the file-wide list; a click goes
 * through path lookup and the playback's start, and then either switches to the playback screen or
 * leaves an error line for the tab. The playback screen forwards drawing, mouse and most keys to
 * the in-game screen's handlers, keeping the playback keys for itself. Its time bar and the
 * recording mark are drawn from the in-game 2D pass.
 */
#include "hud/demo_screen.h"

#include "config/keys.h"
#include "core/file.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "demo/library.h"
#include "demo/playback.h"
#include "demo/recording.h"
#include "gfx/font.h"
#include "hud/chat.h"
#include "hud/hud_draw.h"
#include "hud/hud_parts.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "hud/settings_menu.h"
#include "ui/ui.h"
#include "window/input.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Refilled each time the tab is entered, not per frame, so a demo recorded later shows at the next
// entry.
std::vector<DemoEntry> g_list;
std::string g_error;

std::string file_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string date_of(int64_t time) {
    time_t t = time_t(time);
    struct tm local;
    char text[32] = "?";
    // The "?" stays when the time cannot be converted to local time.
    if (localtime_r(&t, &local)) strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

void leave() {
    // Playback ends before the list takes the screen, so demo_playing() is not left to the next
    // screen's frames.
    demo_play_stop();
    screen_switch(&screen_demos);
}

int play_init() {
    return screen_ingame.init ? screen_ingame.init() : 0;
}

void play_render_3d() {
    if (screen_ingame.render_3d) screen_ingame.render_3d();
}

void play_render_2d(UiContext* ui, float sx, float sy) {
    if (screen_ingame.render_2d) screen_ingame.render_2d(ui, sx, sy);
    // The in-game pass decides whether the viewed player's item is drawn.
    screen_demo_play.first_person = screen_ingame.first_person;
}

void play_motion(double x, double y) {
    if (screen_ingame.on_mouse_motion) screen_ingame.on_mouse_motion(x, y);
}

void play_button(double x, double y, WindowMouseButton button, WindowAction action, int mods) {
    if (screen_ingame.on_mouse_button) screen_ingame.on_mouse_button(x, y, button, action, mods);
}

void play_scroll(double dy) {
    if (screen_ingame.on_scroll) screen_ingame.on_scroll(dy);
}

// Along the bottom, under the chat: the time, the state and the speed over the bar; the
// keys while paused.
void bar(const HudFrame& f) {
    const DemoPlayState& s = demo_play_state();
    float sy = f.sy, left = 12 * sy, width = f.w - 24 * sy;
    double at = demo_play_position();
    // A demo of length zero has nothing to divide by and shows a full bar; otherwise 30 s of 120 s
    // gives 0.25.
    float done = s.length > 0 ? float(std::clamp(at / s.length, 0.0, 1.0)) : 1.0f;
    hud_colour(0.15f, 0.15f, 0.15f, 0.8f);
    hud_fill(left, 9 * sy, width, 5 * sy);
    hud_colour(1, 1, 50 / 255.f);
    hud_fill(left, 9 * sy, done * width, 5 * sy);

    font_select(FONT_FIXEDSYS);
    float size = 14 * sy, y = 26 * sy;
    std::string times = hud_demo_time(at) + " / " + hud_demo_time(s.length);
    hud_colour(1, 1, 1);
    hud_text(times.c_str(), left, y, size);
    char speed[16];
    snprintf(speed, sizeof speed, "%gx", DEMO_SPEEDS[s.speed]);
    hud_text_right(speed, left + width, y, size);
    // The end wins over the pause when both are set.
    const char* state = s.ended ? "END" : s.paused ? "PAUSED" : nullptr;
    if (state) {
        hud_colour(1, 1, 0);
        hud_text_centred(state, f.w / 2, y, size);
        font_select(FONT_TERMINAL);
        hud_colour(1, 1, 1);
        hud_text_centred("Space: play   Comma, period: 10 s back, on   Minus, plus: speed   "
                         "Escape: leave",
                         f.w / 2, f.h / 2 - 40 * sy, 8 * sy);
        font_select(FONT_FIXEDSYS);
    }
    hud_colour(1, 1, 1);
}

void recording_mark(const HudFrame& f) {
    float sy = f.sy, size = 18 * sy, y = 440 * sy;
    float right = f.w - 14 * sy, w = hud_text_width("REC", size);
    // Blinks, as recorders do.
    if (int(std::floor(f.now * 2)) % 2 == 0) {
        // Lit for the first half of each second: at 3.2 s the floor of 6.4 is 6, even; at 3.7 s it
        // is 7, odd, and the dot is left out.
        hud_colour(1, 0, 0);
        hud_fill(right - w - 14 * sy, y - 4 * sy, 9 * sy, 9 * sy);
    }
    hud_colour(1, 0, 0);
    hud_text_right("REC", right, y, size);
    hud_colour(1, 1, 1);
}

} // namespace

HudScreen screen_demos = {
    hud_demos_init, nullptr, hud_demos_render, nullptr, nullptr, nullptr,
    nullptr,        nullptr, hud_menu_icon,    0,       0,       nullptr,
};

// The handlers are wrappers because screen_ingame's own pointers may be null and are read at call
// time, not when this table is set up.
HudScreen screen_demo_play = {
    play_init,   play_render_3d, play_render_2d, hud_demo_key, play_motion,
    play_button, play_scroll,    nullptr,        nullptr,      1,
    0,           nullptr,
};

std::string hud_demo_time(double seconds) {
    // Negative, infinite and NaN times all become "0:00"; fractions are cut, so 65.9 gives "1:05".
    long s = std::isfinite(seconds) && seconds > 0 ? long(seconds) : 0;
    char text[32];
    snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

const std::string& hud_demos_error() {
    return g_error;
}

namespace {

// What the player typed or clicked: as given, else in the data folder (the chat names
// recordings "demos/NAME"), else in the demos folder.
std::string demo_file(const std::string& path) {
    // An empty or absolute path is not searched for, and a file found as given wins over one of
    // the same name in the folders.
    if (file_exists(path) || path.empty() || path[0] == '/') return path;
    for (const std::string& p : {user_path(USER_DIR_DATA, path), demo_library_dir() + "/" + path})
        if (file_exists(p)) return p;
    // Nothing was found: the path goes back as given, so the start fails on it and the message
    // names what the player asked for.
    return path;
}

} // namespace

bool hud_demo_play(const std::string& given) {
    std::string path = demo_file(given);
    DemoStatus status = demo_play_start(path);
    // A damaged demo still counts as started and is played.
    if (status != DEMO_OK && status != DEMO_DAMAGED) {
        g_error =
            "Could not play " + text_printable(file_name(path)) + ": " + demo_status_text(status);
        return false;
    }
    // A success wipes the earlier failure, or the tab would still show it after the playback.
    g_error.clear();
    screen_switch(&screen_demo_play);
    return true;
}

int hud_demos_init() {
    menu_seams.release_cursor();
    g_list = demo_library_list(demo_library_dir());
    return 0;
}

void hud_demos_render(UiContext* ui, float sx, float sy) {
    char count[32];
    snprintf(count, sizeof count, g_list.size() == 1 ? "%zu demo" : "%zu demos", g_list.size());
    if (!ui || !menu_begin(ui, sx, sy, MENU_TAB_DEMOS, count)) return;
    int full[] = {-1};
    if (!g_error.empty()) {
        ui_layout_row(*ui, 1, full, 0);
        UiColor text = ui->style.colors[UI_COLOR_TEXT];
        ui->style.colors[UI_COLOR_TEXT] = {255, 64, 64, 255};
        ui_label(*ui, g_error.c_str());
        ui->style.colors[UI_COLOR_TEXT] = text;
    }
    ui_layout_row(*ui, 1, full, -1);
    ui_begin_panel(*ui, "Demos");
    int W = ui_get_current_container(*ui)->body.w;
    // Shares of the panel's width: at 1000 pixels the columns take 250, 380 and 220, and the last
    // gets the rest.
    int widths[] = {int(0.25 * W), int(0.38 * W), int(0.22 * W), -1};
    ui_layout_row(*ui, 4, widths, 0);
    for (const char* h : {"Date", "Server", "Map", "Length"})
        ui_button(*ui, h, 0, UI_OPT_ALIGNCENTER | UI_OPT_NOINTERACT);
    const DemoEntry* chosen = nullptr;
    for (const DemoEntry& e : g_list) {
        ui_layout_row(*ui, 4, widths, 0);
        // Cells of different rows can hold equal text, such as the same map, so ids are scoped by
        // the demo's name and then by the cell's index.
        ui_push_id(*ui, e.name.c_str());
        const DemoHeader& h = e.header;
        std::string server =
            text_printable(h.server_name.empty() ? h.server_address : h.server_name);
        std::string cells[4] = {date_of(h.start_time), server, text_printable(h.map_name),
                                hud_demo_time(h.length_ms / 1000.0)};
        bool clicked = false;
        for (int i = 0; i < 4; i++) {
            int opt = UI_OPT_NOFRAME | (i == 0 || i == 3 ? UI_OPT_ALIGNCENTER : 0);
            ui_push_id(*ui, &i, sizeof i);
            if (ui_button(*ui, cells[i].c_str(), 0, opt) & UI_RES_SUBMIT) clicked = true;
            ui_pop_id(*ui);
        }
        ui_pop_id(*ui);
        // Any of the four cells picks the row. The row is only remembered here, as starting
        // playback inside the loop would switch screens with the panel still open.
        if (clicked && !chosen) chosen = &e;
    }
    if (g_list.empty()) {
        ui_layout_row(*ui, 1, full, 0);
        // The fallback name, kept when the record action has no binding.
        char key[32] = "F8";
        if (const ConfigKeyPair* b = config_key_binding(WINDOW_KEY_RECORD_DEMO))
            menu_seams.key_name(b->key, key, sizeof key);
        std::string hint = std::string("No demos yet: ") + key + " records one in a match";
        ui_button(*ui, hint.c_str(), 0, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME | UI_OPT_NOINTERACT);
    }
    ui_end_panel(*ui);
    menu_end(ui);
    // Played after the frame's widgets: the playback takes the screen.
    if (chosen) {
        // A copy, since chosen points into g_list, which hud_demos_init replaces.
        std::string path = chosen->path;
        hud_demo_play(path);
    }
}

// Raw keys are tested first, so the playback's keys work whatever the player has bound to them.
// They act on release but are swallowed on press too; otherwise the press would reach the in-game
// handler.
void hud_demo_key(int key, WindowAction action, int ctrl, int raw_key) {
    // Space is the playback's: the camera must not fly up while it is held.
    if (raw_key == RAW_KEY_SPACE) window_key_down[WINDOW_KEY_SPACE] = 0;
    const bool release = action == WINDOW_RELEASE;
    switch (raw_key) {
    case RAW_KEY_SPACE:
        if (release) demo_play_toggle_pause();
        return;
    case RAW_KEY_COMMA:
    case RAW_KEY_PERIOD:
        if (release)
            demo_play_seek(demo_play_position() +
                           (raw_key == RAW_KEY_COMMA ? -DEMO_SKIP_SECONDS : DEMO_SKIP_SECONDS));
        return;
    case RAW_KEY_MINUS:
    case RAW_KEY_EQUAL:
        if (release) demo_play_speed_step(raw_key == RAW_KEY_MINUS ? -1 : 1);
        return;
    case RAW_KEY_ESCAPE:
        if (release) leave();
        return;
    default:
        break;
    }
    // Nobody to chat as, no team or gun to choose, no match to leave but the playback.
    switch (key) {
    case WINDOW_KEY_CHAT:
    case WINDOW_KEY_COMMAND:
    case WINDOW_KEY_YES:
    case WINDOW_KEY_CHANGETEAM:
    case WINDOW_KEY_CHANGEWEAPON:
        return;
    // Reached when the leave action is bound to some key other than the raw Escape handled above.
    case WINDOW_KEY_ESCAPE:
        if (release) leave();
        return;
    default:
        break;
    }
    if (screen_ingame.on_key) screen_ingame.on_key(key, action, ctrl, raw_key);
}

// The two tests are independent: either layer can be drawn without the other.
void hud_demo_overlay(const HudFrame& f) {
    if (demo_recording()) recording_mark(f);
    if (demo_playing()) bar(f);
}
