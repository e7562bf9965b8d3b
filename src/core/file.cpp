#include "core/file.h"

#include "core/log.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

bool read_all(FILE* f, std::string& out, size_t max_size, bool fatal) {
    if (fseek(f, 0, SEEK_END) != 0) return false;
    long end = ftell(f);
    if (end < 0 || static_cast<unsigned long>(end) > max_size) return false;
    if (fseek(f, 0, SEEK_SET) != 0) return false;
    try {
        out.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
        if (fatal) CW_ALLOC_FAILED();
        return false;
    }
    return fread(out.data(), 1, out.size(), f) == out.size();
}

} // namespace

std::string file_load(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) log_fatal("ERROR: failed to open '%s', exiting", path.c_str());
    std::string out;
    bool ok = read_all(f, out, SIZE_MAX, true);
    fclose(f);
    if (!ok) log_fatal("ERROR: failed to open '%s', exiting", path.c_str());
    return out;
}

std::optional<std::string> file_try_load(const std::string& path, size_t max_size) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    bool ok = read_all(f, out, max_size, false);
    fclose(f);
    if (!ok) return std::nullopt;
    return out;
}

size_t file_size(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    long end = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : 0;
    fclose(f);
    return end > 0 ? static_cast<size_t>(end) : 0;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool file_dir_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void file_dir_create(const std::string& path) {
    mkdir(path.c_str(), 0755);
}

bool file_write(const std::string& path, std::span<const uint8_t> bytes) {
    std::string tmp = path + ".part";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (fflush(f) == 0) && ok;
    ok = (fclose(f) == 0) && ok;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

bool file_write(const std::string& path, const std::string& bytes) {
    return file_write(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                     bytes.size()));
}
