// The decoder on files made here with libsndfile from one known waveform, and on damaged
// copies of them.
#include "sound/decode.h"

#include "sound_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Checks the sound decoder against files built in memory from known sine tones. The format test
// decodes each writable format and compares it with an integer mono mix of the same frames, within
// the error its table row allows. The other tests feed clamped floats, edited headers, foreign
// containers, tight limits and random damage, and expect either exact samples or a refusal. Files
// come from sound_file_bytes, which returns an empty string when libsndfile cannot write one, so
// tests that expect a refusal have to rule that out first.
constexpr int RATE = 22050;
constexpr size_t FRAMES = 2205; // 0.1 s

// A view without a copy: the string has to live until the decoder returns. A temporary passed to
// decode() does, as it lasts to the end of the full expression.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::optional<SoundPcm> decode(const std::string& s, std::string* why = nullptr,
                               const SoundLimits& limits = SoundLimits()) {
    return sound_decode(bytes_of(s), why, limits);
}

// Interleaves channels: channel c holds the waveform at its own pitch.
std::vector<int16_t> frames_of(int channels) {
    // Distinct pitches make a dropped or doubled channel show up in the mix. Channel 3, for
    // example, carries 770 Hz and 634 Hz.
    std::vector<std::vector<int16_t>> waves;
    for (int c = 0; c < channels; c++)
        waves.push_back(sound_test_wave(FRAMES, RATE, 440.0f + 110.0f * c, 1234.0f - 200.0f * c));
    std::vector<int16_t> out(FRAMES * channels);
    for (size_t i = 0; i < FRAMES; i++)
        for (int c = 0; c < channels; c++) out[i * channels + c] = waves[c][i];
    return out;
}

// The mono mix the decoder promises, from exact 16-bit input.
std::vector<int16_t> mono_of(const std::vector<int16_t>& frames, int channels) {
    std::vector<int16_t> out(frames.size() / channels);
    for (size_t i = 0; i < out.size(); i++) {
        // The sum needs an int, since four channels can reach 4 * 32767 = 131068. The division
        // rounds toward zero, so -3 over two channels gives -1.
        int sum = 0;
        for (int c = 0; c < channels; c++) sum += frames[i * channels + c];
        out[i] = int16_t(sum / channels);
    }
    return out;
}

struct Format {
    const char* name;
    int format;
    int max_error; // largest difference of one sample from the exact mix
    // Root mean square over all FRAMES samples, the settling ones included. That is how the IMA
    // rows can allow 1100 here beside a max_error of 1000.
    double rms_error;
    size_t settle = 0; // samples an adaptive coder needs before max_error holds
};

constexpr int WAV = SF_FORMAT_WAV, WAVEX = SF_FORMAT_WAVEX, W64 = SF_FORMAT_W64;

// Precision: the 8-bit and companded formats lose low bits, ADPCM follows the wave only
// roughly (IMA starts from its smallest step); everything else is exact up to the float
// rounding.
const Format FORMATS[] = {
    {"wav u8", WAV | SF_FORMAT_PCM_U8, 256, 150},
    {"wav 16", WAV | SF_FORMAT_PCM_16, 0, 0},
    {"wav 24", WAV | SF_FORMAT_PCM_24, 0, 0},
    {"wav 32", WAV | SF_FORMAT_PCM_32, 0, 0},
    {"wav float", WAV | SF_FORMAT_FLOAT, 1, 1},
    {"wav double", WAV | SF_FORMAT_DOUBLE, 1, 1},
    {"wav a-law", WAV | SF_FORMAT_ALAW, 520, 210},
    {"wav mu-law", WAV | SF_FORMAT_ULAW, 520, 210},
    {"wav ms adpcm", WAV | SF_FORMAT_MS_ADPCM, 2000, 400, 64},
    {"wav ima adpcm", WAV | SF_FORMAT_IMA_ADPCM, 1000, 1100, 64},
    {"extensible u8", WAVEX | SF_FORMAT_PCM_U8, 256, 150},
    {"extensible 16", WAVEX | SF_FORMAT_PCM_16, 0, 0},
    {"extensible 24", WAVEX | SF_FORMAT_PCM_24, 0, 0},
    {"extensible 32", WAVEX | SF_FORMAT_PCM_32, 0, 0},
    {"extensible float", WAVEX | SF_FORMAT_FLOAT, 1, 1},
    {"extensible double", WAVEX | SF_FORMAT_DOUBLE, 1, 1},
    {"extensible a-law", WAVEX | SF_FORMAT_ALAW, 520, 210},
    {"extensible mu-law", WAVEX | SF_FORMAT_ULAW, 520, 210},
    {"extensible ms adpcm", WAVEX | SF_FORMAT_MS_ADPCM, 2000, 400, 64},
    {"extensible ima adpcm", WAVEX | SF_FORMAT_IMA_ADPCM, 1000, 1100, 64},
    {"w64 u8", W64 | SF_FORMAT_PCM_U8, 256, 150},
    {"w64 16", W64 | SF_FORMAT_PCM_16, 0, 0},
    {"w64 24", W64 | SF_FORMAT_PCM_24, 0, 0},
    {"w64 32", W64 | SF_FORMAT_PCM_32, 0, 0},
    {"w64 float", W64 | SF_FORMAT_FLOAT, 1, 1},
    {"w64 double", W64 | SF_FORMAT_DOUBLE, 1, 1},
    {"w64 a-law", W64 | SF_FORMAT_ALAW, 520, 210},
    {"w64 mu-law", W64 | SF_FORMAT_ULAW, 520, 210},
    {"w64 ms adpcm", W64 | SF_FORMAT_MS_ADPCM, 2000, 400, 64},
    {"w64 ima adpcm", W64 | SF_FORMAT_IMA_ADPCM, 1000, 1100, 64},
};

