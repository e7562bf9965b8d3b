/*
 * Keeps the shared server rows and merges into them what the public list, LAN replies, ping
 * answers and the saved servers say. The functions that change the list hold serverlist.lock for
 * their whole run and the helpers rely on that; the mutex is not recursive, so the locking
 * functions must not call one another. Nearly every change ends in a re-sort, so a row's index or
 * address means nothing once the lock is released. Sorting, filtering, totals, colours and
 * identifier parsing work on their arguments and take no lock.
 */
#include "front/serverlist.h"

#include "front/countries.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

ServerList serverlist;

namespace {

// The country counts as well as the flag, so a row marked "LAN" by its source is treated as local
// before any reply.
bool is_lan(const ServerEntry& e) {
    return (e.origin & SERVER_ON_LAN) || strcmp(e.country, "LAN") == 0;
}

// False for a row that is there just because it is saved; such rows are left out of the totals and
// go when they are no longer saved.
bool reported(const ServerEntry& e) {
    return (e.origin & SERVER_LISTED) || is_lan(e);
}

// Unmeasured pings (never answered, or not yet) come after every measured one.
int ping_order(const ServerEntry& a, const ServerEntry& b) {
    bool ma = a.ping >= 0, mb = b.ping >= 0;
    if (ma != mb) return ma ? -1 : 1;
    return 0;
}

// Saved rows first, then LAN rows, then more players, then measured before unmeasured pings, then
// the lower ping, and the name as the last tie-break.
bool default_less(const ServerEntry& a, const ServerEntry& b) {
    if ((a.saved != 0) != (b.saved != 0)) return a.saved != 0;
    if (is_lan(a) != is_lan(b)) return is_lan(a);
    if (a.players_current != b.players_current) return a.players_current > b.players_current;
    if (int o = ping_order(a, b)) return o < 0;
    if (a.ping != b.ping) return a.ping < b.ping;
    return strcmp(a.name, b.name) < 0;
}

ServerEntry* find(std::vector<ServerEntry>& rows, const char* identifier) {
    for (ServerEntry& e : rows)
        if (strncmp(e.identifier, identifier, sizeof e.identifier) == 0) return &e;
    return nullptr;
}

// The row of another identifier that names the same IPv4 address and port (a LAN reply
// names its sender by number, the list perhaps in dotted form).
ServerEntry* find_same_address(std::vector<ServerEntry>& rows, const char* identifier) {
    ServerHost h;
    // IPv6 addresses and host names have no v4 value to compare, so they match by identifier
    // alone.
    if (!serverlist_host_of(identifier, &h) || !h.ipv4) return nullptr;
    for (ServerEntry& e : rows) {
        ServerHost r;
        if (serverlist_host_of(e.identifier, &r) && r.ipv4 && r.v4 == h.v4 && r.port == h.port)
            return &e;
    }
    return nullptr;
}

// A LAN reply for a row we have: the server's own live count; a row no list describes takes
// every detail from it.
void merge_lan(ServerEntry& row, const ServerEntry& lan) {
    if (!(row.origin & SERVER_LISTED)) {
        memcpy(row.name, lan.name, sizeof row.name);
        memcpy(row.map, lan.map, sizeof row.map);
        memcpy(row.game_mode, lan.game_mode, sizeof row.game_mode);
        // Four bytes: the terminating zero is copied too.
        memcpy(row.country, "LAN", 4);
    }
    row.players_current = lan.players_current;
    row.players_max = lan.players_max;
    if (row.ping < 0) row.ping = lan.ping;
    row.origin |= SERVER_ON_LAN;
    // A fresh round is what keeps the row marked as local when serverlist_lan_end runs.
    row.lan_round = lan.lan_round;
}

// The list's row for a row we have: its details, while a live LAN count and a measured
// ping stay.
void merge_listed(ServerEntry& row, const ServerEntry& listed) {
    // Starts from the listed row and puts back what must survive. The identifier is not put back,
    // so a row found by address takes on the one the list uses.
    ServerEntry e = listed;
    e.saved = row.saved;
    e.origin = row.origin | SERVER_LISTED;
    e.lan_round = row.lan_round;
    if (row.ping >= 0) e.ping = row.ping;
    if (row.origin & SERVER_ON_LAN) {
        e.players_current = row.players_current;
        e.players_max = row.players_max;
    }
    row = e;
}

// Reads the sort settings, so the caller must hold the lock.
void resort(std::vector<ServerEntry>& rows) {
    serverlist_sort(rows, serverlist.sort_key, serverlist.sort_reverse);
}

bool parse_uint(std::string_view s, uint64_t max, uint64_t* out) {
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit value.
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be digits: "80x" stops early and is refused, as are signs, which
    // from_chars does not take for unsigned values.
    if (ec != std::errc() || p != s.data() + s.size() || v > max) return false;
    *out = v;
    return true;
}

bool only(std::string_view s, const char* chars) {
    return s.find_first_not_of(chars) == std::string_view::npos;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Folds ASCII letters only; other bytes must match exactly. An empty part is found in any text.
bool contains_folded(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (size_t i = 0; i + part.size() <= text.size(); i++) {
        size_t k = 0;
        while (k < part.size() && lower(text[i + k]) == lower(part[k])) k++;
        if (k == part.size()) return true;
    }
    return false;
}

} // namespace

// Resets the sorting as well but leaves lan_round alone, so the next discovery still gets a new
// number.
void serverlist_clear() {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    serverlist.rows.clear();
    serverlist.sort_key = SERVER_SORT_DEFAULT;
    serverlist.sort_reverse = false;
}

// Takes both kinds of result: an entry is a LAN reply, which may add a row; an identifier alone is
// a ping answer, which updates an existing row or is ignored.
void serverlist_add_or_update(const ServerEntry* entry, float seconds, const char* identifier) {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    auto& rows = serverlist.rows;
    if (entry) {
        ServerEntry* row = find(rows, entry->identifier);
        if (!row) row = find_same_address(rows, entry->identifier);
        if (row) {
            merge_lan(*row, *entry);
        } else if (rows.size() < SERVERLIST_MAX_ROWS) {
            rows.push_back(*entry);
            rows.back().saved = 0;
            rows.back().origin = SERVER_ON_LAN;
        }
    } else if (identifier) {
        double ms = std::ceil(static_cast<double>(seconds) * 1000.0);
        // Rounded up, so 0.0421 seconds gives 43. Negative, huge or not-a-number values fail the
        // test and become 999999, which avoids an undefined conversion to int.
        int ping = ms >= 0 && ms < 1e6 ? static_cast<int>(ms) : 999999;
        for (ServerEntry& e : rows)
            if (strncmp(e.identifier, identifier, sizeof e.identifier) == 0) {
                e.ping = ping;
                break;
            }
    }
    resort(rows);
}

// Builds the new rows aside and swaps them in at the end. LAN and saved rows are carried over, and
// other rows last only if they were fetched again.
void serverlist_set_public(const std::vector<ServerEntry>& fetched) {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    std::vector<ServerEntry> rows;
    std::vector<ServerEntry> before;
    for (const ServerEntry& e : serverlist.rows) {
        if (e.origin & SERVER_LISTED) before.push_back(e);
        if (!(e.origin & SERVER_ON_LAN) && !e.saved && strcmp(e.country, "LAN") != 0) continue;
        ServerEntry kept = e;
        // Cleared on every carried row; merge_listed sets it again for those still in the fetched
        // list.
        kept.origin &= ~SERVER_LISTED;
        rows.push_back(kept);
    }
    for (const ServerEntry& listed : fetched) {
        // This also finds rows added earlier in the loop, so an identifier fetched twice ends up
        // as one row with the later details.
        ServerEntry* row = find(rows, listed.identifier);
        if (!row) {
            row = find_same_address(rows, listed.identifier);
            // An address match is accepted for live LAN rows only; a saved row under a different
            // identifier stays separate.
            if (row && !(row->origin & SERVER_ON_LAN)) row = nullptr;
        }
        if (row) {
            merge_listed(*row, listed);
        } else if (rows.size() < SERVERLIST_MAX_ROWS) {
            ServerEntry e = listed;
            e.saved = 0;
            e.origin = SERVER_LISTED;
            // The same server in the list before: its ping stands until a new one comes.
            if (ServerEntry* old = find(before, e.identifier); old && e.ping < 0)
                e.ping = old->ping;
            rows.push_back(e);
        }
    }
    resort(rows);
    serverlist.rows.swap(rows);
}

void serverlist_mark_favourite(const char* identifier, bool on) {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    auto& rows = serverlist.rows;
    ServerEntry* row = find(rows, identifier);
    if (on && !row && rows.size() < SERVERLIST_MAX_ROWS) {
        // A favourite that no row describes yet: its identifier serves as its name, and -1 marks
        // the ping as unmeasured. Its origin is 0, so unmarking it removes it again.
        ServerEntry e{};
        e.players_current = -1;
        e.ping = -1;
        snprintf(e.identifier, sizeof e.identifier, "%s", identifier);
        snprintf(e.name, sizeof e.name, "%s", identifier);
        rows.push_back(e);
        // Taken after push_back, which may move the rows.
        row = &rows.back();
    }
    if (!row) return;
    if (on) {
        row->saved |= SERVER_FAVOURITE;
    } else {
        row->saved &= ~SERVER_FAVOURITE;
        // Shown only for being saved: no list, LAN or recent row behind it.
        if (!row->saved && !reported(*row)) rows.erase(rows.begin() + (row - rows.data()));
    }
    resort(rows);
}

void serverlist_add_saved(const std::vector<ServerEntry>& saved) {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    auto& rows = serverlist.rows;
    // The saved rows passed in are the complete set, so old marks go first; a server missing from
    // it loses its mark and, if nothing else reports it, its row.
    for (ServerEntry& e : rows) e.saved = 0;
    for (const ServerEntry& e : saved) {
        if (ServerEntry* row = find(rows, e.identifier))
            row->saved |= e.saved;
        else if (rows.size() < SERVERLIST_MAX_ROWS)
            rows.push_back(e);
    }
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const ServerEntry& e) { return !e.saved && !reported(e); }),
               rows.end());
    resort(rows);
}

