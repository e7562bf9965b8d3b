// Bounds-checked little-endian reader and writer for protocol messages. A read past the
// end returns 0 and sets `error`, which stays set: decoders read every field and check
// once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct WireReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool error = false;
    bool nonfinite = false; // an f32 read was NaN or infinite
};

inline WireReader reader_make(std::span<const uint8_t> bytes) {
    return WireReader{bytes.data(), bytes.size(), 0, false, false};
}

inline size_t reader_left(const WireReader& r) {
    return r.error ? 0 : r.size - r.pos;
}

// True when n more bytes are there; otherwise the sticky error is set.
inline bool reader_need(WireReader& r, size_t n) {
    if (r.error || r.size - r.pos < n) {
        r.error = true;
        return false;
    }
    return true;
}

uint8_t reader_u8(WireReader& r);
int8_t reader_i8(WireReader& r);
uint16_t reader_u16(WireReader& r);
uint32_t reader_u32(WireReader& r);
int32_t reader_i32(WireReader& r);
float reader_f32(WireReader& r);
// n bytes, or an empty span and the error when fewer are left.
std::span<const uint8_t> reader_bytes(WireReader& r, size_t n);
// Everything left (never an error).
std::span<const uint8_t> reader_rest(WireReader& r);
// Text from the rest of the message: up to the first NUL or the end, at most max bytes.
// Consumes the whole rest.
std::string reader_text(WireReader& r, size_t max);
// A fixed field of n bytes holding text up to its first NUL.
std::string reader_fixed_text(WireReader& r, size_t n);

struct WireWriter {
    std::vector<uint8_t> bytes;
};

void writer_u8(WireWriter& w, uint8_t v);
void writer_i8(WireWriter& w, int8_t v);
void writer_u16(WireWriter& w, uint16_t v);
void writer_u32(WireWriter& w, uint32_t v);
void writer_i32(WireWriter& w, int32_t v);
void writer_f32(WireWriter& w, float v);
void writer_bytes(WireWriter& w, std::span<const uint8_t> b);
void writer_text(WireWriter& w, std::string_view text);
// Exactly n bytes: the text cut to n, padded with NULs.
void writer_fixed_text(WireWriter& w, std::string_view text, size_t n);
