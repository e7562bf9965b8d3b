// RIFF WAVE writing in the sample formats the client's decoder reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum WavFormat {
    WAV_PCM8,       // unsigned 8-bit
    WAV_PCM16,      // signed 16-bit
    WAV_PCM24,      // signed 24-bit
    WAV_FLOAT32,    // IEEE float, with a "fact" chunk
    WAV_EXTENSIBLE, // signed 16-bit announced through the extensible format tag
};

// channels: one vector of samples (-1 .. 1) per channel, all the same length. A non-empty
// title adds a LIST/INFO chunk before the samples, as many editors write them.
std::vector<uint8_t> wav_encode(const std::vector<std::vector<float>>& channels, int rate,
                                WavFormat format, const std::string& title = "");