TEST(SoundDecode, EveryFormatGivesTheWaveformAsMono16) {
    int written = 0;
    for (const Format& f : FORMATS)
        for (int channels : {1, 2, 4}) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(channels) + " channels");
            // The fields are frames, samplerate, channels, format, sections and seekable.
            SF_INFO probe{0, RATE, channels, f.format, 0, 0};
            if (!sf_format_check(&probe)) {
                // libsndfile writes every listed format as WAV and Wave64, ADPCM in mono
                // and stereo only, and not with the extensible tag.
                bool adpcm = (f.format & SF_FORMAT_SUBMASK) == SF_FORMAT_MS_ADPCM ||
                             (f.format & SF_FORMAT_SUBMASK) == SF_FORMAT_IMA_ADPCM;
                // A skip is accepted just for these combinations; if a plain WAV or Wave64 format
                // became unwritable, the test would fail instead of quietly covering less.
                EXPECT_TRUE((f.format & SF_FORMAT_TYPEMASK) == WAVEX || (adpcm && channels > 2))
                    << "libsndfile cannot write it";
                continue;
            }
            std::vector<int16_t> frames = frames_of(channels);
            std::string file = sound_file_bytes(f.format, channels, RATE, frames);
            std::string why;
            std::optional<SoundPcm> pcm = decode(file, &why);
            ASSERT_TRUE(pcm) << why;
            written++;
            EXPECT_EQ(pcm->rate, RATE);
            EXPECT_EQ(pcm->channels, channels);
            std::vector<int16_t> expected = mono_of(frames, channels);
            const int sub = f.format & SF_FORMAT_SUBMASK;
            if (sub == SF_FORMAT_MS_ADPCM || sub == SF_FORMAT_IMA_ADPCM) {
                // ADPCM stores whole blocks: the writer pads the last one with silence.
                ASSERT_GE(pcm->samples.size(), FRAMES);
                // The surplus is padding, so the comparison below stops at FRAMES.
                ASSERT_LT(pcm->samples.size(), FRAMES + 2048);
            } else {
                ASSERT_EQ(pcm->samples.size(), FRAMES) << "one mono sample per frame";
            }
            int worst = 0;
            double energy = 0, signal = 0;
            for (size_t i = 0; i < FRAMES; i++) {
                int d = std::abs(int(pcm->samples[i]) - int(expected[i]));
                if (i >= f.settle) worst = std::max(worst, d);
                energy += double(d) * d;
                signal += double(expected[i]) * expected[i];
            }
            // The mix of several channels rounds once more.
            EXPECT_LE(worst, f.max_error + (channels > 1 ? 1 : 0));
            EXPECT_LE(std::sqrt(energy / FRAMES), f.rms_error + (channels > 1 ? 1 : 0));
            // Guards against comparing silence with silence. One channel has an RMS of about
            // 15000, and mixing four with different pitches halves that to about 7500.
            EXPECT_GT(std::sqrt(signal / FRAMES), 2000) << "the test wave is loud";
        }
    // WAV and Wave64 give 28 files each: eight formats in three channel counts, plus two ADPCM
    // formats in two. That makes 56, so reaching 60 takes some extensible files too.
    EXPECT_GE(written, 60);
}

