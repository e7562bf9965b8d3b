// The synthesised sounds, decoded by libsndfile as an independent reader.
#include "core/file.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// Base names; the folder and ".wav" are added where they are used. The tests that loop over this
// list see only the sounds named in it.
const char* const SOUNDS[] = {
    "footstep1",     "footstep2",    "footstep3",     "footstep4", "wade1",     "wade2",
    "wade3",         "wade4",        "jump",          "land",      "waterjump", "waterland",
    "explode",       "waterexplode", "grenadebounce", "pin",       "fallhurt",  "pickup",
    "horn",          "semishoot",    "semireload",    "smgshoot",  "smgreload", "shotgunshoot",
    "shotgunreload", "cock",         "hitground",     "hitplayer", "build",     "woosh",
    "whack",         "death",        "beep1",         "beep2",     "switch",    "empty",
    "intro",         "debris",       "bounce",        "impact",
};

// A decoded sound. The channels are folded into one so that the measurements below need not care
// how many there are.
struct Sound {
    SF_INFO info{};
    std::vector<float> mono; // channel average
};

bool load(const std::string& name, Sound& s) {
    std::string path = std::string(CW_BINARY_DIR) + "/wav/" + name + ".wav";
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &s.info);
    if (!f) {
        // There is no handle after a failed open; with a null one libsndfile reports its last
        // general error.
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return false;
    }
    // Interleaved samples: channel c of frame i is at i * channels + c.
    std::vector<float> frames(size_t(s.info.frames) * s.info.channels);
    // The readf call counts frames, not single samples, so the result compares directly with
    // info.frames.
    sf_count_t got = sf_readf_float(f, frames.data(), s.info.frames);
    sf_close(f);
    EXPECT_EQ(got, s.info.frames) << name;
    // Sized by what was read, so a short read leaves no made-up silence at the end to distort the
    // measurements.
    s.mono.resize(size_t(got));
    for (sf_count_t i = 0; i < got; i++) {
        float sum = 0;
        for (int c = 0; c < s.info.channels; c++) sum += frames[size_t(i) * s.info.channels + c];
        // The average keeps the level within that of the channels. Opposite samples cancel: 0.5
        // and -0.5 give 0.
        s.mono[size_t(i)] = sum / s.info.channels;
    }
    return true;
}

TEST(Sounds, EveryFileDecodesAndIsAudible) {
    for (const char* name : SOUNDS) {
        Sound s;
        if (!load(name, s)) continue;
        int type = s.info.format & SF_FORMAT_TYPEMASK;
        EXPECT_TRUE(type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) << name;
        EXPECT_TRUE(s.info.channels == 1 || s.info.channels == 2) << name;
        EXPECT_GE(s.info.samplerate, 11025) << name;
        double seconds = double(s.info.frames) / s.info.samplerate;
        EXPECT_GT(seconds, 0.05) << name;
        EXPECT_LT(seconds, 5.0) << name;
        // energy and mean are plain sums until they are divided by the sample count further down.
        double peak = 0, energy = 0, mean = 0;
        for (float v : s.mono)
            peak = std::max(peak, double(std::fabs(v))), energy += v * v, mean += v;
        double rms = std::sqrt(energy / std::max<size_t>(1, s.mono.size()));
        EXPECT_GT(peak, 0.3) << name << " is too quiet";
        EXPECT_LE(peak, 1.0) << name;
        EXPECT_GT(rms, 0.01) << name << " is nearly silent";
        EXPECT_LT(std::fabs(mean / std::max<size_t>(1, s.mono.size())), 0.02)
            << name << " has a DC offset";
        // Ends quietly: no click when the source stops.
        size_t n = s.mono.size();
        EXPECT_LT(std::fabs(s.mono[n - 1]), 0.02) << name;
    }
}

// The asset set exercises the decoder: stereo and several sample formats.
TEST(Sounds, SetCoversStereoAndSeveralSampleFormats) {
    std::set<int> subtypes;
    int stereo = 0;
    for (const char* name : SOUNDS) {
        Sound s;
        if (!load(name, s)) continue;
        subtypes.insert(s.info.format & SF_FORMAT_SUBMASK);
        stereo += s.info.channels == 2;
    }
    // One file in each format is enough, but dropping the last one of a kind fails here.
    EXPECT_TRUE(subtypes.count(SF_FORMAT_PCM_16));
    EXPECT_TRUE(subtypes.count(SF_FORMAT_PCM_U8));
    EXPECT_TRUE(subtypes.count(SF_FORMAT_PCM_24));
    EXPECT_TRUE(subtypes.count(SF_FORMAT_FLOAT));
    EXPECT_GE(stereo, 2);
}

