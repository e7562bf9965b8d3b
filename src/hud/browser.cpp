/*
 * Draws the server browser and turns the user's choices into joins. Opening the screen resets its
 * state and starts the requests; each frame then copies the shared rows under their lock, lays out
 * the menu from that copy and last collects finished requests, so a list that arrives is drawn
 * from the next frame on. Fetched news goes through a worker before it reaches the strip. A
 * pressed row, a clicked game-server tile and typed text meet in hud_serverlist_join, which
 * chooses between demo, map file and network. State that outlives a frame sits in the global
 * browser.
 */
#include "hud/browser.h"

#include "config/settings.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "demo/library.h"
#include "demo/recording.h"
#include "front/fetch.h"
#include "front/news_worker.h"
#include "front/open_url.h"
#include "front/ping.h"
#include "front/saved.h"
#include "front/serverlist.h"
#include "game/state.h"
#include "hud/connecting.h"
#include "hud/demo_screen.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "hud/ui_glue.h"
#include "ui/ui.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>

Browser browser;
// on_news_read tests it before each call. It has to be set before the feed is read, because the
// images are handed over once, at that moment.
void (*browser_news_image)(int index, const NewsItem& item) = nullptr;

namespace {

constexpr const char* TITLE = "Cubewright v0.1.5";

// A null or empty name gives the bare title, which is how a failed connect takes the server's name
// off the window again.
void set_title(const char* name) {
    if (name && *name) {
        std::string t = std::string(TITLE) + " - " + text_printable(name);
        menu_seams.title(t.c_str());
    } else {
        menu_seams.title(TITLE);
    }
}

// A map file: only a regular file of sane size, named by what the user typed.
bool open_map_file(const char* path) {
    struct stat st;
    // False means the text names no regular file, and hud_serverlist_join goes on to read it as an
    // address. The later exits return true even when no map was loaded.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The limit is 64 << 20 = 67108864 bytes, and a file of exactly that size still passes. It is
    // given to the read as well, since the size from stat can be stale by then.
    if (static_cast<size_t>(st.st_size) > BROWSER_MAP_FILE_MAX) {
        log_warn("Map file %s is too large", text_printable(path).c_str());
        return true; // it was meant as a file: do not try it as an address
    }
    auto bytes = file_try_load(path, BROWSER_MAP_FILE_MAX);
    if (!bytes) return true;
    // The title and the screen change after this succeeds, so a file that is no map leaves the
    // browser as it was.
    if (!menu_seams.load_map(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size())) {
        log_warn("%s is not a map", text_printable(path).c_str());
        return true;
    }
    set_title(path);
    screen_switch(&screen_ingame);
    return true;
}

// Pings for rows: those of the list when it arrives, every row the screen shows when it
// opens or is refreshed (favourites and recent servers too).
void ping_rows(const std::vector<ServerEntry>& rows) {
    std::vector<PingRequest> targets;
    for (const ServerEntry& e : rows) {
        PingRequest r;
        // Rows without a server address, or that give no ping request, are skipped without a
        // message; r is used after ping_request_for has returned true.
        if (strstr(e.identifier, "kel://") && ping_request_for(e.identifier, &r))
            targets.push_back(r);
    }
    ping_targets(targets);
}

void on_list(const std::string& body) {
    std::vector<ServerEntry> rows = doc_server_list(body);
    serverlist_set_public(rows);
    log_info("Server list: %zu servers", rows.size());
    ping_rows(rows);
}

void on_version(const std::string& body) {
    // At most 64 characters of the body reach the log, however long the answer is; an empty body
    // logs an empty version. The comparison below gets the whole body.
    log_info("newest game version: %s", text_printable(body.substr(0, 64)).c_str());
    log_info("current game version: %s", FRONT_VERSION);
    browser.version_outdated = doc_version_outdated(body);
}

// An empty feed counts as loaded too. news_loaded then stays set until browser_reset, so reopening
// or refreshing the screen does not fetch the news again.
void on_news_read(std::vector<NewsItem> items) {
    browser.news = std::move(items);
    browser.news_loaded = true;
    browser.news_reading = false;
    // The index passed here is the one news_strip adds to 32 for the tile's icon, so the order of
    // browser.news must not change afterwards.
    for (size_t i = 0; i < browser.news.size(); i++)
        if (browser_news_image && !browser.news[i].rgba.empty())
            browser_news_image(static_cast<int>(i), browser.news[i]);
    log_info("News: %zu entries", browser.news.size());
}

void poll_requests() {
    std::vector<FetchResult> done;
    fetch_poll(clock_now(), done);
    for (const FetchResult& r : done) {
        if (!r.ok) continue; // the fetch module retries later, with a growing delay
        if (r.kind == FETCH_NEWS && !browser.news_loaded) {
            // Its JSON and images take longer than a frame.
            browser.news_reading = true;
            news_worker_start(r.body);
        }
        if (r.kind == FETCH_VERSION) on_version(r.body);
        if (r.kind == FETCH_LIST) on_list(r.body);
    }
    std::vector<NewsItem> items;
    // The worker is asked only while a read is under way, and on_news_read ends that state, so one
    // feed is taken over once.
    if (browser.news_reading && news_worker_poll(&items)) on_news_read(std::move(items));
}

void news_strip(UiContext* ui, int yres) {
    int h_row = static_cast<int>(0.3 * yres);
    int full[] = {-1};
    ui_layout_row(*ui, 1, full, h_row);
    ui_begin_panel(*ui, "News");
    // The image is lower than the panel by 4.125 text heights, leaving room for the caption under
    // it. With yres 1080 and a text height of 16 the panel gets 324 and the image 324 - 66 = 258.
    int h = static_cast<int>(0.3 * yres - 4.125 * menu_text_height(ui));
    size_t n = browser.news.size();
    // A layout row takes its widths from an array of UI_MAX_WIDTHS, so longer news is split over
    // several rows. If that limit were 16, 20 items would give a row of 16 and one of 4.
    for (size_t first = 0; first < n; first += UI_MAX_WIDTHS) {
        size_t count = std::min<size_t>(UI_MAX_WIDTHS, n - first);
        int widths[UI_MAX_WIDTHS];
        // Negative widths have their own meaning in the layout, as the -1 above shows, so a tile
        // is at least 1 wide: a tilesize of 0.001 at height 258 is cut to 0 and raised to 1.
        for (size_t k = 0; k < count; k++)
            widths[k] = std::max(1, static_cast<int>(browser.news[first + k].tilesize * h));
        ui_layout_row(*ui, static_cast<int>(count), widths, 0);
        for (size_t k = 0; k < count; k++) {
            size_t i = first + k;
            const NewsItem& item = browser.news[i];
            int index = static_cast<int>(i);
            // The tile buttons share the same empty label; the pushed index is what tells them
            // apart. Each push needs the matching ui_pop_id below.
            ui_push_id(*ui, &index, sizeof index);
            ui_layout_begin_column(*ui);
            int w[] = {widths[k]};
            ui_layout_row(*ui, 1, w, h);
            bool clicked = ui_button(*ui, "", 32 + index, UI_OPT_NOFRAME) & UI_RES_SUBMIT;
            ui_layout_row(*ui, 1, w, 0);
            // The text colour belongs to the whole ui, so it is saved here and put back after the
            // caption. The low byte of item.color is red: 0x0080FF gives red 255, green 128, blue
            // 0.
            UiColor text = ui->style.colors[UI_COLOR_TEXT];
            ui->style.colors[UI_COLOR_TEXT] = {uint8_t(item.color), uint8_t(item.color >> 8),
                                               uint8_t(item.color >> 16), 255};
            ui_label(*ui, item.caption.c_str());
            ui->style.colors[UI_COLOR_TEXT] = text;
            ui_layout_end_column(*ui);
            ui_pop_id(*ui);
            // Handled after the column and the ID are closed, because a join can switch screens.
            if (clicked) {
                // News links are the service's text: a game server joins, a web address
                // opens in the browser, a file name is never opened.
                if (item.url.rfind("kel://", 0) == 0)
                    hud_serverlist_join(item.url.c_str(), item.caption.c_str(), false);
                else
                    open_url(item.url);
            }
        }
    }
    ui_end_panel(*ui);
}

void address_row(UiContext* ui) {
    int refresh = static_cast<int>(1.6 * menu_text_width(ui, "Refresh"));
    int join = 2 * menu_text_width(ui, "Join");
    int fav = static_cast<int>(1.4 * menu_text_width(ui, "Favourite"));
    int label = menu_text_width(ui, BROWSER_FILTER_LABEL) + 2 * ui->style.padding;
    // Negative widths are measured from the right edge. With refresh 80, join 60 and fav 90, the
    // text box ends about 230 before the edge, Favourite about 140 and Join about 80, while
    // Refresh takes the rest.
    int widths[] = {label, -(refresh + join + fav), -(refresh + join), -refresh, -1};
    ui_layout_row(*ui, 5, widths, 0);
    ui_label(*ui, BROWSER_FILTER_LABEL);
    bool join_now = ui_textbox(*ui, browser.address, sizeof browser.address) & UI_RES_SUBMIT;
    if (ui_button(*ui, "Favourite", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT) {
        std::string id(browser.address);
        // Favourites are stored under the full address, so text without the prefix is ignored
        // here. The address serves as its own label.
        if (id.rfind("kel://", 0) == 0) {
            bool on = saved_toggle_favourite(id, id);
            saved_save();
            log_info("%s %s the favourites", text_printable(id).c_str(),
                     on ? "added to" : "removed from");
            serverlist_mark_favourite(id.c_str(), on);
        }
    }
    // Enter in the box and the button both join. The |= keeps the button drawn on the frame where
    // the box has already submitted; a short-circuit || would skip it.
    join_now |= (ui_button(*ui, "Join", 16, UI_OPT_ALIGNRIGHT) & UI_RES_SUBMIT) != 0;
    bool refresh_now = ui_button(*ui, "Refresh", 17, UI_OPT_ALIGNRIGHT) & UI_RES_SUBMIT;
    if (join_now) {
        // A join can switch screens, and opening this one empties browser.address, so the join
        // works on a copy that cannot change under it.
        char typed[sizeof browser.address];
        memcpy(typed, browser.address, sizeof typed);
        hud_serverlist_join(typed, nullptr, true);
    } else if (refresh_now && !fetch_in_flight(FETCH_LIST)) {
        // Not reached while a list request is still running, so repeated clicks do not restart it;
        // a join in the same frame also goes first.
        hud_serverlist_refresh();
    }
}

void coloured_label(UiContext* ui, const char* text, const uint8_t rgb[3], int opt) {
    UiColor before = ui->style.colors[UI_COLOR_TEXT];
    ui->style.colors[UI_COLOR_TEXT] = {rgb[0], rgb[1], rgb[2], 255};
    // A button without frame or interaction stands in for a label because it accepts an alignment
    // option.
    ui_button(*ui, text, 0, opt | UI_OPT_NOFRAME | UI_OPT_NOINTERACT);
    ui->style.colors[UI_COLOR_TEXT] = before;
}

bool inside(int x, int y, int w, int h, UiVec2 p) {
    // The right and bottom edges are outside: x 10 with width 5 covers 10 to 14. Two touching rows
    // therefore never both hold the pointer, and an empty rectangle holds nothing.
    return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h;
}

UiRect clip_to(UiRect r, UiRect clip) {
    // For r at y 90 with height 20 and a clip of 0 to 100, the result is y 90 with height 10. With
    // r at y 120 the difference is 100 - 120 = -20, which becomes height 0 rather than a negative
    // size.
    int x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
    int x1 = std::min(r.x + r.w, clip.x + clip.w), y1 = std::min(r.y + r.h, clip.y + clip.h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The row the pointer was over, as the last frame showed it, when this frame's press is
// the table's (no dialog above it, no other widget took it).
const ServerEntry* pressed_row(UiContext* ui, const UiContainer* main) {
    if (!(ui->mouse_pressed & UI_MOUSE_LEFT) || ui->press_taken || ui->hover_root != main)
        return nullptr;
    // The result points into browser.drawn_rows, which server_table replaces at its end, so the
    // caller has to copy the entry before that.
    for (const BrowserRowHit& r : browser.drawn_rows)
        if (inside(r.x, r.y, r.w, r.h, ui->mouse_pos)) return &r.entry;
    return nullptr;
}

void table_row(UiContext* ui, const ServerEntry& e, const int* row_widths, UiRect visible,
               bool pointer_here, std::vector<BrowserRowHit>& drawn) {
    ServerRowColors c = serverlist_row_colors(e);
    ui_layout_row(*ui, 6, row_widths, 0);
    UiRect whole = ui_layout_row_rect(*ui);
    UiRect seen = clip_to(whole, visible);
    // Just the visible part is recorded, so a row scrolled out of the panel, or the hidden part of
    // one at its edge, cannot be pressed.
    if (seen.w > 0 && seen.h > 0) drawn.push_back({seen.x, seen.y, seen.w, seen.h, e});
    if (pointer_here && inside(seen.x, seen.y, seen.w, seen.h, ui->mouse_pos))
        ui_draw_rect(*ui, whole, ui->style.colors[UI_COLOR_BUTTONHOVER]);
    // The ID comes from the server's address and not from the row's position, so it stays with the
    // server when the table is sorted anew. strnlen keeps the read inside the array.
    ui_push_id(*ui, e.identifier, strnlen(e.identifier, sizeof e.identifier));
    char players[32];
    // A negative count means the number of players is not known.
    if (e.players_current < 0)
        snprintf(players, sizeof players, "-");
    else
        snprintf(players, sizeof players, "%i/%i", e.players_current, e.players_max);
    coloured_label(ui, players, c.text, UI_OPT_ALIGNCENTER);
    ui_button(*ui, "", serverlist_flag_icon(e.country), UI_OPT_NOFRAME | UI_OPT_NOINTERACT);
    // A listed server that also answered on the LAN is one row, marked as both: its
    // country's flag and "[LAN]".
    bool both = (e.origin & SERVER_LISTED) && (e.origin & SERVER_ON_LAN);
    char name[48];
    // The result is cut to 47 characters and a terminating zero. A favourite seen both ways spends
    // 8 on "* [LAN] ", which leaves 39 for the name.
    snprintf(name, sizeof name, "%s%s%s", (e.saved & SERVER_FAVOURITE) ? "* " : "",
             both ? "[LAN] " : "", e.name);
    coloured_label(ui, name, c.text, 0);
    coloured_label(ui, e.map, c.text, 0);
    coloured_label(ui, e.game_mode, c.text, UI_OPT_ALIGNCENTER);
    char ping[16];
    // A ping of 0 is a real value and shows as "0ms"; a negative one means no answer is known.
    if (e.ping >= 0)
        snprintf(ping, sizeof ping, "%ims", e.ping);
    else
        snprintf(ping, sizeof ping, "?");
    coloured_label(ui, ping, c.ping, UI_OPT_ALIGNCENTER);
    ui_pop_id(*ui);
}

void server_table(UiContext* ui, const std::vector<ServerEntry>& rows) {
    // Taken before ui_begin_panel makes the panel the current container, since the hover tests
    // compare against the outer one.
    const UiContainer* main = ui_get_current_container(*ui);
    // What the last frame showed under the pointer is what this press means.
    std::optional<ServerEntry> chosen;
    if (const ServerEntry* e = pressed_row(ui, main)) chosen = *e;
    int full[] = {-1};
    ui_layout_row(*ui, 1, full, -1);
    ui_begin_panel(*ui, "Servers");
    UiContainer* panel = ui_get_current_container(*ui);
    int W = panel->body.w;
    // With W 1000 the columns are 120, 418, 220 and 117 wide, and Ping takes what is left.
    int header[] = {int(0.12 * W), int(0.418 * W), int(0.22 * W), int(0.117 * W), -1};
    ui_layout_row(*ui, 5, header, 0);
    static const char* const HEADERS[] = {"Players", "Name", "Map", "Mode", "Ping"};
    static const int KEYS[] = {SERVER_SORT_PLAYERS, SERVER_SORT_NAME, SERVER_SORT_MAP,
                               SERVER_SORT_MODE, SERVER_SORT_PING};
    for (int i = 0; i < 5; i++)
        if (ui_button(*ui, HEADERS[i], 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT)
            serverlist_choose_sort(KEYS[i]);
    int flag = ui_item_height(*ui);
    // The name gives up room for the flag so that both fit under the one Name header: with W 1000,
    // flag 20 and spacing 4 it gets 418 - 20 - 8 = 390.
    int widths[] = {int(0.12 * W), int(0.418 * W - flag - 2 * ui->style.spacing), int(0.22 * W),
                    int(0.117 * W), -1};
    int row_widths[] = {widths[0], flag, widths[1], widths[2], widths[3], widths[4]};
    // Rows below the header: the panel's body less the header row.
    UiRect visible = panel->body;
    // last_rect is still the Ping header here, so no widget may be added in between. With the body
    // and header at y 100, height 20 and spacing 4, the rows start 24 lower.
    int below_header = ui->last_rect.y + ui->last_rect.h + ui->style.spacing - visible.y;
    visible.y += below_header;
    visible.h -= below_header;
    // No row is highlighted while a mouse button is held or while another window is under the
    // pointer.
    bool pointer_here = ui->hover_root == main && !ui->mouse_down;
    std::vector<BrowserRowHit> drawn;
    int shown = 0;
    for (const ServerEntry& e : rows) {
        if (!serverlist_matches(e, browser.address)) continue;
        shown++;
        table_row(ui, e, row_widths, visible, pointer_here, drawn);
    }
    // shown counts rows that pass the filter, including those scrolled out of sight; drawn could
    // be empty although there are matches.
    if (shown == 0) {
        ui_layout_row(*ui, 1, full, 0);
        // Waiting only while there is nothing at all: a filter that matches no row says so.
        std::string text = rows.empty()
                               ? std::string("Fetching servers...")
                               : "No servers match \"" + text_printable(browser.address) + "\"";
        ui_button(*ui, text.c_str(), 0, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME | UI_OPT_NOINTERACT);
    }
    ui_end_panel(*ui);
    // What was drawn now is what the next frame's press is tested against.
    browser.drawn_rows.swap(drawn);
    // Runs after the panel is closed and works on the copy, as the swap has already replaced the
    // entry that was pressed.
    if (chosen) hud_serverlist_join(chosen->identifier, chosen->name, false);
}

void version_dialog(UiContext* ui, float s, int xres) {
    const char* title = "NEW CLIENT VERSION AVAILABLE!";
    // The sizes scale with s and the window is centred across: xres 1000 and s 1 give x = (1000 -
    // 350) / 2 = 325.
    UiRect r = {int((xres - 350 * s) / 2), int(200 * s), int(350 * s), int(200 * s)};
    if (!ui_begin_window(*ui, title, r,
                         UI_OPT_HOLDFOCUS | UI_OPT_NOCLOSE | UI_OPT_NORESIZE | UI_OPT_NOSCROLL))
        return;
    // Repeated on each frame the dialog is drawn, so the menu window does not come to lie over it.
    ui_bring_to_front(*ui, ui_get_current_container(*ui));
    int full[] = {-1};
    // The negative height lets the text fill the window down to 1.75 text heights from the bottom,
    // where the buttons go.
    ui_layout_row(*ui, 1, full, -int(1.75 * menu_text_height(ui)));
    std::string text = "Your game is outdated and should be updated immediately.\n\nHead over to " +
                       browser.website + ".";
    ui_text(*ui, text.c_str());
    int widths[] = {-int(1.6 * menu_text_width(ui, "Close")), -1};
    ui_layout_row(*ui, 2, widths, 0);
    if (ui_button(*ui, "Go to website", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT)
        open_url(browser.website);
    // The dialog stays away until the screen is opened again; going to the website does not close
    // it.
    if (ui_button(*ui, "Close", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT)
        browser.version_closed = true;
    ui_end_window(*ui);
}

void disconnect_dialog(UiContext* ui, float s, int xres) {
    // This window has no close control: it goes when the render function's time limit has passed.
    UiRect r = {int((xres - 300 * s) / 2), int(250 * s), int(300 * s), int(100 * s)};
    if (!ui_begin_window(*ui, "Disconnected from server", r,
                         UI_OPT_HOLDFOCUS | UI_OPT_NOCLOSE | UI_OPT_NORESIZE | UI_OPT_NOSCROLL))
        return;
    ui_bring_to_front(*ui, ui_get_current_container(*ui));
    int widths[] = {int(1.5 * menu_text_width(ui, "Reason:")), -1};
    ui_layout_row(*ui, 2, widths, 0);
    ui_label(*ui, "Reason:");
    ui_label(*ui, browser.disconnect_reason.c_str());
    ui_end_window(*ui);
}

} // namespace

void browser_reset() {
    // The worker is stopped before the news it would deliver and the flag that polls it are
    // cleared.
    news_worker_stop();
    browser.address[0] = 0;
    browser.news_loaded = false;
    browser.news_reading = false;
    browser.drawn_rows.clear();
    browser.news.clear();
    browser.version_outdated = false;
    browser.version_closed = false;
    browser.disconnect_reason.clear();
    browser.disconnect_time = -1;
}

int hud_serverlist_init() {
    ping_clear();
    // Opening the browser ends a live connection. The disconnect reason is left alone, so one
    // noted before the switch still shows.
    if (menu_seams.connected()) menu_seams.disconnect();
    menu_seams.title(TITLE);
    menu_seams.release_cursor();
    // The rows of the last visit stay until new ones come; the order starts as the default.
    serverlist_choose_sort(SERVER_SORT_DEFAULT);
    serverlist_add_saved(saved_rows());
    browser.version_outdated = false;
    browser.version_closed = false;
    browser.website = settings.website;
    // Without drawn rows, a press before the first table is drawn cannot join a server from the
    // last visit.
    browser.drawn_rows.clear();
    hud_serverlist_refresh();
    browser.address[0] = 0;
    return 0;
}

void hud_serverlist_refresh() {
    // Asked by the user (or by opening the screen): at once, even while a failed request
    // waits for its retry.
    double now = clock_now();
    fetch_now(FETCH_LIST, now);
    fetch_now(FETCH_VERSION, now);
    // News is asked for until it has loaded once, and not while the worker still reads a feed.
    if (!browser.news_loaded && !browser.news_reading) fetch_now(FETCH_NEWS, now);
    // Discovery does not wait for the list: a LAN party may have no list service at all.
    ping_lan(serverlist_lan_begin());
    std::vector<ServerEntry> rows;
    {
        // The lock covers just the copy; building and sending the pings happens without it. These
        // are the rows known now, and on_list pings the new ones when they arrive.
        std::lock_guard<std::mutex> guard(serverlist.lock);
        rows = serverlist.rows;
    }
    ping_rows(rows);
}

void hud_serverlist_render(UiContext* ui, float sx, float sy) {
    if (!ui) return;
    int xres = menu_xres(sx), yres = menu_yres(sy);
    // One copy of the table per frame: the header and the rows agree, and the workers
    // never wait for the drawing (nor a join, which takes time, for the lock).
    std::vector<ServerEntry>& rows = browser.frame_rows;
    {
        std::lock_guard<std::mutex> guard(serverlist.lock);
        // Assigning into the kept vector reuses its storage from frame to frame.
        rows.assign(serverlist.rows.begin(), serverlist.rows.end());
    }
    char totals[64];
    {
        // The totals use the same filter text as the table. They are counted before the box is
        // drawn, so a character typed in this frame shows in them one frame later.
        ServerTotals t = serverlist_totals(rows, browser.address);
        if (t.servers == 0)
            snprintf(totals, sizeof totals, "No servers");
        else
            snprintf(totals, sizeof totals, "%lli players on %i servers",
                     static_cast<long long>(t.players), t.servers);
    }
    if (menu_begin(ui, sx, sy, MENU_TAB_SERVERS, totals)) {
        if (browser.news_loaded && settings.show_news && !browser.news.empty())
            news_strip(ui, yres);
        address_row(ui);
        server_table(ui, rows);
        menu_end(ui);
    }
    if (active_screen != &screen_serverlist) return; // joined: the game owns the frame now
    if (browser.version_outdated && !browser.version_closed) version_dialog(ui, sy, xres);
    // A disconnect at time 100 is shown while the clock is below 110; the negative start value
    // means there was none.
    if (browser.disconnect_time >= 0 &&
        clock_now() - browser.disconnect_time < BROWSER_DISCONNECT_SECONDS)
        disconnect_dialog(ui, sy, xres);
    poll_requests();
    open_url_reap();
}

bool hud_serverlist_join(const char* address, const char* name, bool typed) {
    if (!address || !*address) return false;
    if (typed && demo_is_file_name(address)) return hud_demo_play(address);
    // An address with the prefix skips the file check. For other text, true means it was taken as
    // a file, even if that file held no map.
    if (typed && strncmp(address, "kel://", 6) != 0 && open_map_file(address)) return true;
    std::string id(address), label(name ? name : "");
    // A typed "host:port" means a game server too.
    if (typed && id.find("://") == std::string::npos) id = "kel://" + id;
    // Tested after the prefix was added, so this refuses typed text with another scheme and
    // untyped text without the game's own.
    if (id.rfind("kel://", 0) != 0) {
        log_warn("Not a server address: %s", text_printable(address).c_str());
        return false;
    }
    // Set before the connect, because a join can end before hud_connect returns and
    // hud_connect_done then sets its own title, which must stay.
    set_title(name);
    demo_note_server(id.c_str(), label.c_str());
    // The join goes on from the frame loop on its own screen, which ends it.
    if (!hud_connect({id, label, true, nullptr})) {
        // Reached when the connect could not even start. A join that fails later is reported
        // through hud_connect_done, after true was returned here.
        log_warn("Could not join %s", text_printable(id).c_str());
        set_title(nullptr);
        return false;
    }
    return true;
}

void hud_serverlist_disconnected(const char* reason) {
    // Cleaned here, so the dialog can show the text as it is. Each call also starts the display
    // time again.
    browser.disconnect_reason = reason ? text_printable(reason) : "";
    browser.disconnect_time = clock_now();
}

Texture* hud_serverlist_icon(int id, bool* square) {
    // News icons take DOC_NEWS_MAX numbers from HUD_UI_NEWS_FIRST on, the end excluded; for them
    // square is left unset.
    if (id >= HUD_UI_NEWS_FIRST && id < HUD_UI_NEWS_FIRST + int(DOC_NEWS_MAX))
        return hud_news_texture(id - HUD_UI_NEWS_FIRST); // drawn in the tile's own shape
    return hud_ui_icon(id, square);
}
