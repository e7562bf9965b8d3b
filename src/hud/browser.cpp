#include "hud/browser.h"

#include "config/settings.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "demo/library.h"
#include "demo/recording.h"
#include "front/fetch.h"
#include "front/open_url.h"
#include "front/ping.h"
#include "front/saved.h"
#include "front/serverlist.h"
#include "hud/demo_screen.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "hud/ui_glue.h"
#include "ui/ui.h"

#include <sys/stat.h>

#include <cstring>

Browser browser;
void (*browser_news_image)(int index, const NewsItem& item) = nullptr;

namespace {

constexpr const char* TITLE = "Cubewright v0.1.5";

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
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<size_t>(st.st_size) > BROWSER_MAP_FILE_MAX) {
        log_warn("Map file %s is too large", text_printable(path).c_str());
        return true; // it was meant as a file: do not try it as an address
    }
    auto bytes = file_try_load(path, BROWSER_MAP_FILE_MAX);
    if (!bytes) return true;
    if (!menu_seams.load_map(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size())) {
        log_warn("%s is not a map", text_printable(path).c_str());
        return true;
    }
    set_title(path);
    screen_switch(&screen_ingame);
    return true;
}

void start_requests() {
    double now = clock_now();
    fetch_want(FETCH_LIST, now);
    fetch_want(FETCH_VERSION, now);
    if (!browser.news_loaded) fetch_want(FETCH_NEWS, now);
}

void on_list(const std::string& body) {
    std::vector<ServerEntry> rows = doc_server_list(body);
    std::vector<PingRequest> targets;
    for (const ServerEntry& e : rows) {
        if (!strstr(e.identifier, "kel://")) continue;
        PingRequest r{};
        if (!serverlist_ping_target(e.identifier, &r.address)) continue;
        text_copy(r.identifier, sizeof r.identifier, e.identifier);
        targets.push_back(r);
    }
    serverlist_set_public(rows);
    log_info("Server list: %zu servers", rows.size());
    ping_queue(targets);
}

void on_version(const std::string& body) {
    log_info("newest game version: %s", text_printable(body.substr(0, 64)).c_str());
    log_info("current game version: %s", FRONT_VERSION);
    browser.version_outdated = doc_version_outdated(body);
}

void on_news(const std::string& body) {
    browser.news = doc_news(body);
    browser.news_loaded = true;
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
        if (r.kind == FETCH_NEWS) on_news(r.body);
        if (r.kind == FETCH_VERSION) on_version(r.body);
        if (r.kind == FETCH_LIST) on_list(r.body);
    }
}

