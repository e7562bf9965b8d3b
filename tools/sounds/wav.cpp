/*
 * Turns per-channel float samples into a complete WAVE file held in memory. The samples are
 * interleaved and converted first, then the format block is built, and finally the chunks are
 * joined in order: format, optional fact, optional title, data. Small helpers append little-endian
 * fields to whichever byte vector they are given, and the outer RIFF size is filled in last, once
 * the total length is known.
 */
#include "wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void u32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; i++) o.push_back(uint8_t(v >> (8 * i)));
}
void u16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
void tag(std::vector<uint8_t>& o, const char* t) {
    for (int i = 0; i < 4; i++) o.push_back(uint8_t(t[i]));
}

// Rounded to the nearest level with a little triangular dither against quantisation buzz.
int32_t quantise(float v, int32_t max, uint32_t& seed) {
    // Each call advances the caller's seed and keeps its top 24 bits, which a float holds exactly,
    // giving a value from 0 up to but not including 1.
    auto rnd = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0f;
    };
    // The difference of two uniform values is triangular around zero. It spans almost one level
    // either way at 8 bits, and half that for the deeper formats.
    float d = (rnd() - rnd()) * (max < 200 ? 1.0f : 0.5f);
    long q = std::lround(std::clamp(v, -1.0f, 1.0f) * max + d);
    // Dither can push a full-scale sample past the range, so 127 + 0.8 rounds to 128 and is
    // brought back to 127.
    return int32_t(std::clamp(q, long(-max - 1), long(max)));
}

} // namespace

std::vector<uint8_t> wav_encode(const std::vector<std::vector<float>>& ch, int rate, WavFormat f,
                                const std::string& title) {
    const uint16_t channels = uint16_t(ch.size());
    // The first channel sets the frame count for all, so no other channel may be shorter.
    const size_t frames = ch.empty() ? 0 : ch[0].size();
    const uint16_t bits = f == WAV_PCM8 ? 8 : f == WAV_PCM24 ? 24 : f == WAV_FLOAT32 ? 32 : 16;
    const uint16_t block = uint16_t(channels * bits / 8);
    std::vector<uint8_t> data;
    data.reserve(frames * block);
    // A fixed starting seed makes the same input give identical bytes on every run.
    uint32_t seed = 12345;
    for (size_t i = 0; i < frames; i++)
        for (uint16_t c = 0; c < channels; c++) {
            float v = ch[c][i];
            switch (f) {
            case WAV_PCM8:
                // 8-bit WAVE is unsigned, so -128..127 moves to 0..255 and silence sits at 128.
                data.push_back(uint8_t(quantise(v, 127, seed) + 128));
                break;
            case WAV_PCM16:
            case WAV_EXTENSIBLE:
                u16(data, uint16_t(int16_t(quantise(v, 32767, seed))));
                break;
            case WAV_PCM24: {
                uint32_t q = uint32_t(quantise(v, 8388607, seed));
                for (int b = 0; b < 3; b++) data.push_back(uint8_t(q >> (8 * b)));
                break;
            }
            case WAV_FLOAT32: {
                float s = std::clamp(v, -1.0f, 1.0f);
                uint32_t u;
                std::memcpy(&u, &s, 4);
                u32(data, u);
                break;
            }
            }
        }
    // RIFF chunks are word aligned. One mono 24-bit frame takes 3 bytes plus this pad, while the
    // data size written below stays 3.
    if (data.size() & 1) data.push_back(0);

    std::vector<uint8_t> fmt;
    const uint16_t tag_id = f == WAV_FLOAT32 ? 3 : f == WAV_EXTENSIBLE ? 0xFFFE : 1;
    u16(fmt, tag_id);
    u16(fmt, channels);
    u32(fmt, uint32_t(rate));
    u32(fmt, uint32_t(rate) * block);
    u16(fmt, block);
    u16(fmt, bits);
    if (f == WAV_FLOAT32) u16(fmt, 0);
    if (f == WAV_EXTENSIBLE) {
        // Bytes that follow in the extension: 2 for valid bits, 4 for the speaker mask, 16 for the
        // GUID.
        u16(fmt, 22);
        u16(fmt, bits);                      // valid bits
        u32(fmt, channels == 2 ? 0x3 : 0x4); // front left/right, or centre
        // KSDATAFORMAT_SUBTYPE_PCM
        const uint8_t guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), guid, guid + 16);
    }

    std::vector<uint8_t> out;
    tag(out, "RIFF");
    u32(out, 0); // patched below
    tag(out, "WAVE");
    tag(out, "fmt ");
    u32(out, uint32_t(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    if (f == WAV_FLOAT32 || f == WAV_EXTENSIBLE) {
        tag(out, "fact");
        u32(out, 4);
        u32(out, uint32_t(frames));
    }
    if (!title.empty()) {
        std::vector<uint8_t> info;
        tag(info, "INFO");
        tag(info, "INAM");
        std::string text = title + '\0';
        if (text.size() & 1) text += '\0';
        // The size counts the terminator but not the pad: "ab" records 3 and occupies 4 bytes.
        u32(info, uint32_t(title.size() + 1));
        info.insert(info.end(), text.begin(), text.end());
        tag(out, "LIST");
        u32(out, uint32_t(info.size()));
        out.insert(out.end(), info.begin(), info.end());
    }
    tag(out, "data");
    u32(out, uint32_t(frames * block));
    out.insert(out.end(), data.begin(), data.end());
    // The RIFF size leaves out its own tag and size field, 8 bytes, but includes any pad.
    uint32_t riff = uint32_t(out.size() - 8);
    for (int i = 0; i < 4; i++) out[4 + i] = uint8_t(riff >> (8 * i));
    return out;
}
