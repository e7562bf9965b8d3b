/*
 * Works on single bytes: the filters compare them as unsigned, so bytes from 0x80 up, as in UTF-8,
 * pass unchanged.
 */
#include "core/text.h"

#include <cstring>

std::string text_printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return out;
}

std::string text_without_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) out.push_back(c);
    }
    return out;
}

void text_copy(char* dst, size_t size, std::string_view src) {
    if (size == 0) return;
    // One byte is kept for the terminator: with size 4, "hello" is stored as "hel".
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    memcpy(dst, src.data(), n);
    dst[n] = 0;
}
