// Test helper: sound files written with libsndfile, as bytes, from given samples.
#pragma once

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// A file of the given format holding frames (interleaved channels): shorts for integer
// and compressed formats, floats (short / 32767) for float ones unless given as floats.
inline std::string sound_file_bytes(int format, int channels, int rate,
                                    const std::vector<int16_t>& frames,
                                    const std::vector<float>* floats = nullptr) {
    char path[] = "/tmp/cw_sound_XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if (!f) {
        ADD_FAILURE() << "libsndfile cannot write format " << std::hex << format << ": "
                      << sf_strerror(nullptr);
        unlink(path);
        return {};
    }
    const sf_count_t n = sf_count_t(frames.size()) / channels;
    const int sub = format & SF_FORMAT_SUBMASK;
    if (floats) {
        sf_writef_float(f, floats->data(), sf_count_t(floats->size()) / channels);
    } else if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE) {
        std::vector<float> v(frames.size());
        for (size_t i = 0; i < v.size(); i++) v[i] = float(frames[i]) / 32767.0f;
        sf_writef_float(f, v.data(), n);
    } else {
        sf_writef_short(f, frames.data(), n);
    }
    sf_close(f);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    unlink(path);
    return s.str();
}

// The known waveform: two tones well inside full scale, as 16-bit samples.
inline std::vector<int16_t> sound_test_wave(size_t frames, int rate, float f1 = 440.0f,
                                            float f2 = 1234.0f) {
    std::vector<int16_t> out(frames);
    for (size_t i = 0; i < frames; i++) {
        double t = double(i) / rate;
        double v = 0.6 * std::sin(2 * M_PI * f1 * t) + 0.25 * std::sin(2 * M_PI * f2 * t);
        out[i] = int16_t(std::lrint(v * 32767));
    }
    return out;
}
