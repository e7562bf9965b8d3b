// The services' documents read into plain records: the server list, the news feed, a LAN
// server's reply and the version string. Whatever the body holds, the result is a list
// (perhaps empty) of rows with every missing or mistyped member empty or 0; numbers are
// clamped into int, nesting and sizes are bounded, news images are checked before decoding.
#pragma once

#include "front/serverlist.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* FRONT_VERSION = "v0.1.5";
// Deeper documents are refused before parsing (real ones nest two levels).
constexpr int DOC_MAX_DEPTH = 32;
// Icons 32 + i are the news images and 63 starts the flags: at most 31 entries.
constexpr size_t DOC_NEWS_MAX = 31;
constexpr unsigned DOC_IMAGE_MAX_SIDE = 1024;
constexpr float DOC_TILESIZE_MAX = 8.0f;

struct NewsItem {
    std::string caption; // at most 64 bytes
    std::string url;     // at most 128 bytes
    float tilesize = 0;  // tile width in tile heights, 0..DOC_TILESIZE_MAX
    int color = 0;       // red in the low byte
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgba; // empty when the image was missing or bad
};

// The rows of a server-list body; empty when it is not a JSON array.
std::vector<ServerEntry> doc_server_list(std::string_view body);
// The entries of a news body; empty when it is not a JSON array.
std::vector<NewsItem> doc_news(std::string_view body);
// A LAN server's reply as a row (country "LAN"; identifier and ping left to the caller);
// false when it is not a JSON object.
bool doc_lan_reply(std::string_view payload, ServerEntry* out);
// True unless the body is exactly FRONT_VERSION.
bool doc_version_outdated(std::string_view body);

// Standard base64 ("=" ends the data; line breaks are skipped; other characters outside
// the alphabet are refused), at most max_out bytes.
std::optional<std::vector<uint8_t>> doc_base64_decode(std::string_view text, size_t max_out);
