/*
 * Turns untrusted JSON bodies into plain records without throwing. Each document goes through
 * parse, which yields a null value for anything unusable, and the public readers then check only
 * for the array or object they expect. Members are read through text_member, number_member and
 * int_member, which replace a missing or mistyped value by an empty text or 0. News images take a
 * further path through base64 and PNG decoding, and a failure there leaves just the image out.
 */
#include "front/documents.h"

#include "core/text.h"
#include "image/png.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>

using nlohmann::json;

namespace {

std::string_view skip_bom(std::string_view body) {
    if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    return body;
}

// Nesting depth outside strings; the parser is not asked to build what is deeper.
bool depth_ok(std::string_view text) {
    // Brackets inside strings do not count, and skipping the character after a backslash keeps an
    // escaped quote from ending the string. Unbalanced closers may take depth below 0; rejecting
    // such text is left to the parser. 32 open brackets pass, the 33rd is refused.
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > DOC_MAX_DEPTH) return false;
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return true;
}

json parse(std::string_view body) {
    body = skip_bom(body);
    if (!depth_ok(body)) return json();
    // The last argument turns exceptions off; a syntax error comes back as a discarded value,
    // mapped to null below.
    json j = json::parse(body.begin(), body.end(), nullptr, false);
    return j.is_discarded() ? json() : j;
}

std::string text_member(const json& o, const char* key, size_t max) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return "";
    const std::string& s = it->get_ref<const std::string&>();
    // NUL bytes would cut a fixed field short anyway; cut there.
    return s.substr(0, std::min(max, strnlen(s.c_str(), s.size())));
}

double number_member(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return 0.0;
    double v = it->get<double>();
    return std::isfinite(v) ? v : 0.0;
}

// Clamped while still a double, because casting an out-of-range double to int is undefined. Both
// limits are exact in a double: 1e12 becomes 2147483647, and -3.7 becomes -3.
int int_member(const json& o, const char* key) {
    double v = std::trunc(number_member(o, key));
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(v, lo, hi));
}

void fill(char* field, size_t size, const json& o, const char* key) {
    text_copy(field, size, text_member(o, key, size - 1));
}

ServerEntry entry_from(const json& o) {
    ServerEntry e{};
    e.ping = -1;
    // An element that is not an object still gives a row, blank and with ping -1.
    if (!o.is_object()) return e;
    e.players_current = int_member(o, "players_current");
    e.players_max = int_member(o, "players_max");
    fill(e.name, sizeof e.name, o, "name");
    fill(e.map, sizeof e.map, o, "map");
    fill(e.game_mode, sizeof e.game_mode, o, "game_mode");
    fill(e.identifier, sizeof e.identifier, o, "identifier");
    fill(e.country, sizeof e.country, o, "country");
    return e;
}

int8_t base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<int8_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<int8_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void decode_image(const std::string& b64, NewsItem& item) {
    // The limit is never below what the text can decode to, so it does not cut an image: 10
    // characters hold 7 bytes and the limit is 9.
    auto png = doc_base64_decode(b64, b64.size() / 4 * 3 + 3);
    if (!png || png->empty()) return;
    ImageRgba image;
    if (!image_png_decode(*png, DOC_IMAGE_MAX_SIDE, &image) || image.width == 0 ||
        image.height == 0)
        return;
    item.width = image.width;
    item.height = image.height;
    item.rgba.swap(image.pixels);
}

} // namespace

std::optional<std::vector<uint8_t>> doc_base64_decode(std::string_view text, size_t max_out) {
    std::vector<uint8_t> out;
    out.reserve(std::min(max_out, text.size() / 4 * 3 + 3));
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        if (c == '\r' || c == '\n') continue; // encoders wrap their lines (MIME, PEM)
        int8_t v = base64_value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // acc holds the bits not yet written, fewer than 8 after each byte. For "TW" the values 19
        // and 22 make 1238 in 12 bits: 1238 >> 4 is 77, the first byte, and the mask keeps the
        // remaining 6. Bits left over at the end of the text are dropped.
        if (bits >= 8) {
            bits -= 8;
            if (out.size() >= max_out) return std::nullopt;
            out.push_back(static_cast<uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

std::vector<ServerEntry> doc_server_list(std::string_view body) {
    std::vector<ServerEntry> rows;
    json j = parse(body);
    if (!j.is_array()) return rows;
    for (const json& o : j) {
        if (rows.size() >= SERVERLIST_MAX_ROWS) break;
        rows.push_back(entry_from(o));
    }
    return rows;
}

std::vector<NewsItem> doc_news(std::string_view body) {
    std::vector<NewsItem> items;
    json j = parse(body);
    if (!j.is_array()) return items;
    for (const json& o : j) {
        if (items.size() >= DOC_NEWS_MAX) break;
        NewsItem item;
        // A non-object entry is kept as an empty item, so the items behind it keep their
        // positions.
        if (o.is_object()) {
            item.caption = text_member(o, "caption", 64);
            item.url = text_member(o, "url", 128);
            item.tilesize = static_cast<float>(
                std::clamp(number_member(o, "tilesize"), 0.0, double(DOC_TILESIZE_MAX)));
            item.color = int_member(o, "color");
            decode_image(text_member(o, "image", std::string::npos), item);
        }
        items.push_back(std::move(item));
    }
    return items;
}

bool doc_lan_reply(std::string_view payload, ServerEntry* out) {
    json j = parse(payload);
    if (!j.is_object()) return false;
    ServerEntry e = entry_from(j);
    // Whatever identifier or country the reply carries is overwritten. out is written only on
    // success.
    e.identifier[0] = 0;
    text_copy(e.country, sizeof e.country, "LAN");
    *out = e;
    return true;
}

bool doc_version_outdated(std::string_view body) {
    // Compared byte for byte: an empty body or one with a trailing newline counts as outdated.
    return body != FRONT_VERSION;
}
