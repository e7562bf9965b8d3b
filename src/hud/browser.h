// The server browser screen: the fetch of the list, version and news on every opening,
// pings and LAN discovery of the rows, the news strip, the address box, the sortable
// table, favourites and recent servers, the new-version and disconnect dialogs, and
// joining by row, news tile, typed address or typed map-file name.
//
//   hud_serverlist_init()               screen init and "Refresh"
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
// Largest map file opened from the address box (a full VXL map is well below).
constexpr size_t BROWSER_MAP_FILE_MAX = 64u << 20;

struct Browser {
    char address[128] = "";
    bool news_loaded = false;
    std::vector<NewsItem> news;
    bool version_outdated = false;
    bool version_closed = false;
    std::string disconnect_reason;
    double disconnect_time = -1; // clock_now() when it happened; < 0 none
    std::string website;
};

extern Browser browser;
void browser_reset();

int hud_serverlist_init();
void hud_serverlist_render(UiContext* ui, float sx, float sy);
// typed: the text came from the address box, the only source allowed to open a file.
bool hud_serverlist_join(const char* address, const char* name, bool typed);
void hud_serverlist_disconnected(const char* reason);
// The screen's icon callback: news images (32 + i) once textures exist.
Texture* hud_serverlist_icon(int id, bool* square);
// Where news images go once they are decoded (a texture upload); null keeps them.
extern void (*browser_news_image)(int index, const NewsItem& item);