uint8_t serverlist_lan_begin() {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    // The returned round has 8 bits, so 0 follows 255; rounds are compared for equality alone,
    // never for order.
    return ++serverlist.lan_round;
}

// Ends a discovery: rows that did not answer in this round stop being local. Listed and saved ones
// stay, the others are removed.
void serverlist_lan_end(uint8_t round) {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    auto& rows = serverlist.rows;
    for (ServerEntry& e : rows) {
        if (!(e.origin & SERVER_ON_LAN) || e.lan_round == round) continue;
        e.origin &= ~SERVER_ON_LAN;
        // With "LAN" left in place is_lan would still be true, and the removal below, which needs
        // an empty country, would skip the row.
        if (!(e.origin & SERVER_LISTED) && strcmp(e.country, "LAN") == 0) e.country[0] = 0;
    }
    // Gone from the LAN and nothing else shows it.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const ServerEntry& e) {
                                  return e.origin == 0 && !e.saved && e.country[0] == 0;
                              }),
               rows.end());
    resort(rows);
}

void serverlist_sort(std::vector<ServerEntry>& rows, int key, bool reverse) {
    auto by = [&](auto less) {
        std::stable_sort(rows.begin(), rows.end(), [&](const ServerEntry& a, const ServerEntry& b) {
            // Reversing swaps the arguments instead of the finished order, so rows that compare
            // equal keep their relative places either way.
            return reverse ? less(b, a) : less(a, b);
        });
    };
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
        // Reversed or not, the unmeasured stay last.
        std::stable_sort(rows.begin(), rows.end(), [&](const ServerEntry& a, const ServerEntry& b) {
            if (int o = ping_order(a, b)) return o < 0;
            return reverse ? a.ping > b.ping : a.ping < b.ping;
        });
        break;
    default:
        // The default order ignores reverse.
        std::stable_sort(rows.begin(), rows.end(), default_less);
        break;
    }
}

