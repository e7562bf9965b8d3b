/*
 * Holds the server browser's table and the values worked out from its rows. Fetched lists, saved
 * servers, LAN replies and ping results are merged by identifier under serverlist.lock, and each
 * merge ends by restoring the default order. The saved bits outlive a replacement of the row's
 * other details. The sort, filter, icon, target and colour functions take no lock, so a caller
 * that passes them shared rows must already hold it.
 */
#include "front/serverlist.h"

#include "front/countries.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

ServerList serverlist;

namespace {

bool is_lan(const ServerEntry& e) {
    return strcmp(e.country, "LAN") == 0;
}

// Each test decides only when the two rows differ on it, which keeps this a strict weak ordering,
// as std::stable_sort requires.
bool default_less(const ServerEntry& a, const ServerEntry& b) {
    if ((a.saved != 0) != (b.saved != 0)) return a.saved != 0;
    if (is_lan(a) != is_lan(b)) return is_lan(a);
    if (a.players_current != b.players_current) return a.players_current > b.players_current;
    if (a.ping != b.ping) return a.ping < b.ping;
    return strcmp(a.name, b.name) < 0;
}

// Negative counts mean "unknown" and must not lower the sum.
int64_t public_players(const std::vector<ServerEntry>& rows) {
    int64_t sum = 0;
    for (const ServerEntry& e : rows)
        if (!is_lan(e) && e.players_current > 0) sum += e.players_current;
    return sum;
}

// The pointer is good only until the vector is next grown, erased from or sorted.
ServerEntry* find(std::vector<ServerEntry>& rows, const char* identifier) {
    for (ServerEntry& e : rows)
        if (strncmp(e.identifier, identifier, sizeof e.identifier) == 0) return &e;
    return nullptr;
}

// Accepts plain decimal digits only: a sign, a space or trailing text fails. Ten characters are
// enough for 4294967295 and cannot overflow the 64-bit value, so the comparison with max is exact.
// On failure *out is left alone.
bool parse_uint(std::string_view s, uint64_t max, uint64_t* out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v > max) return false;
    *out = v;
    return true;
}

} // namespace

void serverlist_clear() {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    serverlist.rows.clear();
    serverlist.players = 0;
}

void serverlist_add_or_update(const ServerEntry* entry, float seconds, const char* identifier) {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    auto& rows = serverlist.rows;
    if (entry) {
        if (ServerEntry* row = find(rows, entry->identifier)) {
            // The copy below overwrites the whole row, so the saved bits are put aside first;
            // otherwise a LAN reply would drop a favourite's mark.
            uint8_t saved = row->saved;
            *row = *entry;
            row->saved = saved;
        } else if (rows.size() < SERVERLIST_MAX_ROWS) {
            rows.push_back(*entry);
        }
    } else if (identifier) {
        // Rounds up, so 0.0304 s shows as 31 ms. Negative, huge or NaN values fail the range test
        // and become 999999, since converting them to int could be undefined.
        double ms = std::ceil(static_cast<double>(seconds) * 1000.0);
        int ping = ms >= 0 && ms < 1e6 ? static_cast<int>(ms) : 999999;
        for (ServerEntry& e : rows)
            if (strncmp(e.identifier, identifier, sizeof e.identifier) == 0) {
                e.ping = ping;
                break;
            }
    }
    serverlist_sort(rows, SERVER_SORT_DEFAULT);
}

void serverlist_set_public(const std::vector<ServerEntry>& fetched) {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    // The new table is built aside: LAN and saved rows are kept first, then fetched rows update or
    // join them, and the swap publishes the result. Old public rows vanish simply by not being
    // copied. Keeping rows first also means the row limit cuts fetched rows, not saved ones.
    std::vector<ServerEntry> rows;
    for (const ServerEntry& e : serverlist.rows)
        if (is_lan(e) || e.saved) rows.push_back(e);
    for (const ServerEntry& e : fetched) {
        if (ServerEntry* row = find(rows, e.identifier); row && !is_lan(*row)) {
            uint8_t saved = row->saved;
            *row = e;
            row->saved = saved;
        } else if (rows.size() < SERVERLIST_MAX_ROWS) {
            rows.push_back(e);
        }
    }
    serverlist_sort(rows, SERVER_SORT_DEFAULT);
    // Summed after the merge, so saved rows that took a count from the list are included.
    serverlist.players = public_players(rows);
    serverlist.rows.swap(rows);
}

void serverlist_mark_favourite(const char* identifier, bool on) {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    auto& rows = serverlist.rows;
    ServerEntry* row = find(rows, identifier);
    if (on && !row && rows.size() < SERVERLIST_MAX_ROWS) {
        ServerEntry e{};
        e.players_current = -1;
        e.ping = -1;
        snprintf(e.identifier, sizeof e.identifier, "%s", identifier);
        snprintf(e.name, sizeof e.name, "%s", identifier);
        rows.push_back(e);
        // Taken after push_back, which may have moved the whole array.
        row = &rows.back();
    }
    if (!row) return;
    if (on) {
        row->saved |= SERVER_FAVOURITE;
    } else {
        row->saved &= ~SERVER_FAVOURITE;
        // Shown only for being saved: no list, LAN or recent row behind it.
        if (!row->saved && row->players_current < 0 && !is_lan(*row))
            rows.erase(rows.begin() + (row - rows.data()));
    }
    serverlist_sort(rows, SERVER_SORT_DEFAULT);
}