TEST(SoundDecode, FloatsAreClampedAndScaledNotRoundedToZero) {
    // Values beyond full scale clamp to 32767 either way, never to -32768. 0.5 * 32767 = 16383.5
    // becomes 16384, -0.25 gives -8191.75 and so -8192, and NaN becomes 0.
    const std::vector<float> in = {2.0f, -3.0f, 1.0f, -1.0f, 0.5f, -0.25f, 0.0f, 1e-6f, NAN};
    const std::vector<int16_t> out = {32767, -32767, 32767, -32767, 16384, -8192, 0, 0, 0};
    for (int format : {WAV | SF_FORMAT_FLOAT, WAV | SF_FORMAT_DOUBLE, W64 | SF_FORMAT_FLOAT,
                       WAVEX | SF_FORMAT_DOUBLE}) {
        SCOPED_TRACE(format);
        std::string file = sound_file_bytes(format, 1, RATE, {}, &in);
        std::optional<SoundPcm> pcm = decode(file);
        ASSERT_TRUE(pcm);
        EXPECT_EQ(pcm->samples, out);
    }
    // Stereo pairs mix after conversion, rounding toward zero.
    const std::vector<float> pairs = {1.0f, 0.0f, -1.0f, 0.0f, 0.5f, 2.0f};
    std::optional<SoundPcm> pcm =
        decode(sound_file_bytes(WAV | SF_FORMAT_FLOAT, 2, RATE, {}, &pairs));
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->samples, (std::vector<int16_t>{16383, -16383, 24575}));
}

// Offsets of the parts of a libsndfile-written 16-bit file that the damage below edits.
struct Layout {
    size_t fmt_body;  // channels at +2 (u16), rate at +4 (u32)
    size_t data_size; // the data chunk's size field
    bool w64;         // 64-bit sizes counting the 24-byte chunk header
};

// Finds the chunks by their names, starting past the 12 bytes of the RIFF header. A WAV chunk
// header is a 4-byte name and a 4-byte size. In Wave64 it is a 16-byte GUID, whose first four
// bytes spell the name, and an 8-byte size, hence the offsets 24 and 16 in place of 8 and 4.
Layout layout_of(const std::string& file, bool w64) {
    Layout l{};
    l.w64 = w64;
    size_t fmt = file.find("fmt ", 12);
    size_t data = file.find("data", 12);
    EXPECT_NE(fmt, std::string::npos);
    EXPECT_NE(data, std::string::npos);
    l.fmt_body = fmt + (w64 ? 24 : 8);
    l.data_size = data + (w64 ? 16 : 4);
    return l;
}

// Writes the low byte first whatever the host's byte order: 0x7FFFFFF0 becomes F0 FF FF 7F. The
// four bytes must already exist in the string.
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = char(v >> (8 * i) & 0xFF);
}
void put64(std::string& s, size_t at, uint64_t v) {
    put32(s, at, uint32_t(v));
    put32(s, at + 4, uint32_t(v >> 32));
}

TEST(SoundDecode, DamagedFilesAreRefused) {
    const std::vector<int16_t> mono = frames_of(1);
    struct Damage {
        const char* name;
        void (*apply)(std::string& file, const Layout& l);
    };
    const Damage damages[] = {
        {"truncated data", [](std::string& f, const Layout&) { f.resize(f.size() - 101); }},
        {"data size past the end",
         [](std::string& f, const Layout& l) {
             if (l.w64)
                 put64(f, l.data_size, uint64_t(1) << 40);
             else
                 put32(f, l.data_size, 0x7FFFFFF0);
         }},
        {"fmt size past the end",
         [](std::string& f, const Layout& l) {
             // The size field ends the chunk header, so it starts 8 bytes before the body in
             // Wave64 and 4 bytes before it in WAV.
             if (l.w64)
                 put64(f, l.fmt_body - 8, uint64_t(f.size()) * 4);
             else
                 put32(f, l.fmt_body - 4, 0xFFFFFF00);
         }},
        {"chunk size below its header",
         [](std::string& f, const Layout& l) {
             // A Wave64 size counts its 24-byte header, so 3 is impossible. A WAV size counts the
             // body alone, and 3 bytes end before the rate at +4.
             if (l.w64)
                 put64(f, l.fmt_body - 8, 3);
             else
                 put32(f, l.fmt_body - 4, 3);
         }},
        {"zero channels",
         [](std::string& f, const Layout& l) { f[l.fmt_body + 2] = f[l.fmt_body + 3] = 0; }},
        {"65535 channels",
         [](std::string& f, const Layout& l) {
             f[l.fmt_body + 2] = f[l.fmt_body + 3] = char(0xFF);
         }},
        {"rate 0", [](std::string& f, const Layout& l) { put32(f, l.fmt_body + 4, 0); }},
        {"no frames",
         [](std::string& f, const Layout& l) {
             // The file now ends right after the size field, and the size is made to agree: 24 in
             // Wave64 is a bare header, as 0 is in WAV. The refusal therefore concerns the missing
             // frames, not a truncation.
             f.resize(l.data_size + (l.w64 ? 8 : 4));
             if (l.w64)
                 put64(f, l.data_size, 24);
             else
                 put32(f, l.data_size, 0);
         }},
        {"no data chunk",
         [](std::string& f, const Layout& l) { f.resize(l.data_size - (l.w64 ? 16 : 4)); }},
        {"header only", [](std::string& f, const Layout& l) { f.resize(l.w64 ? 40 : 12); }},
        {"empty", [](std::string& f, const Layout&) { f.clear(); }},
    };
    for (bool w64 : {false, true}) {
        const std::string good =
            sound_file_bytes((w64 ? W64 : WAV) | SF_FORMAT_PCM_16, 1, RATE, mono);
        const Layout l = layout_of(good, w64);
        // The intact file has to decode, or the refusals below would prove nothing about the
        // damage.
        ASSERT_TRUE(decode(good));
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(w64 ? "w64: " : "wav: ") + d.name);
            std::string bad = good;
            d.apply(bad, l);
            std::string why;
            EXPECT_FALSE(decode(bad, &why));
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(SoundDecode, OtherContainersAndFormatsAreRefused) {
    const std::vector<int16_t> mono = frames_of(1);
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"aiff", sound_file_bytes(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, RATE, mono)},
        {"au", sound_file_bytes(SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, RATE, mono)},
        {"flac", sound_file_bytes(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, RATE, mono)},
        {"wav gsm 6.10", sound_file_bytes(WAV | SF_FORMAT_GSM610, 1, 8000, mono)},
        {"text", "RIFF, but not really a wave file at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty string is refused as well, so a file libsndfile failed to write would otherwise
        // pass unnoticed.
        ASSERT_FALSE(c.file.empty());
        EXPECT_FALSE(decode(c.file));
    }
}

