/*
 * Resolves where assets are read and where the player's files go. The asset root is worked out on
 * the first call that needs it and then kept, unless asset_set_root has already filled it. The
 * user layout starts as portable and changes only through user_dirs_set; user_dirs_xdg just builds
 * a value, which has no effect until it is passed there. Both are plain globals without a lock.
 */
#include "core/paths.h"

#include "core/file.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#ifndef CW_DATA_FROM_BIN
#define CW_DATA_FROM_BIN "../share/cubewright"
#endif

namespace {
std::string g_root;
bool g_root_set = false;
UserDirs g_user_dirs = user_dirs_portable();

// A usable base: set and absolute (the XDG rules ignore relative values).
bool absolute(const char* value) {
    return value && value[0] == '/';
}
} // namespace

std::string program_dir() {
    char buf[PATH_MAX];
    // readlink adds no terminating 0, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string program_data_dir(const std::string& bin_dir) {
    return bin_dir + "/" + CW_DATA_FROM_BIN;
}

bool program_installed() {
    // The build tree has no data directory beside it: its assets sit next to the programs.
    return file_dir_exists(program_data_dir(program_dir()));
}

const std::string& asset_root() {
    if (!g_root_set) {
        g_root = program_installed() ? program_data_dir(program_dir()) : program_dir();
        // "/usr/bin/../share/cubewright" reads better in the log as "/usr/share/cubewright".
        char resolved[PATH_MAX];
        // realpath fails when the folder does not exist; the unresolved path is then kept.
        if (realpath(g_root.c_str(), resolved)) g_root = resolved;
        g_root_set = true;
    }
    return g_root;
}

void asset_set_root(const std::string& dir) {
    g_root = dir;
    g_root_set = true;
}

std::string asset_path(const std::string& relative) {
    return asset_root() + "/" + relative;
}

UserDirs user_dirs_portable() {
    return UserDirs{{".", ".", ".", "."}, true};
}

UserDirs user_dirs_xdg(const char* (*lookup)(const char* name)) {
    const char* home = lookup("HOME");
    // Checked first, so even absolute XDG variables are ignored without a usable HOME.
    if (!absolute(home)) return user_dirs_portable();
    // Rows follow the order of UserDir, because the loop's index picks both the row and the slot
    // in dir.
    static constexpr struct {
        const char* variable;
        const char* fallback; // under $HOME
    } KINDS[USER_DIR_COUNT] = {
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_STATE_HOME", "/.local/state"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_DATA_HOME", "/.local/share"},
    };
    // Without its trailing slashes, so "/" becomes "" and names join with one slash.
    auto trimmed = [](std::string path) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        return path;
    };
    UserDirs d;
    d.portable = false;
    for (int i = 0; i < USER_DIR_COUNT; i++) {
        const char* value = lookup(KINDS[i].variable);
        // With HOME "/home/u/" and no XDG_CONFIG_HOME this gives "/home/u/.config", and the next
        // line makes it "/home/u/.config/cubewright".
        std::string base = absolute(value) ? trimmed(value) : trimmed(home) + KINDS[i].fallback;
        d.dir[i] = base + "/cubewright";
    }
    return d;
}

const UserDirs& user_dirs() {
    return g_user_dirs;
}

void user_dirs_set(const UserDirs& dirs) {
    g_user_dirs = dirs;
}

std::string user_path(UserDir kind, const std::string& relative) {
    if (g_user_dirs.portable) return relative;
    return g_user_dirs.dir[kind] + "/" + relative;
}

std::string user_base(UserDir kind) {
    return g_user_dirs.portable ? std::string() : g_user_dirs.dir[kind];
}

void user_dir_make(UserDir kind, const char* subfolder) {
    // The portable base is the working directory, so it is not created; a null subfolder makes the
    // base alone.
    if (!g_user_dirs.portable) file_dir_create_all(g_user_dirs.dir[kind], 0700);
    if (subfolder) {
        std::string path = user_path(kind, subfolder);
        if (!file_dir_exists(path)) file_dir_create(path);
    }
}
