#include "core/paths.h"

#include <climits>
#include <unistd.h>

namespace {
std::string g_root;
bool g_root_set = false;
} // namespace

std::string program_dir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

const std::string& asset_root() {
    if (!g_root_set) {
        g_root = program_dir();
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
