// Sound file decoding: WAV (RIFF) and Wave64 files to signed 16-bit mono samples, through
// libsndfile after a bounds-checked walk of the container's chunks of our own. Pure code:
// no OpenAL, no device.
//
// Sample formats: 8-bit unsigned, 16/24/32-bit integer PCM (top 16 bits kept), 32/64-bit
// float (clamped to [-1, 1] and scaled by 32767), A-law, mu-law, MS and IMA ADPCM, also
// announced through the extensible tag. Two channels mix as (left + right) / 2 rounded
// toward zero; more channels are averaged the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct SoundPcm {
    std::vector<int16_t> samples; // mono, one per frame of the file
    int rate = 0;                 // frames per second
    int channels = 0;             // of the file
};

// What a file may announce; anything beyond is refused, never allocated.
struct SoundLimits {
    size_t file_bytes = 64u << 20;
    int64_t frames = int64_t(1) << 24; // over six minutes at 44.1 kHz
    int channels = 64;
    int rate_min = 1000;
    int rate_max = 384000;
};

// The decoded file, or nullopt with the reason in *why (for the log).
std::optional<SoundPcm> sound_decode(std::span<const uint8_t> bytes, std::string* why = nullptr,
                                     const SoundLimits& limits = SoundLimits());
// Reads the file first (missing, unreadable or too large files are refused the same way).
std::optional<SoundPcm> sound_decode_file(const std::string& path, std::string* why = nullptr,
                                          const SoundLimits& limits = SoundLimits());

// One float sample as a 16-bit one: clamped to [-1, 1], scaled, rounded; NaN is silence.
int16_t sound_float_sample(float v);
