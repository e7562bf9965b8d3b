// The server browser's row model: the table behind serverlist_lock, the ping and LAN
// workers' entry points, the default order and the header sorts, the address-box filter,
// the header's totals, where an identifier's server answers, flags and the rows' colours.
//
//   serverlist                        rows and the chosen order; lock `lock` around every access
//   serverlist_add_or_update(e, s, id) a LAN row (merged with its listed row) or a ping result
//   serverlist_set_public(rows)       the rows of a fetched list (kept: LAN, saved rows)
//   serverlist_choose_sort(key)       a header's order; the same header again reverses it
//   serverlist_lan_begin() / _end(r)  one LAN discovery: rows it did not hear go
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
    char country[4];   // "LAN" for servers found only on the local network
    uint8_t saved;     // SERVER_FAVOURITE, SERVER_RECENT: shown from the favourites file
    uint8_t origin;    // SERVER_LISTED, SERVER_ON_LAN: who told us about it
    uint8_t lan_round; // the LAN discovery that heard it last
};

enum ServerSaved {
    SERVER_FAVOURITE = 1,
    SERVER_RECENT = 2,
};

enum ServerOrigin {
    SERVER_LISTED = 1, // in the list service's document
    SERVER_ON_LAN = 2, // answered LAN discovery
};

// More rows than any real list holds; a longer document or LAN flood is cut here.
constexpr size_t SERVERLIST_MAX_ROWS = 2048;

enum ServerSortKey {
    SERVER_SORT_DEFAULT,
    SERVER_SORT_PLAYERS,
    SERVER_SORT_NAME,
    SERVER_SORT_MAP,
    SERVER_SORT_MODE,
    SERVER_SORT_PING,
};

struct ServerList {
    std::mutex lock;
    std::vector<ServerEntry> rows;
    // The order every change keeps: a header chosen by the user stays until the screen
    // opens again, so rows do not jump under the pointer when a ping arrives.
    int sort_key = SERVER_SORT_DEFAULT;
    bool sort_reverse = false;
    uint8_t lan_round = 0;
};

extern ServerList serverlist;
// Empties the table and goes back to the default order (tests, the screen's first opening).
void serverlist_clear();

// From the ping and LAN workers. With an entry: a LAN server, which updates the row of the
// same identifier or of the same address (a listed server seen on the LAN too: one row,
// marked as both), or is appended. Without: the ping of the row whose identifier matches
// becomes ceil(seconds * 1000). Both keep the chosen order.
void serverlist_add_or_update(const ServerEntry* entry, float seconds, const char* identifier);
// Replaces the listed rows with those of a fetched list; LAN and saved rows stay, and take
// the list's details when the list has them. A row that was listed before keeps its ping.
void serverlist_set_public(const std::vector<ServerEntry>& rows);
// Marks the row of identifier as a favourite (added as a saved row when missing), or
// clears the mark (a row that only the favourites showed goes away).
void serverlist_mark_favourite(const char* identifier, bool on);
// The saved servers as they are now: their marks move to these rows (added when missing),
// and a row that only a saved mark showed goes when the mark does.
void serverlist_add_saved(const std::vector<ServerEntry>& rows);
// A new LAN discovery: its number, which its rows carry.
uint8_t serverlist_lan_begin();
// Discovery `round` is over: LAN rows it did not hear go (a listed or saved row only loses
// its LAN mark).
void serverlist_lan_end(uint8_t round);

// Sorts by the key, reversed when asked. Default: saved rows, then LAN rows, then more
// players, lower ping, name. Rows that never answered a ping come after those that did,
// in the default order and in the ping column both ways.
void serverlist_sort(std::vector<ServerEntry>& rows, int key, bool reverse = false);
// A header click: that column's order, or the reverse when it is already the order.
void serverlist_choose_sort(int key);

// Whether the address-box text is in the name, identifier, map or mode, ignoring case.
bool serverlist_matches(const ServerEntry& e, std::string_view filter);

struct ServerTotals {
    int64_t players = 0; // summed without overflow
    int servers = 0;
};
// What the header reports: the rows the filter shows that a list or the LAN told us of
// (not the saved rows that nobody reported).
ServerTotals serverlist_totals(std::span<const ServerEntry> rows, std::string_view filter);

// 64 + the country's index in the flag table, 63 when it is not there.
int serverlist_flag_icon(const char* country);

// Where a "kel://" identifier's game server answers.
struct ServerHost {
    char host[64]; // dotted IPv4, IPv6 without its brackets, or a host name
    uint16_t port; // 32887 when the identifier names none
    bool ipv4;     // the host is an IPv4 address, also in v4
    uint32_t v4;   // network byte order, as the sockets hold it
};

// Hosts as dotted IPv4, one decimal integer (the 32-bit address, least significant byte
// first), an IPv6 address in brackets, or a host name (letters, digits, '-' and '.').
// False for a port outside 1-65535 or followed by anything, digits and dots that are no
// address, and anything else.
bool serverlist_host_of(std::string_view identifier, ServerHost* out);

struct ServerRowColors {
    uint8_t text[3];
    uint8_t ping[3];
};
// Empty and full servers are dimmed; pings below 110 green, below 200 yellow, else red.
ServerRowColors serverlist_row_colors(const ServerEntry& e);
