// Favourite and recently joined servers, kept in "servers.json" beside "config.ini" (never
// in it): shown at the top of the server list, they survive a failed list fetch.
//
//   saved_load(path) / saved_save(path)   the file (missing or bad: empty lists)
//   saved_toggle_favourite(id, name)       adds or removes a favourite
//   saved_note_join(id, name)              puts a server first among the recent ones
//   saved_rows()                           both as server-list rows
#pragma once

#include "core/paths.h"
#include "front/serverlist.h"

#include <string>
#include <string_view>
#include <vector>

constexpr const char* SAVED_FILE = "servers.json";
constexpr size_t SAVED_FAVOURITES_MAX = 64;
constexpr size_t SAVED_RECENT_MAX = 8;
constexpr size_t SAVED_FILE_MAX = 256 * 1024;

struct SavedServer {
    std::string identifier; // at most 31 bytes
    std::string name;       // at most 31 bytes
};

struct SavedServers {
    std::vector<SavedServer> favourites;
    std::vector<SavedServer> recent; // newest first
};

extern SavedServers saved_servers;

// The file goes in the settings folder (core/paths): the working directory unless installed.
void saved_load(const std::string& path = user_path(USER_DIR_CONFIG, SAVED_FILE));
bool saved_save(const std::string& path = user_path(USER_DIR_CONFIG, SAVED_FILE));
// True when it is a favourite afterwards.
bool saved_toggle_favourite(std::string_view identifier, std::string_view name);
bool saved_is_favourite(std::string_view identifier);
void saved_note_join(std::string_view identifier, std::string_view name);
std::vector<ServerEntry> saved_rows();
