/*
 * Keeps downloaded maps on disk and bounds the space they take. Storing a map writes it and then
 * trims the folder, sparing the file just written. A touch renews the modification time, which is
 * the age the trim sorts by, so maps in use outlive forgotten ones.
 */
#include "session/map_cache.h"

#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "session/map_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string under(const std::string& root, const std::string& name) {
    return root.empty() ? name : root + "/" + name;
}

// The length test comes first, so the suffix compare and the eight digit reads stay inside the
// string.
bool cache_file_name(const std::string& name) {
    if (name.size() != 12 || name.compare(8, 4, ".vxl") != 0) return false;
    for (int i = 0; i < 8; i++)
        if (!isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

} // namespace

bool map_cache_store(const std::string& root, uint32_t crc, std::span<const uint8_t> bytes,
                     uint64_t limit) {
    std::string name = map_cache_name(crc);
    std::string path = under(root, name);
    if (!file_write(path, bytes)) {
        log_warn("could not write the map cache file %s", text_printable(path).c_str());
        return false;
    }
    log_info("map kept in the cache as %s", text_printable(path).c_str());
    // The trim compares bare file names, so the "cache/" prefix is cut off here; with it, keep
    // would match nothing.
    map_cache_trim(root, limit, name.substr(name.find('/') + 1));
    return true;
}

void map_cache_touch(const std::string& path) {
    // Null times mean the current time. The result is ignored: on failure the file just keeps its
    // older age.
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}

int map_cache_trim(const std::string& root, uint64_t limit, const std::string& keep) {
    struct Entry {
        fs::path path;
        uint64_t size;
        fs::file_time_type used;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    std::error_code ec;
    // A missing folder sets ec, so the loop is skipped and nothing is removed.
    fs::directory_iterator it(under(root, "cache"), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code e;
        if (!cache_file_name(name) || !it->is_regular_file(e)) continue;
        uint64_t size = it->file_size(e);
        if (e) continue;
        fs::file_time_type used = it->last_write_time(e);
        if (e) continue;
        // The kept map counts toward the total but is no candidate. With limit 100, a kept 60 and
        // two others of 30, the total is 120; removing the older leaves 90 and ends the loop.
        total += size;
        if (name != keep) entries.push_back({it->path(), size, used});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.used != b.used ? a.used < b.used : a.path < b.path;
    });
    int removed = 0;
    for (const Entry& e : entries) {
        if (total <= limit) break;
        std::error_code gone;
        // A file that was not removed still counts, so the next oldest is tried.
        if (!fs::remove(e.path, gone)) continue;
        total -= e.size;
        removed++;
        log_info("map cache over %llu bytes: removed %s", static_cast<unsigned long long>(limit),
                 text_printable(e.path.filename().string()).c_str());
    }
    return removed;
}