void serverlist_add_saved(const std::vector<ServerEntry>& saved) {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    for (const ServerEntry& e : saved) {
        // A server already in the table only gains the bits; its live details are not replaced by
        // the saved row's placeholders.
        if (ServerEntry* row = find(serverlist.rows, e.identifier))
            row->saved |= e.saved;
        else if (serverlist.rows.size() < SERVERLIST_MAX_ROWS)
            serverlist.rows.push_back(e);
    }
    serverlist_sort(serverlist.rows, SERVER_SORT_DEFAULT);
}

// The sort is stable, so rows that tie on the chosen column keep their earlier order. It must not
// lock the table itself: the functions above call it while holding the mutex, which is not
// recursive.
void serverlist_sort(std::vector<ServerEntry>& rows, int key) {
    auto by = [&](auto less) { std::stable_sort(rows.begin(), rows.end(), less); };
    switch (key) {
    case SERVER_SORT_PLAYERS:
        by([](const ServerEntry& a, const ServerEntry& b) {
            return a.players_current > b.players_current;
        });
        break;
    case SERVER_SORT_NAME:
        by([](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.name, b.name) < 0; });
        break;
    case SERVER_SORT_MAP:
        by([](const ServerEntry& a, const ServerEntry& b) { return strcmp(a.map, b.map) < 0; });
        break;
    case SERVER_SORT_MODE:
        by([](const ServerEntry& a, const ServerEntry& b) {
            return strcmp(a.game_mode, b.game_mode) < 0;
        });
        break;
    case SERVER_SORT_PING:
        by([](const ServerEntry& a, const ServerEntry& b) { return a.ping < b.ping; });
        break;
    default:
        by(default_less);
        break;
    }
}

// The match is case-sensitive, and an empty filter accepts every row.
bool serverlist_matches(const ServerEntry& e, std::string_view filter) {
    if (filter.empty()) return true;
    for (const char* field : {e.name, e.identifier, e.map, e.game_mode})
        if (std::string_view(field).find(filter) != std::string_view::npos) return true;
    return false;
}

int serverlist_flag_icon(const char* country) {
    auto codes = country_codes();
    // The binary search needs country_codes() to be in strcmp order. It returns the first code not
    // less than the wanted one, so equality still has to be checked.
    auto it = std::lower_bound(codes.begin(), codes.end(), country,
                               [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    if (it == codes.end() || strcmp(*it, country) != 0) return 63;
    return 64 + static_cast<int>(it - codes.begin());
}

bool serverlist_ping_target(std::string_view id, PingAddress* out) {
    size_t scheme = id.find("kel://");
    if (scheme == std::string_view::npos) return false;
    std::string_view rest = id.substr(scheme + 6);
    size_t colon = rest.find(':');
    std::string_view host = rest.substr(0, colon);
    // Used when there is no colon; a colon with nothing after it fails in parse_uint instead.
    uint64_t port = 32887;
    if (colon != std::string_view::npos && !parse_uint(rest.substr(colon + 1), 65535, &port))
        return false;
    if (port == 0 || host.empty()) return false;
    uint32_t addr = 0; // bytes in network order
    if (host.find('.') != std::string_view::npos) {
        uint8_t parts[4];
        size_t start = 0;
        for (int i = 0; i < 4; i++) {
            size_t dot = host.find('.', start);
            // The first three parts must end in a dot and the fourth must not, so "1.2.3" and
            // "1.2.3.4.5" both fail.
            if ((i < 3) != (dot != std::string_view::npos)) return false;
            uint64_t v;
            // On the last part dot is npos, and substr clamps the huge length to the end of the
            // host.
            if (!parse_uint(host.substr(start, dot - start), 255, &v)) return false;
            parts[i] = static_cast<uint8_t>(v);
            start = dot + 1;
        }
        memcpy(&addr, parts, 4);
    } else {
        uint64_t v;
        if (!parse_uint(host, 0xFFFFFFFFu, &v)) return false;
        // Least significant byte first is the first part of the dotted form, which is
        // also how the 32-bit value lies in memory on this (little-endian) machine.
        uint8_t parts[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        memcpy(&addr, parts, 4);
    }
    // Written only once everything has parsed, so a failed call leaves *out untouched.
    out->host = addr;
    out->port = static_cast<uint16_t>(port);
    return true;
}

ServerRowColors serverlist_row_colors(const ServerEntry& e) {
    int max = std::max(e.players_max, 0);
    // The divisor 2 halves the brightness: text 230 becomes 115 and a ping channel 255 becomes
    // 127. An unknown count of -1 is neither empty nor full, so such a row stays bright.
    int d = (e.players_current == 0 || e.players_current >= max) ? 2 : 1;
    ServerRowColors c{};
    uint8_t grey = static_cast<uint8_t>(230 / d);
    c.text[0] = c.text[1] = c.text[2] = grey;
    uint8_t full = static_cast<uint8_t>(255 / d);
    // An unmeasured ping takes the text colour. The other branches set only the channels they
    // need, as c starts at zero.
    if (e.ping < 0) {
        memcpy(c.ping, c.text, 3);
    } else if (e.ping < 110) {
        c.ping[1] = full;
    } else if (e.ping < 200) {
        c.ping[0] = c.ping[1] = full;
    } else {
        c.ping[0] = full;
    }
    return c;
}
