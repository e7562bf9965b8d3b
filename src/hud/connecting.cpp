/*
 * Carries one join from its start to its end and shows its progress meanwhile. hud_connect stores
 * the request and starts the network side; the render function then reads the state of net_connect
 * on each frame. The join ends through hud_connect_done, with a result, or through
 * hud_connect_cancel, from Escape or the button. Both clear g_under_way, which tells hud_connect
 * whether the waiting screen is still wanted.
 */
#include "hud/connecting.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "front/saved.h"
#include "hud/browser.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "hud/ui_glue.h"
#include "session/network.h"
#include "ui/ui.h"
#include "window/input.h"
#include "window/window.h"

#include <algorithm>
#include <cstdio>

namespace {

HudJoin g_join;
// Between the start and the end of a join (which may come before the start returns).
bool g_under_way = false;

int connecting_init() {
    menu_seams.release_cursor();
    return 0;
}

// What the join is doing now, for the second line.
std::string progress_text(double now) {
    const NetConnect& c = net_connect;
    char text[128];
    switch (c.phase) {
    case NET_CONNECT_RESOLVING:
        return "Looking up " + text_printable(c.address.host) + "...";
    case NET_CONNECT_WAITING:
    case NET_CONNECT_SETTLING: {
        // An attempt outside 1 to NET_CONNECT_ATTEMPTS is shown as 1, which keeps the index
        // attempt - 1 inside the version table.
        int attempt = c.attempt >= 1 && c.attempt <= NET_CONNECT_ATTEMPTS ? c.attempt : 1;
        // Tenths, cut rather than rounded: "2.5 s" only once the wait is over.
        double waited = std::max(0.0, now - c.phase_started);
        // A wait of 2.48 s becomes 24.8, then 24, then 2.4; the format alone would round it up to
        // 2.5.
        snprintf(text, sizeof text, "Attempt %d of %d, protocol %u: %s (%.1f s)", attempt,
                 NET_CONNECT_ATTEMPTS, NET_CONNECT_VERSIONS[attempt - 1],
                 c.phase == NET_CONNECT_WAITING ? "waiting for an answer"
                                                : "connected, waiting for the server",
                 double(int(waited * 10)) / 10);
        return text;
    }
    default:
        return "";
    }
}

void connecting_render(UiContext* ui, float sx, float sy) {
    if (!ui) return;
    int xres = menu_xres(sx), yres = menu_yres(sy);
    UiRect r = {int((xres - 620 * sy) / 2), int((yres - 160 * sy) / 2), int(620 * sy),
                int(160 * sy)};
    if (!ui_begin_window(*ui, "Connecting", r,
                         UI_OPT_HOLDFOCUS | UI_OPT_NOCLOSE | UI_OPT_NORESIZE | UI_OPT_NOSCROLL))
        return;
    ui_bring_to_front(*ui, ui_get_current_container(*ui));
    int full[] = {-1};
    ui_layout_row(*ui, 1, full, 0);
    ui_label(*ui, ("Connecting to " + text_printable(g_join.address)).c_str());
    ui_label(*ui, progress_text(clock_now()).c_str());
    // The attempt before this one and why it failed: a server of protocol 4 refuses 3.
    if (net_connect.attempt > 1 && !net_connect.failure.empty()) {
        char text[96];
        // The attempt before has index attempt - 2: during attempt 2 this is entry 0. A long
        // failure text is cut to the buffer.
        snprintf(text, sizeof text, "Protocol %u: %s",
                 NET_CONNECT_VERSIONS[net_connect.attempt - 2],
                 text_printable(net_connect.failure).c_str());
        ui_label(*ui, text);
    }
    int widths[] = {-int(1.6 * menu_text_width(ui, "Cancel")), -1};
    ui_layout_row(*ui, 2, widths, 0);
    ui_label(*ui, "Escape gives up");
    bool cancel = ui_button(*ui, "Cancel", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT;
    ui_end_window(*ui);
    // Cancelling switches screens, so it waits until the window is closed.
    if (cancel) hud_connect_cancel();
}

void connecting_key(int key, WindowAction action, int, int) {
    if (key == WINDOW_KEY_ESCAPE && action == WINDOW_PRESS) hud_connect_cancel();
}

} // namespace

HudScreen screen_connecting = {
    connecting_init,
    nullptr,
    connecting_render,
    connecting_key,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    hud_ui_icon,
    0,
    0,
    nullptr,
};

bool hud_connect(const HudJoin& join) {
    // The request and the flag are set before the connect, since hud_connect_done may run inside
    // that call and needs both.
    g_join = join;
    g_under_way = true;
    if (!menu_seams.connect(join.address.c_str())) {
        g_under_way = false;
        return false;
    }
    // If the join has already ended, its outcome chose the next screen, and switching here would
    // cover it.
    if (g_under_way) screen_switch(&screen_connecting);
    return true;
}

void hud_connect_done(int result, const char* reason) {
    g_under_way = false;
    const std::string id = text_printable(g_join.address);
    if (result == NET_CONNECT_JOINED) {
        if (g_join.remember) {
            log_info("Joined %s", id.c_str());
            saved_note_join(g_join.address, g_join.label);
            saved_save();
        } else {
            log_info("Connection to %s successful", id.c_str());
        }
        screen_switch(&screen_ingame);
        return;
    }
    const char* why = reason && *reason ? reason : "No response";
    // A caller with its own failure handler takes over completely: no warning, title or screen
    // change follows here.
    if (g_join.failed) {
        g_join.failed(why);
        return;
    }
    log_warn("Could not join %s: %s", id.c_str(), text_printable(why).c_str());
    menu_seams.title(WINDOW_TITLE);
    screen_switch(&screen_serverlist);
    hud_serverlist_disconnected(why);
}

// Returns to the browser without noting a reason, so no disconnect dialog appears for a join the
// user gave up.
void hud_connect_cancel() {
    g_under_way = false;
    log_info("Join of %s cancelled", text_printable(g_join.address).c_str());
    menu_seams.connect_cancel();
    menu_seams.title(WINDOW_TITLE);
    screen_switch(&screen_serverlist);
}
