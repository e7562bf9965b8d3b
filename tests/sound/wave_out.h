// Test helper: OpenAL Soft writing its mix into a wave file of this test process
// (ALSOFT_CONF, set before the first OpenAL call), and that file read back.
#pragma once

#include "sound_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct WaveOut {
    std::string dir;
    std::string output;
    int rate = 22050;

    // drivers: "wave" (mono 16-bit output without dither, small periods) or a backend
    // list such as "none".
    explicit WaveOut(const char* drivers = "wave") {
        char tmpl[] = "/tmp/cw_wave_XXXXXX";
        dir = mkdtemp(tmpl);
        output = dir + "/out.wav";
        std::ofstream conf(dir + "/alsoft.conf");
        conf << "[general]\ndrivers = " << drivers << "\nchannels = mono\nsample-type = int16\n"
             << "frequency = " << rate << "\ndither = false\nperiod_size = 256\nperiods = 2\n"
             << "[wave]\nfile = " << output << "\n";
        conf.close();
        setenv("ALSOFT_CONF", (dir + "/alsoft.conf").c_str(), 1);
        // A process that ends by exit() (a fatal error under test) removes its folder too.
        live() = this;
        static const bool registered = (atexit([] {
                                            if (live()) live()->remove();
                                        }),
                                        true);
        (void)registered;
    }
    ~WaveOut() {
        remove();
        live() = nullptr;
    }
    void remove() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    static WaveOut*& live() {
        static WaveOut* instance = nullptr;
        return instance;
    }

    // The samples of the last closed device.
    std::vector<int16_t> samples() const {
        SF_INFO info{};
        SNDFILE* f = sf_open(output.c_str(), SFM_READ, &info);
        if (!f) {
            ADD_FAILURE() << "no wave output: " << sf_strerror(nullptr);
            return {};
        }
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.samplerate, rate);
        std::vector<int16_t> out(size_t(info.frames));
        out.resize(size_t(sf_readf_short(f, out.data(), info.frames)));
        sf_close(f);
        return out;
    }
};

inline int peak_of(const std::vector<int16_t>& s) {
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
    return peak;
}

// Seconds from the first to the last sample above the threshold (0 when none is).
inline double heard_seconds(const std::vector<int16_t>& s, int rate, int threshold = 64) {
    size_t first = s.size(), last = 0;
    for (size_t i = 0; i < s.size(); i++)
        if (std::abs(int(s[i])) > threshold) {
            first = std::min(first, i);
            last = i;
        }
    return first < s.size() ? double(last - first + 1) / rate : 0.0;
}