void news_strip(UiContext* ui, int yres) {
    int h_row = static_cast<int>(0.3 * yres);
    int full[] = {-1};
    ui_layout_row(*ui, 1, full, h_row);
    ui_begin_panel(*ui, "News");
    int h = static_cast<int>(0.3 * yres - 4.125 * menu_text_height(ui));
    size_t n = browser.news.size();
    for (size_t first = 0; first < n; first += UI_MAX_WIDTHS) {
        size_t count = std::min<size_t>(UI_MAX_WIDTHS, n - first);
        int widths[UI_MAX_WIDTHS];
        for (size_t k = 0; k < count; k++)
            widths[k] = std::max(1, static_cast<int>(browser.news[first + k].tilesize * h));
        ui_layout_row(*ui, static_cast<int>(count), widths, 0);
        for (size_t k = 0; k < count; k++) {
            size_t i = first + k;
            const NewsItem& item = browser.news[i];
            int index = static_cast<int>(i);
            ui_push_id(*ui, &index, sizeof index);
            ui_layout_begin_column(*ui);
            int w[] = {widths[k]};
            ui_layout_row(*ui, 1, w, h);
            bool clicked = ui_button(*ui, "", 32 + index, UI_OPT_NOFRAME) & UI_RES_SUBMIT;
            ui_layout_row(*ui, 1, w, 0);
            UiColor text = ui->style.colors[UI_COLOR_TEXT];
            ui->style.colors[UI_COLOR_TEXT] = {uint8_t(item.color), uint8_t(item.color >> 8),
                                               uint8_t(item.color >> 16), 255};
            ui_label(*ui, item.caption.c_str());
            ui->style.colors[UI_COLOR_TEXT] = text;
            ui_layout_end_column(*ui);
            ui_pop_id(*ui);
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
    int widths[] = {-(refresh + join + fav), -(refresh + join), -refresh, -1};
    ui_layout_row(*ui, 4, widths, 0);
    bool join_now = ui_textbox(*ui, browser.address, sizeof browser.address) & UI_RES_SUBMIT;
    if (ui_button(*ui, "Favourite", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT) {
        std::string id(browser.address);
        if (id.rfind("kel://", 0) == 0) {
            bool on = saved_toggle_favourite(id, id);
            saved_save();
            log_info("%s %s the favourites", text_printable(id).c_str(),
                     on ? "added to" : "removed from");
            serverlist_mark_favourite(id.c_str(), on);
        }
    }
    join_now |= (ui_button(*ui, "Join", 16, UI_OPT_ALIGNRIGHT) & UI_RES_SUBMIT) != 0;
    bool refresh_now = ui_button(*ui, "Refresh", 17, UI_OPT_ALIGNRIGHT) & UI_RES_SUBMIT;
    if (join_now) {
        char typed[sizeof browser.address];
        memcpy(typed, browser.address, sizeof typed);
        hud_serverlist_join(typed, nullptr, true);
    } else if (refresh_now && !fetch_in_flight(FETCH_LIST)) {
        hud_serverlist_init();
    }
}

void coloured_button(UiContext* ui, const char* text, const uint8_t rgb[3], int opt,
                     bool* clicked) {
    UiColor before = ui->style.colors[UI_COLOR_TEXT];
    ui->style.colors[UI_COLOR_TEXT] = {rgb[0], rgb[1], rgb[2], 255};
    if (ui_button(*ui, text, 0, opt) & UI_RES_SUBMIT) *clicked = true;
    ui->style.colors[UI_COLOR_TEXT] = before;
}

void server_table(UiContext* ui) {
    int full[] = {-1};
    ui_layout_row(*ui, 1, full, -1);
    ui_begin_panel(*ui, "Servers");
    int W = ui_get_current_container(*ui)->body.w;
    int header[] = {int(0.12 * W), int(0.418 * W), int(0.22 * W), int(0.117 * W), -1};
    ui_layout_row(*ui, 5, header, 0);
    static const char* const HEADERS[] = {"Players", "Name", "Map", "Mode", "Ping"};
    static const int KEYS[] = {SERVER_SORT_PLAYERS, SERVER_SORT_NAME, SERVER_SORT_MAP,
                               SERVER_SORT_MODE, SERVER_SORT_PING};
    for (int i = 0; i < 5; i++)
        if (ui_button(*ui, HEADERS[i], 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT) {
            std::lock_guard<std::mutex> guard(serverlist.lock);
            serverlist_sort(serverlist.rows, KEYS[i]);
        }
    int flag = ui_item_height(*ui);
    int widths[] = {int(0.12 * W), int(0.418 * W - flag - 2 * ui->style.spacing), int(0.22 * W),
                    int(0.117 * W), -1};
    int row_widths[] = {widths[0], flag, widths[1], widths[2], widths[3], widths[4]};
    bool join = false;
    ServerEntry chosen{};
    {
        std::lock_guard<std::mutex> guard(serverlist.lock);
        int shown = 0;
        for (const ServerEntry& e : serverlist.rows) {
            if (!serverlist_matches(e, browser.address)) continue;
            shown++;
            ServerRowColors c = serverlist_row_colors(e);
            ui_layout_row(*ui, 6, row_widths, 0);
            ui_push_id(*ui, e.identifier, strnlen(e.identifier, sizeof e.identifier));
            bool clicked = false;
            char players[32];
            if (e.players_current < 0)
                snprintf(players, sizeof players, "-");
            else
                snprintf(players, sizeof players, "%i/%i", e.players_current, e.players_max);
            coloured_button(ui, players, c.text, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME, &clicked);
            if (ui_button(*ui, "", serverlist_flag_icon(e.country), UI_OPT_NOFRAME) & UI_RES_SUBMIT)
                clicked = true;
            char name[40];
            snprintf(name, sizeof name, "%s%s", (e.saved & SERVER_FAVOURITE) ? "* " : "", e.name);
            coloured_button(ui, name, c.text, UI_OPT_NOFRAME, &clicked);
            coloured_button(ui, e.map, c.text, UI_OPT_NOFRAME, &clicked);
            coloured_button(ui, e.game_mode, c.text, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME, &clicked);
            char ping[16];
            if (e.ping >= 0)
                snprintf(ping, sizeof ping, "%ims", e.ping);
            else
                snprintf(ping, sizeof ping, "?");
            coloured_button(ui, ping, c.ping, UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME, &clicked);
            ui_pop_id(*ui);
            if (clicked && !join) {
                join = true;
                chosen = e; // joined after the lock is released: a connect takes seconds
            }
        }
        if (shown == 0) {
            ui_layout_row(*ui, 1, full, 0);
            ui_button(*ui, "Fetching servers...", 0,
                      UI_OPT_ALIGNCENTER | UI_OPT_NOFRAME | UI_OPT_NOINTERACT);
        }
    }
    ui_end_panel(*ui);
    if (join) hud_serverlist_join(chosen.identifier, chosen.name, false);
}

void version_dialog(UiContext* ui, float s, int xres) {
    const char* title = "NEW CLIENT VERSION AVAILABLE!";
    UiRect r = {int((xres - 350 * s) / 2), int(200 * s), int(350 * s), int(200 * s)};
    if (!ui_begin_window(*ui, title, r,
                         UI_OPT_HOLDFOCUS | UI_OPT_NOCLOSE | UI_OPT_NORESIZE | UI_OPT_NOSCROLL))
        return;
    ui_bring_to_front(*ui, ui_get_current_container(*ui));
    int full[] = {-1};
    ui_layout_row(*ui, 1, full, -int(1.75 * menu_text_height(ui)));
    std::string text = "Your game is outdated and should be updated immediately.\n\nHead over to " +
                       browser.website + ".";
    ui_text(*ui, text.c_str());
    int widths[] = {-int(1.6 * menu_text_width(ui, "Close")), -1};
    ui_layout_row(*ui, 2, widths, 0);
    if (ui_button(*ui, "Go to website", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT)
        open_url(browser.website);
    if (ui_button(*ui, "Close", 0, UI_OPT_ALIGNCENTER) & UI_RES_SUBMIT)
        browser.version_closed = true;
    ui_end_window(*ui);
}

void disconnect_dialog(UiContext* ui, float s, int xres) {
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
    browser.address[0] = 0;
    browser.news_loaded = false;
    browser.news.clear();
    browser.version_outdated = false;
    browser.version_closed = false;
    browser.disconnect_reason.clear();
    browser.disconnect_time = -1;
}

int hud_serverlist_init() {
    ping_clear();
    if (menu_seams.connected()) menu_seams.disconnect();
    menu_seams.title(TITLE);
    menu_seams.release_cursor();
    serverlist_clear();
    serverlist_add_saved(saved_rows());
    browser.version_outdated = false;
    browser.version_closed = false;
    browser.website = settings.website;
    start_requests();
    browser.address[0] = 0;
    return 0;
}

void hud_serverlist_render(UiContext* ui, float sx, float sy) {
    if (!ui) return;
    int xres = menu_xres(sx), yres = menu_yres(sy);
    char totals[64];
    {
        std::lock_guard<std::mutex> guard(serverlist.lock);
        size_t count = serverlist.rows.size();
        if (count == 0)
            snprintf(totals, sizeof totals, "No servers");
        else
            snprintf(totals, sizeof totals, "%lli players on %zu servers",
                     static_cast<long long>(serverlist.players), count);
    }
    if (menu_begin(ui, sx, sy, MENU_TAB_SERVERS, totals)) {
        if (browser.news_loaded && settings.show_news && !browser.news.empty())
            news_strip(ui, yres);
        address_row(ui);
        server_table(ui);
        menu_end(ui);
    }
    if (active_screen != &screen_serverlist) return; // joined: the game owns the frame now
    if (browser.version_outdated && !browser.version_closed) version_dialog(ui, sy, xres);
    if (browser.disconnect_time >= 0 &&
        clock_now() - browser.disconnect_time < BROWSER_DISCONNECT_SECONDS)
        disconnect_dialog(ui, sy, xres);
    poll_requests();
    open_url_reap();
}

bool hud_serverlist_join(const char* address, const char* name, bool typed) {
    if (!address || !*address) return false;
    if (typed && demo_is_file_name(address)) return hud_demo_play(address);
    if (typed && strncmp(address, "kel://", 6) != 0 && open_map_file(address)) return true;
    std::string id(address), label(name ? name : "");
    // A typed "host:port" means a game server too.
    if (typed && id.find("://") == std::string::npos) id = "kel://" + id;
    if (id.rfind("kel://", 0) != 0) {
        log_warn("Not a server address: %s", text_printable(address).c_str());
        return false;
    }
    set_title(name);
    demo_note_server(id.c_str(), label.c_str());
    if (!menu_seams.connect(id.c_str())) {
        log_warn("Could not join %s", text_printable(id).c_str());
        set_title(nullptr);
        return false;
    }
    log_info("Joined %s", text_printable(id).c_str());
    saved_note_join(id, label);
    saved_save();
    screen_switch(&screen_ingame);
    return true;
}

void hud_serverlist_disconnected(const char* reason) {
    browser.disconnect_reason = reason ? text_printable(reason) : "";
    browser.disconnect_time = clock_now();
}

Texture* hud_serverlist_icon(int id, bool* square) {
    if (id >= HUD_UI_NEWS_FIRST && id < HUD_UI_NEWS_FIRST + int(DOC_NEWS_MAX))
        return hud_news_texture(id - HUD_UI_NEWS_FIRST); // drawn in the tile's own shape
    return hud_ui_icon(id, square);
}