// The container itself: chunk sizes that add up to the file, fmt before data, padding kept.
TEST(Sounds, RiffChunksAreWellFormed) {
    int with_fact = 0, with_other = 0;
    for (const char* name : SOUNDS) {
        std::string d = file_load(std::string(CW_BINARY_DIR) + "/wav/" + name + ".wav");
        // 44 bytes is the smallest plain header: 12 for RIFF and WAVE, 24 for a 16-byte fmt chunk,
        // 8 for the data header. It also covers the fixed offsets read below.
        ASSERT_GT(d.size(), 44u) << name;
        // Builds the little-endian value byte by byte, whatever the machine's own order; the
        // uint8_t cast keeps bytes above 127 from being sign-extended.
        auto u32 = [&](size_t o) {
            uint32_t v = 0;
            for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(d[o + i])) << (8 * i);
            return v;
        };
        EXPECT_EQ(d.substr(0, 4), "RIFF") << name;
        EXPECT_EQ(d.substr(8, 4), "WAVE") << name;
        // The RIFF size leaves out its own id and size field, 8 bytes together.
        EXPECT_EQ(u32(4), d.size() - 8) << name;
        std::vector<std::string> ids;
        size_t pos = 12;
        while (pos + 8 <= d.size()) {
            std::string id = d.substr(pos, 4);
            size_t size = u32(pos + 4);
            ids.push_back(id);
            // A chunk of odd size is followed by a pad byte that its size doesn't count: a size of
            // 5 moves on by 8 + 5 + 1 = 14.
            pos += 8 + size + (size & 1);
        }
        // A size that is too large carries pos past the end, and a stray tail under 8 bytes stops
        // the loop short of it; either way the two differ.
        EXPECT_EQ(pos, d.size()) << name << ": chunks do not add up";
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.front(), "fmt ") << name;
        EXPECT_EQ(ids.back(), "data") << name;
        for (const std::string& id : ids) {
            with_fact += id == "fact";
            // Ids keep their trailing space, so "fmt " must be compared with all four characters.
            with_other += id != "fmt " && id != "fact" && id != "data";
        }
    }
    EXPECT_GT(with_fact, 0);
    EXPECT_GT(with_other, 0) << "one file carries a chunk the decoder must skip";
}

// Energy-weighted mean frequency from zero crossings: a rough brightness measure.
double brightness(const Sound& s) {
    size_t crossings = 0;
    for (size_t i = 1; i < s.mono.size(); i++) crossings += (s.mono[i - 1] < 0) != (s.mono[i] < 0);
    // Each cycle crosses zero twice, hence the half: 880 crossings in one second give 440 Hz.
    // Noise counts as bright, since it changes sign often.
    return crossings * 0.5 * s.info.samplerate / double(s.mono.size());
}

double seconds(const Sound& s) {
    return double(s.info.frames) / s.info.samplerate;
}

TEST(Sounds, VariantsAndWeaponsSoundDifferent) {
    for (const char* group : {"footstep", "wade"}) {
        std::vector<Sound> v(4);
        for (int i = 0; i < 4; i++) ASSERT_TRUE(load(group + std::to_string(i + 1), v[i]));
        // Compares each pair once, six in all, so a variant that is a copy of another is found
        // whichever two they are.
        for (int i = 0; i < 4; i++)
            for (int j = i + 1; j < 4; j++)
                EXPECT_NE(v[i].mono, v[j].mono) << group << i + 1 << " = " << j + 1;
    }
    Sound semi, smg, shotgun;
    ASSERT_TRUE(load("semishoot", semi));
    ASSERT_TRUE(load("smgshoot", smg));
    ASSERT_TRUE(load("shotgunshoot", shotgun));
    // The automatic's shot is short enough to repeat ten times a second; the shotgun booms longest.
    EXPECT_LT(seconds(smg), 0.5);
    EXPECT_GT(seconds(shotgun), seconds(semi));
    // The sign changes less often in a deeper sound, so the shotgun must come out lower than the
    // smg.
    EXPECT_LT(brightness(shotgun), brightness(smg));
    // Magazine reloads fit the 2.5 s reload; one shell fits its 0.5 s step.
    Sound r;
    ASSERT_TRUE(load("semireload", r));
    EXPECT_LE(seconds(r), 2.5);
    // The lower bound keeps the sound from ending long before the reload does.
    EXPECT_GE(seconds(r), 1.5);
    ASSERT_TRUE(load("shotgunreload", r));
    EXPECT_LE(seconds(r), 0.5);
}

TEST(Sounds, BeepsAreTones) {
    Sound b1, b2;
    ASSERT_TRUE(load("beep1", b1));
    ASSERT_TRUE(load("beep2", b2));
    // A tone crosses zero at a steady rate; the final beep is higher than the others.
    EXPECT_GT(brightness(b1), 300);
    EXPECT_GT(brightness(b1), brightness(b2));
}

} // namespace
