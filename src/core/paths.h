// Where files live: the assets (beside the program in the build tree, the data
// directory when installed) and the player's own files (the working directory, or the
// per-user XDG folders when installed). The one place that resolves both.
#pragma once

#include <string>

// Asset path for a name such as "kv6/spade.kv6" or "png/target.png".
std::string asset_path(const std::string& relative);
// Folder the assets are read from: the data directory of an installed program, else the
// executable's folder, unless set (tests and [debug] asset_root set it).
const std::string& asset_root();
void asset_set_root(const std::string& dir);
// Folder that holds the running executable.
std::string program_dir();
// The installed data directory for a program in bin_dir ("<bin>/../share/cubewright"
// for the usual prefix), whether or not it exists.
std::string program_data_dir(const std::string& bin_dir);
// Whether the running program is an installed one: its data directory exists.
bool program_installed();

// The kinds of the player's files; each has its own base folder.
enum UserDir {
    USER_DIR_CONFIG, // "config.ini"
    USER_DIR_STATE,  // "logs/"
    USER_DIR_CACHE,  // "cache/"
    USER_DIR_DATA,   // "screenshots/", "vxl/"
    USER_DIR_COUNT,
};

// Base folder of each kind; names inside are the same in every layout.
struct UserDirs {
    std::string dir[USER_DIR_COUNT];
    bool portable = true; // every kind in the working directory
};

// Every kind in the working directory ".".
UserDirs user_dirs_portable();
// The XDG base-directory folders with "cubewright" appended, from an environment
// lookup (getenv in the program): $XDG_CONFIG_HOME, $XDG_STATE_HOME, $XDG_CACHE_HOME,
// $XDG_DATA_HOME, each falling back to its folder under $HOME when unset, empty or
// relative. Without a usable $HOME the portable layout is returned.
UserDirs user_dirs_xdg(const char* (*lookup)(const char* name));

// The layout in force (portable until set).
const UserDirs& user_dirs();
void user_dirs_set(const UserDirs& dirs);
// "config.ini" stays "config.ini" in the portable layout and becomes
// "<config>/config.ini" otherwise.
std::string user_path(UserDir kind, const std::string& relative);
// A kind's base folder, "" in the portable layout (names then stay relative).
std::string user_base(UserDir kind);
// Makes a kind's base folder (and its missing parents, mode 0700 as the XDG rules ask)
// and the given subfolder inside it; failures are not reported.
void user_dir_make(UserDir kind, const char* subfolder);
