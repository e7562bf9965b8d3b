/*
 * Checks an address, starts the opener program on it and remembers the process id. open_url_reap
 * later collects ended children without blocking; uncollected, they would stay as zombies. The
 * child list and the program name are plain globals without a lock, so calls must not overlap
 * between threads.
 */
#include "front/open_url.h"

#include "core/log.h"
#include "core/text.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<pid_t> g_children;
std::string g_program = "xdg-open";

} // namespace

bool open_url_allowed(std::string_view url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    size_t scheme = url[4] == 's' ? 8 : 7;
    if (url.size() <= scheme) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

void open_url_reap() {
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        pid_t r = waitpid(g_children[i], &status, WNOHANG);
        if (r == 0) {
            i++;
        } else {
            // Ended, or unknown to waitpid (-1): forgotten either way, and i now stands at the
            // next entry.
            g_children.erase(g_children.begin() + static_cast<long>(i));
        }
    }
}

bool open_url(std::string_view url) {
    open_url_reap();
    if (!open_url_allowed(url)) {
        log_warn("Not opening %s: only http and https addresses are opened",
                 text_printable(url).c_str());
        return false;
    }
    // argv needs writable, terminated strings, which a view does not give.
    std::string address(url);
    std::string program = g_program;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    int err = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (err != 0) {
        log_warn("Could not start %s to open %s", program.c_str(), address.c_str());
        return false;
    }
    log_info("Opening %s", address.c_str());
    g_children.push_back(pid);
    return true;
}

void open_url_set_program(const char* program) {
    g_program = program ? program : "xdg-open";
}