void serverlist_choose_sort(int key) {
    std::lock_guard<std::mutex> guard(serverlist.lock);
    // Choosing the current key again flips the direction; a new key, or the default, starts
    // unreversed.
    if (key != SERVER_SORT_DEFAULT && key == serverlist.sort_key) {
        serverlist.sort_reverse = !serverlist.sort_reverse;
    } else {
        serverlist.sort_key = key;
        serverlist.sort_reverse = false;
    }
    resort(serverlist.rows);
}

bool serverlist_matches(const ServerEntry& e, std::string_view filter) {
    if (filter.empty()) return true;
    for (const char* field : {e.name, e.identifier, e.map, e.game_mode})
        if (contains_folded(field, filter)) return true;
    return false;
}

ServerTotals serverlist_totals(std::span<const ServerEntry> rows, std::string_view filter) {
    ServerTotals t;
    for (const ServerEntry& e : rows) {
        if (!reported(e) || !serverlist_matches(e, filter)) continue;
        t.servers++;
        // An unknown count of -1 must not lower the sum.
        if (e.players_current > 0) t.players += e.players_current;
    }
    return t;
}

int serverlist_flag_icon(const char* country) {
    auto codes = country_codes();
    // The binary search needs the codes in strcmp order. The code at index 2 gives icon 66, and
    // one not found gives 63.
    auto it = std::lower_bound(codes.begin(), codes.end(), country,
                               [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    if (it == codes.end() || strcmp(*it, country) != 0) return 63;
    return 64 + static_cast<int>(it - codes.begin());
}

bool serverlist_host_of(std::string_view id, ServerHost* out) {
    size_t scheme = id.find("kel://");
    if (scheme == std::string_view::npos) return false;
    std::string_view rest = id.substr(scheme + 6);
    std::string_view host, after;
    if (!rest.empty() && rest[0] == '[') {
        // IPv6 addresses contain colons themselves, so the brackets decide where the port begins.
        size_t close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(1, close - 1);
        after = rest.substr(close + 1);
        if (!after.empty() && after[0] != ':') return false;
    } else {
        size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        after = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    }
    uint64_t port = 32887;
    if (!after.empty() && !parse_uint(after.substr(1), 65535, &port)) return false;
    // The length check leaves room for the terminating zero in every copy below.
    if (port == 0 || host.empty() || host.size() >= sizeof out->host) return false;

    ServerHost h{};
    h.port = static_cast<uint16_t>(port);
    uint8_t parts[4];
    if (rest[0] == '[') {
        char text[sizeof h.host];
        memcpy(text, host.data(), host.size());
        text[host.size()] = 0;
        in6_addr a6;
        if (!only(host, "0123456789abcdefABCDEF:.") || inet_pton(AF_INET6, text, &a6) != 1)
            return false;
        memcpy(h.host, text, host.size() + 1);
    } else if (only(host, "0123456789")) {
        // Least significant byte first is the first part of the dotted form.
        uint64_t v;
        if (!parse_uint(host, 0xFFFFFFFFu, &v)) return false;
        // 16777343 is 0x0100007F, which gives the parts 127, 0, 0, 1.
        for (int i = 0; i < 4; i++) parts[i] = uint8_t(v >> (8 * i));
        h.ipv4 = true;
    } else if (only(host, "0123456789.")) {
        size_t start = 0;
        for (int i = 0; i < 4; i++) {
            size_t dot = host.find('.', start);
            // The first three parts must be followed by a dot and the fourth must not: "1.2.3"
            // fails at the third part, "1.2.3.4.5" at the fourth.
            if ((i < 3) != (dot != std::string_view::npos)) return false;
            uint64_t v;
            if (!parse_uint(host.substr(start, dot - start), 255, &v)) return false;
            parts[i] = static_cast<uint8_t>(v);
            start = dot + 1;
        }
        h.ipv4 = true;
    } else {
        // A name as the resolver takes it; nothing that could mean something else to it.
        const char* name_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.";
        if (!only(host, name_chars) || host.front() == '.' || host.front() == '-' ||
            host.back() == '-' || host.find("..") != std::string_view::npos)
            return false;
        memcpy(h.host, host.data(), host.size());
        h.host[host.size()] = 0;
    }
    if (h.ipv4) {
        // Copied in dotted order, which makes v4 a network-order value. Numeric and dotted forms
        // both end here, so the same address always yields the same v4 and host text.
        memcpy(&h.v4, parts, 4);
        snprintf(h.host, sizeof h.host, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    }
    *out = h;
    return true;
}

ServerRowColors serverlist_row_colors(const ServerEntry& e) {
    int max = std::max(e.players_max, 0);
    // Empty and full servers are drawn at half brightness: text 115 instead of 230, ping 127
    // instead of 255. A negative maximum counts as 0, so any known player count is then full.
    int d = (e.players_current == 0 || e.players_current >= max) ? 2 : 1;
    ServerRowColors c{};
    uint8_t grey = static_cast<uint8_t>(230 / d);
    c.text[0] = c.text[1] = c.text[2] = grey;
    uint8_t full = static_cast<uint8_t>(255 / d);
    if (e.ping < 0) {
        // An unmeasured ping takes the text colour. Measured ones light component 1 below 110 ms,
        // components 0 and 1 below 200, and component 0 alone from 200 on.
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
