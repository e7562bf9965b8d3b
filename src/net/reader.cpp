/*
 * Converts between message bytes and integers, floats and text, assembling values by shifts so the
 * host's byte order does not matter. Fixed-width reads check their whole width before touching
 * data and advance the shared cursor only on success; signed, float and text reads build on the
 * unsigned and span reads. Writers only append, so the order of calls is the wire layout.
 */
#include "net/reader.h"

#include <cmath>
#include <cstring>

uint8_t reader_u8(WireReader& r) {
    if (!reader_need(r, 1)) return 0;
    return r.data[r.pos++];
}

int8_t reader_i8(WireReader& r) {
    return static_cast<int8_t>(reader_u8(r));
}

uint16_t reader_u16(WireReader& r) {
    if (!reader_need(r, 2)) return 0;
    uint16_t v = static_cast<uint16_t>(r.data[r.pos] | r.data[r.pos + 1] << 8);
    r.pos += 2;
    return v;
}

uint32_t reader_u32(WireReader& r) {
    if (!reader_need(r, 4)) return 0;
    const uint8_t* p = r.data + r.pos;
    // Each byte is widened before its shift: as a promoted int, a top byte of 0x80 or more would
    // reach the sign bit.
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    r.pos += 4;
    return v;
}

int32_t reader_i32(WireReader& r) {
    return static_cast<int32_t>(reader_u32(r));
}

float reader_f32(WireReader& r) {
    uint32_t bits = reader_u32(r);
    float f;
    memcpy(&f, &bits, 4);
    // The value is still returned and error stays untouched, so a caller must test nonfinite
    // separately.
    if (!std::isfinite(f)) r.nonfinite = true;
    return f;
}

// The span points into the message buffer, not a copy, so it must not outlive it.
std::span<const uint8_t> reader_bytes(WireReader& r, size_t n) {
    if (!reader_need(r, n)) return {};
    std::span<const uint8_t> s(r.data + r.pos, n);
    r.pos += n;
    return s;
}

std::span<const uint8_t> reader_rest(WireReader& r) {
    if (r.error) return {};
    std::span<const uint8_t> s(r.data + r.pos, r.size - r.pos);
    r.pos = r.size;
    return s;
}

static std::string text_until_nul(std::span<const uint8_t> s, size_t max) {
    size_t n = 0;
    while (n < s.size() && n < max && s[n] != 0) n++;
    return std::string(reinterpret_cast<const char*>(s.data()), n);
}

std::string reader_text(WireReader& r, size_t max) {
    return text_until_nul(reader_rest(r), max);
}

// Consumes all n bytes even when a NUL comes early, which keeps the next field aligned.
std::string reader_fixed_text(WireReader& r, size_t n) {
    return text_until_nul(reader_bytes(r, n), n);
}

void writer_u8(WireWriter& w, uint8_t v) {
    w.bytes.push_back(v);
}
void writer_i8(WireWriter& w, int8_t v) {
    w.bytes.push_back(static_cast<uint8_t>(v));
}

void writer_u16(WireWriter& w, uint16_t v) {
    w.bytes.push_back(static_cast<uint8_t>(v));
    w.bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void writer_u32(WireWriter& w, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    w.bytes.insert(w.bytes.end(), b, b + 4);
}

void writer_i32(WireWriter& w, int32_t v) {
    writer_u32(w, static_cast<uint32_t>(v));
}

void writer_f32(WireWriter& w, float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    writer_u32(w, bits);
}

void writer_bytes(WireWriter& w, std::span<const uint8_t> b) {
    w.bytes.insert(w.bytes.end(), b.begin(), b.end());
}

void writer_text(WireWriter& w, std::string_view text) {
    w.bytes.insert(w.bytes.end(), text.begin(), text.end());
}

void writer_fixed_text(WireWriter& w, std::string_view text, size_t n) {
    // A text of n bytes or more ends up without a NUL; with n = 10, four letters get six.
    size_t k = text.size() < n ? text.size() : n;
    w.bytes.insert(w.bytes.end(), text.begin(), text.begin() + k);
    w.bytes.insert(w.bytes.end(), n - k, 0);
}
