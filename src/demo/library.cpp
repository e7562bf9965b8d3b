/*
 * Turns a folder of recordings into a sorted list, and works out whether and where text handed to
 * the program names a demo. Listing goes in two passes: names are collected, sorted and capped
 * first, then each file left is opened for its header alone. Nothing is kept between calls, so
 * every listing reads the folder afresh.
 */
#include "demo/library.h"

#include "core/paths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Lowers only the name's side, so DEMO_EXTENSION itself has to stay in lower case. "A.CWDemo"
// matches.
bool ends_with_demo(const std::string& name) {
    const std::string ext = DEMO_EXTENSION;
    if (name.size() < ext.size()) return false;
    for (size_t i = 0; i < ext.size(); i++)
        if (tolower(static_cast<unsigned char>(name[name.size() - ext.size() + i])) != ext[i])
            return false;
    return true;
}

// The value of one hex digit, or -1, which makes the caller treat a % as an ordinary character.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string demo_library_dir() {
    return user_path(USER_DIR_DATA, "demos");
}

bool demo_is_file_name(const std::string& name) {
    return ends_with_demo(name);
}

std::string demo_path_from_argument(const std::string& argument) {
    const std::string scheme = "file://";
    if (argument.compare(0, scheme.size(), scheme) != 0) return argument;
    std::string rest = argument.substr(scheme.size());
    // "file:///p" or "file://localhost/p"; another host's file is not ours to open.
    size_t slash = rest.find('/');
    if (slash == std::string::npos) return {};
    std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return {};
    std::string out;
    for (size_t i = slash; i < rest.size(); i++) {
        // Both digits must lie inside the text: "%41" becomes "A", while "%4" at the end or "%zz"
        // is copied as it stands.
        int a = i + 2 < rest.size() ? hex(rest[i + 1]) : -1;
        int b = i + 2 < rest.size() ? hex(rest[i + 2]) : -1;
        if (rest[i] == '%' && a >= 0 && b >= 0) {
            char c = char(a * 16 + b);
            if (c == 0) return {}; // a path cannot hold it
            out += c;
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

std::vector<DemoEntry> demo_library_list(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (ends_with_demo(e->d_name)) names.push_back(e->d_name);
        closedir(d);
    }
    // Recordings are named by their time: the newest names come last.
    std::sort(names.begin(), names.end(), std::greater<>());
    // The cut comes before any file is opened, which bounds the reads; files skipped further down
    // still count towards it.
    if (names.size() > DEMO_LIST_MAX) names.resize(DEMO_LIST_MAX);
    std::vector<DemoEntry> out;
    for (const std::string& name : names) {
        DemoEntry e;
        e.name = name;
        e.path = dir.empty() ? name : dir + "/" + name;
        struct stat st;
        // Checked before the open, since opening a named pipe would wait for a writer.
        if (stat(e.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        e.size = size_t(st.st_size);
        FILE* f = fopen(e.path.c_str(), "rb");
        if (!f) continue;
        uint8_t head[DEMO_HEADER_SIZE];
        // A file shorter than the header gives a smaller n, and only those bytes are judged.
        size_t n = fread(head, 1, sizeof head, f);
        fclose(f);
        if (demo_header_read({head, n}, &e.header) != DEMO_OK) continue;
        out.push_back(std::move(e));
    }
    // Stable, so demos with the same start time keep the descending name order from above.
    std::stable_sort(out.begin(), out.end(), [](const DemoEntry& a, const DemoEntry& b) {
        return a.header.start_time > b.header.start_time;
    });
    return out;
}
