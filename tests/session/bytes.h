// Message fixtures written byte by byte, as a server puts them on the wire.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(unsigned v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& f32(float v) {
        uint32_t u;
        memcpy(&u, &v, 4);
        return u32(u);
    }
    Bytes& vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    // Colour in the wire order blue, green, red.
    Bytes& bgr(unsigned r, unsigned g, unsigned bl) { return u8(bl).u8(g).u8(r); }
    Bytes& text(const std::string& s) {
        for (char c : s) b.push_back(static_cast<uint8_t>(c));
        return *this;
    }
    Bytes& fixed(const std::string& s, size_t n) {
        for (size_t i = 0; i < n; i++) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        return *this;
    }
    Bytes& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};
