/*
 * Keeps the favourite and recently joined servers in memory and moves them to and from a JSON
 * file. Loading replaces both lists in saved_servers; toggling and joining change them in memory
 * only, so a change reaches the disk only through saved_save. saved_rows merges the two lists into
 * server-list rows. Nothing here takes a lock, so calls must not overlap across threads.
 */
#include "front/saved.h"

#include "core/file.h"
#include "core/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;

SavedServers saved_servers;

namespace {

std::vector<SavedServer> read_list(const json& j, const char* key, size_t max) {
    std::vector<SavedServer> out;
    auto it = j.find(key);
    if (it == j.end() || !it->is_array()) return out;
    for (const json& o : *it) {
        if (out.size() >= max) break;
        if (!o.is_object()) continue;
        auto id = o.find("identifier");
        if (id == o.end() || !id->is_string()) continue;
        SavedServer s;
        s.identifier = id->get<std::string>().substr(0, 31);
        if (s.identifier.rfind("kel://", 0) != 0) continue;
        auto name = o.find("name");
        if (name != o.end() && name->is_string()) s.name = name->get<std::string>().substr(0, 31);
        out.push_back(s);
    }
    return out;
}

json write_list(const std::vector<SavedServer>& list) {
    json a = json::array();
    for (const SavedServer& s : list) a.push_back({{"identifier", s.identifier}, {"name", s.name}});
    return a;
}

auto by_id(std::string_view id) {
    return [id](const SavedServer& s) { return s.identifier == id; };
}

ServerEntry row_of(const SavedServer& s, uint8_t kind) {
    ServerEntry e{};
    // Both -1 values mean "not known yet" until a list or ping fills them in.
    e.players_current = -1;
    e.ping = -1;
    text_copy(e.identifier, sizeof e.identifier, s.identifier);
    text_copy(e.name, sizeof e.name, s.name.empty() ? s.identifier : s.name);
    e.saved = kind;
    return e;
}

} // namespace

void saved_load(const std::string& path) {
    saved_servers = {};
    auto text = file_try_load(path, SAVED_FILE_MAX);
    if (!text) return;
    // With exceptions off, bad JSON gives a discarded value, which fails the object test and
    // leaves both lists empty.
    json j = json::parse(*text, nullptr, false);
    if (!j.is_object()) return;
    saved_servers.favourites = read_list(j, "favourites", SAVED_FAVOURITES_MAX);
    saved_servers.recent = read_list(j, "recent", SAVED_RECENT_MAX);
}

bool saved_save(const std::string& path) {
    json j = {{"favourites", write_list(saved_servers.favourites)},
              {"recent", write_list(saved_servers.recent)}};
    // A name cut at 31 bytes can end inside a UTF-8 character; the replace handler substitutes it
    // where the default would throw.
    return file_write(path, j.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

bool saved_is_favourite(std::string_view id) {
    auto& f = saved_servers.favourites;
    return std::find_if(f.begin(), f.end(), by_id(id)) != f.end();
}

bool saved_toggle_favourite(std::string_view id, std::string_view name) {
    auto& f = saved_servers.favourites;
    auto it = std::find_if(f.begin(), f.end(), by_id(id));
    if (it != f.end()) {
        f.erase(it);
        return false;
    }
    // An over-long id is refused, not cut, since a cut one would name another server.
    if (id.rfind("kel://", 0) != 0 || id.size() > 31 || f.size() >= SAVED_FAVOURITES_MAX)
        return false;
    f.push_back({std::string(id), std::string(name.substr(0, 31))});
    return true;
}

void saved_note_join(std::string_view id, std::string_view name) {
    if (id.rfind("kel://", 0) != 0 || id.size() > 31) return;
    auto& r = saved_servers.recent;
    // Erasing first moves a repeat join to the front instead of listing it twice. The views must
    // not point into this list, whose strings shift before they are copied.
    r.erase(std::remove_if(r.begin(), r.end(), by_id(id)), r.end());
    r.insert(r.begin(), {std::string(id), std::string(name.substr(0, 31))});
    if (r.size() > SAVED_RECENT_MAX) r.resize(SAVED_RECENT_MAX);
}

std::vector<ServerEntry> saved_rows() {
    std::vector<ServerEntry> rows;
    for (const SavedServer& s : saved_servers.favourites)
        rows.push_back(row_of(s, SERVER_FAVOURITE));
    for (const SavedServer& s : saved_servers.recent) {
        // A server in both lists gets one row with both bits: 1 | 2 = 3.
        auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const ServerEntry& e) { return s.identifier == e.identifier; });
        if (it != rows.end())
            it->saved |= SERVER_RECENT;
        else
            rows.push_back(row_of(s, SERVER_RECENT));
    }
    return rows;
}
