// The server browser's row model: the table behind serverlist_lock, the ping and LAN
// workers' entry point, the default order and the header sorts, the address-box filter,
// player totals, ping targets from identifiers, flags and the rows' colours.
//
//   serverlist                        rows and totals; lock `lock` around every access
//   serverlist_add_or_update(e, s, id) a LAN row (updated by identifier) or a ping result
//   serverlist_set_public(rows)       the rows of a fetched list (kept: LAN, saved rows)
//   serverlist_sort(rows, key)        default order or a header's column
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

struct ServerEntry {
    int players_current; // negative shows "-"
    int players_max;
    char name[32];
    char map[21];
    char game_mode[7];
    int ping; // milliseconds; -1 not measured
    char identifier[32];
    char country[4]; // "LAN" for servers found on the local network
    uint8_t saved;   // SERVER_SAVED_* bits: shown from the favourites file
};

enum ServerSaved {
    SERVER_FAVOURITE = 1,
    SERVER_RECENT = 2,
};

// More rows than any real list holds; a longer document or LAN flood is cut here.
constexpr size_t SERVERLIST_MAX_ROWS = 2048;

struct ServerList {
    std::mutex lock;
    std::vector<ServerEntry> rows;
    int64_t players = 0; // players_current summed over the public rows
};

extern ServerList serverlist;
// Empties the table (tests, screen opening).
void serverlist_clear();

// From the ping and LAN workers. With an entry: a LAN server, which updates the row of
// the same identifier or is appended. Without: the ping of the row whose identifier
// matches becomes ceil(seconds * 1000). Both re-sort with the default order.
void serverlist_add_or_update(const ServerEntry* entry, float seconds, const char* identifier);
// Replaces the public rows with those of a fetched list; LAN rows stay, and saved rows
// (favourites, recent) take the list's details when their identifier is in it.
void serverlist_set_public(const std::vector<ServerEntry>& rows);
// Marks the row of identifier as a favourite (added as a saved row when missing), or
// clears the mark (a row that only the favourites showed goes away).
void serverlist_mark_favourite(const char* identifier, bool on);
// Adds rows for saved servers that are not in the table yet.
void serverlist_add_saved(const std::vector<ServerEntry>& rows);

enum ServerSortKey {
    SERVER_SORT_DEFAULT,
    SERVER_SORT_PLAYERS,
    SERVER_SORT_NAME,
    SERVER_SORT_MAP,
    SERVER_SORT_MODE,
    SERVER_SORT_PING,
};

// Default: saved rows, then LAN rows, then more players, lower ping, name.
void serverlist_sort(std::vector<ServerEntry>& rows, int key);

// Whether the address-box text is a substring of the name, identifier, map or mode.
bool serverlist_matches(const ServerEntry& e, std::string_view filter);

// 64 + the country's index in the flag table, 63 when it is not there.
int serverlist_flag_icon(const char* country);

struct PingAddress {
    uint32_t host; // network byte order, as ENet stores it
    uint16_t port;
};

// Where a "kel://" identifier's game server answers pings: dotted hosts as written, a
// decimal integer as the 32-bit address (least significant byte first), port 32887 when
// absent. False for names, ports outside 1-65535 and anything unreadable.
bool serverlist_ping_target(std::string_view identifier, PingAddress* out);

struct ServerRowColors {
    uint8_t text[3];
    uint8_t ping[3];
};
// Empty and full servers are dimmed; pings below 110 green, below 200 yellow, else red.
ServerRowColors serverlist_row_colors(const ServerEntry& e);
