// The server browser screen: the fetch of the list, version and news on every opening
// and Refresh (the rows shown stay until new ones come), LAN discovery from the opening on,
// pings of every row, the news strip (read on a worker), the labelled filter and address
// box, the sortable table with its hovered row, favourites and recent servers, the
// new-version and disconnect dialogs, and joining by row, news tile, typed address or
// typed map-file name.
//
//   hud_serverlist_init()               screen init
//   hud_serverlist_refresh()            "Refresh": the requests, discovery and pings again
//   hud_serverlist_render(ui, sx, sy)   the screen's frame (polls the requests last)
//   hud_serverlist_join(a, name, typed) joins a server, or opens a map file typed by the user
//   hud_serverlist_disconnected(text)   the reason shown after the server dropped us
#pragma once

#include "front/documents.h"

#include <string>
#include <vector>

struct UiContext;
struct Texture;

constexpr double BROWSER_DISCONNECT_SECONDS = 10.0;
// The box both filters the table and takes an address to join.
constexpr const char* BROWSER_FILTER_LABEL = "Filter or address:";
// Largest map file opened from the address box (a full VXL map is well below).
constexpr size_t BROWSER_MAP_FILE_MAX = 64u << 20;

// A row as the last frame drew it: a press joins what the player saw under the pointer,
// even when the table re-sorted since.
struct BrowserRowHit {
    int x, y, w, h;
    ServerEntry entry;
};

struct Browser {
    char address[128] = "";
    bool news_loaded = false;
    bool news_reading = false; // the feed arrived and a worker reads it
    std::vector<NewsItem> news;
    bool version_outdated = false;
    bool version_closed = false;
    std::string disconnect_reason;
    double disconnect_time = -1; // clock_now() when it happened; < 0 none
    std::string website;
    std::vector<BrowserRowHit> drawn_rows;
    std::vector<ServerEntry> frame_rows; // the table as this frame draws it
};

extern Browser browser;
void browser_reset();

int hud_serverlist_init();
void hud_serverlist_refresh();
void hud_serverlist_render(UiContext* ui, float sx, float sy);
// typed: the text came from the address box, the only source allowed to open a file.
bool hud_serverlist_join(const char* address, const char* name, bool typed);
void hud_serverlist_disconnected(const char* reason);
// The screen's icon callback: news images (32 + i) once textures exist.
Texture* hud_serverlist_icon(int id, bool* square);
// Where news images go once they are decoded (a texture upload); null keeps them.
extern void (*browser_news_image)(int index, const NewsItem& item);
