/*
 * Loads whole files into strings and writes files that appear under their final name only once
 * complete. Both loaders share one reader and differ in what failure does: one ends the process,
 * the other returns nullopt. The replacing writer and the unique writer fill a temporary file
 * beside the target, close it and then publish it, by rename or by hard link, and unlink it on
 * failure. The exclusive-create variant hands an open descriptor to the caller, who must close it.
 */
#include "core/file.h"

#include "core/log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// Seeks to the end to learn the size, so the stream must be seekable. The limit is checked before
// the string is resized, so an oversized file costs no memory; fatal decides whether a failed
// allocation ends the process.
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
    // A file that shrank since it was measured gives a short read and fails; an empty file
    // succeeds with an empty string.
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

void file_dir_create_all(const std::string& path, unsigned mode) {
    // Starting at 1 keeps the leading slash of an absolute path from counting as a separator:
    // "/a/b" yields "/a", then the whole "/a/b" when find returns npos.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (!part.empty() && !file_dir_exists(part)) mkdir(part.c_str(), static_cast<mode_t>(mode));
        if (slash == std::string::npos) break;
    }
}

namespace {

// A temporary name of this process and call beside `path`, created exclusively, so two
// writers of the same file (two clients caching one map) never share a half-written one.
int create_temporary(const std::string& path, std::string& tmp) {
    static std::atomic<unsigned> serial{0};
    tmp = path + "." + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".part";
    return open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

} // namespace

bool file_write_all(int fd, std::span<const uint8_t> bytes) {
    // write may take only part of the bytes, so each pass continues after those done; an empty
    // span returns true without a call.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool file_write(const std::string& path, std::span<const uint8_t> bytes) {
    std::string tmp;
    int fd = create_temporary(path, tmp);
    if (fd < 0) return false;
    bool ok = file_write_all(fd, bytes);
    // close stands first so that it runs even after a failed write. It can report a late write
    // error itself, and that must stop the rename.
    ok = (close(fd) == 0) && ok;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

bool file_write(const std::string& path, const std::string& bytes) {
    return file_write(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                     bytes.size()));
}

namespace {

std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() || dir == "." ? name : dir + "/" + name;
}

// "shots/a.png" with n = 2 gives "shots/a-2.png"; a name without an extension gets the
// suffix at its end.
std::string numbered(const std::string& name, int n) {
    if (n == 0) return name;
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    // A dot starts an extension only inside the last path component and not as its first
    // character: with n = 1, "a.b/c" gives "a.b/c-1" and ".png" gives ".png-1".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        dot = name.size();
    return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

} // namespace

std::string file_write_unique(const std::string& dir, const std::string& name,
                              std::span<const uint8_t> bytes) {
    std::string tmp;
    int fd = create_temporary(joined(dir, name), tmp);
    if (fd < 0) return {};
    bool ok = file_write_all(fd, bytes);
    ok = (close(fd) == 0) && ok;
    if (!ok) {
        unlink(tmp.c_str());
        return {};
    }
    // A hard link publishes the whole file under a name only if the name is free.
    // Where links are not supported, an exclusive create reserves the name instead.
    for (int n = 0; n < FILE_UNIQUE_TRIES; n++) {
        std::string candidate = numbered(name, n);
        std::string path = joined(dir, candidate);
        if (link(tmp.c_str(), path.c_str()) == 0) {
            unlink(tmp.c_str());
            return candidate;
        }
        if (errno == EEXIST) continue;
        int reserved = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (reserved < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        close(reserved);
        // The rename replaces only the empty file reserved just above; if it fails, that
        // placeholder is removed as well.
        if (rename(tmp.c_str(), path.c_str()) == 0) return candidate;
        unlink(path.c_str());
        break;
    }
    unlink(tmp.c_str());
    return {};
}

int file_create_unique(const std::string& dir, const std::string& name, std::string* written) {
    for (int n = 0; n < FILE_UNIQUE_TRIES; n++) {
        std::string candidate = numbered(name, n);
        int fd =
            open(joined(dir, candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (written) *written = candidate;
            return fd;
        }
        // Only a taken name is worth another suffix; other errors, such as a missing folder, would
        // repeat for each name.
        if (errno != EEXIST) break;
    }
    return -1;
}
