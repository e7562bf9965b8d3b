// Whole-file loading and a few file-system helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Whole file's bytes (data()[size()] is a 0 byte, as std::string guarantees).
// A file that cannot be opened is fatal: "ERROR: failed to open '%s', exiting".
std::string file_load(const std::string& path);
// For files that may be missing or hostile: nullopt when missing, unreadable or
// larger than max_size bytes.
std::optional<std::string> file_try_load(const std::string& path, size_t max_size);
// Size in bytes, 0 when the file cannot be opened.
size_t file_size(const std::string& path);
bool file_exists(const std::string& path);
bool file_dir_exists(const std::string& path);
// Failure is not reported.
void file_dir_create(const std::string& path);
// Makes the folder and every missing parent with the given mode; failure is not reported.
void file_dir_create_all(const std::string& path, unsigned mode = 0755);
// Writes through a temporary file in the same folder and renames it, so a reader
// never sees half a file. Returns false on any failure (the old file stays).
bool file_write(const std::string& path, std::span<const uint8_t> bytes);
bool file_write(const std::string& path, const std::string& bytes);
// Writes a new file and never replaces one: name inside dir ("." or "" for the working
// directory), or when that is taken the name with "-1", "-2", ... before its extension
// ("a/b.png", "a/b-1.png"). The file appears whole. Returns the name written, relative to
// dir, or an empty string on failure.
std::string file_write_unique(const std::string& dir, const std::string& name,
                              std::span<const uint8_t> bytes);
// Most suffixes tried before file_write_unique gives up.
constexpr int FILE_UNIQUE_TRIES = 1000;
// Creates a new, empty file under the first free one of the names file_write_unique tries
// and opens it for writing (a file that grows while it is written, a recording); the
// descriptor, or -1. *written gets the name, relative to dir.
int file_create_unique(const std::string& dir, const std::string& name, std::string* written);
// Every byte or false (EINTR is retried).
bool file_write_all(int fd, std::span<const uint8_t> bytes);
