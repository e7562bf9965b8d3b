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
// Writes through a temporary file in the same folder and renames it, so a reader
// never sees half a file. Returns false on any failure (the old file stays).
bool file_write(const std::string& path, std::span<const uint8_t> bytes);
bool file_write(const std::string& path, const std::string& bytes);