TEST(SoundDecode, LimitsRefuseBeforeAllocating) {
    const std::string stereo = sound_file_bytes(WAV | SF_FORMAT_PCM_16, 2, RATE, frames_of(2));
    ASSERT_TRUE(decode(stereo));
    struct Case {
        const char* name;
        SoundLimits limits;
    };
    // Each set tightens one limit to one below what the file needs and keeps the defaults
    // elsewhere, so a refusal can be traced to that limit.
    SoundLimits frames, channels, bytes, rate;
    frames.frames = FRAMES - 1;
    channels.channels = 1;
    bytes.file_bytes = stereo.size() - 1;
    rate.rate_max = RATE - 1;
    for (const Case& c : {Case{"frames", frames}, Case{"channels", channels}, Case{"bytes", bytes},
                          Case{"rate", rate}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode(stereo, nullptr, c.limits));
    }
    SoundLimits exact;
    exact.frames = FRAMES;
    exact.channels = 2;
    exact.file_bytes = stereo.size();
    EXPECT_TRUE(decode(stereo, nullptr, exact)) << "the limits themselves are allowed";
}

// Random damage to files of the block-based formats: refused or decoded, within bounds,
// never a crash (the sanitizer tree runs this too).
TEST(SoundDecode, RandomDamageNeverBreaksTheDecoder) {
    // The fixed seed repeats the same damage on every run. The generator is shared by all formats,
    // so adding one changes the damage of those after it.
    std::mt19937 rng(12345);
    const std::vector<int16_t> stereo = frames_of(2);
    for (int format : {WAV | SF_FORMAT_PCM_16, WAV | SF_FORMAT_MS_ADPCM, WAV | SF_FORMAT_IMA_ADPCM,
                       W64 | SF_FORMAT_IMA_ADPCM, WAVEX | SF_FORMAT_FLOAT}) {
        const std::string good = sound_file_bytes(format, 2, RATE, stereo);
        // An empty file would also make the modulo below divide by zero.
        ASSERT_FALSE(good.empty());
        int decoded = 0;
        for (int round = 0; round < 300; round++) {
            std::string bad = good;
            int edits = 1 + int(rng() % 4);
            for (int e = 0; e < edits; e++) {
                // Mostly the header, where the sizes and counts live.
                size_t at =
                    rng() % 3 ? rng() % std::min<size_t>(bad.size(), 96) : rng() % bad.size();
                bad[at] = char(rng());
            }
            // One round in four also cuts the file, to anything from zero bytes to one less than
            // its length.
            if (rng() % 4 == 0) bad.resize(rng() % bad.size());
            std::optional<SoundPcm> pcm = decode(bad);
            if (!pcm) continue;
            decoded++;
            EXPECT_FALSE(pcm->samples.empty());
            EXPECT_LE(pcm->samples.size(), size_t(SoundLimits().frames));
        }
        // Without this, a decoder that refused everything would pass.
        EXPECT_GT(decoded, 0) << "some damage is harmless (sample bytes)";
    }
}

} // namespace
