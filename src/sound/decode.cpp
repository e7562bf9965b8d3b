/*
 * Turns a WAV or Wave64 file held in memory into mono 16-bit samples. sound_decode first walks the
 * container's chunks itself, then lets libsndfile read the same bytes through the mem_ callbacks,
 * checks the announced format against the limits, and converts block by block. sound_decode_file
 * just loads the bytes and passes them on. Failures come back as an empty optional, with a reason
 * in why if the caller gave one.
 */
#include "sound/decode.h"

#include "core/file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Returns false in every case, so a check can refuse and return in one statement; why may be null.
bool refuse(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

// Built byte by byte, so neither the machine's byte order nor the alignment of p matters: 10 00 00
// 00 in hex gives 16.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) {
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

// Wave64 names its chunks with GUIDs; the four we need.
constexpr uint8_t W64_RIFF[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                  0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t W64_WAVE[16] = {'w',  'a',  'v',  'e',  0xF3, 0xAC, 0xD3, 0x11,
                                  0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr uint8_t W64_FMT[16] = {'f',  'm',  't',  ' ',  0xF3, 0xAC, 0xD3, 0x11,
                                 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr uint8_t W64_DATA[16] = {'d',  'a',  't',  'a',  0xF3, 0xAC, 0xD3, 0x11,
                                  0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// libsndfile clamps a data chunk that runs past the end and plays what is there, so a
// cut file would load as a shorter sound; the walk refuses it first. Only the chunks up
// to "data" are checked: that is all the decoder reads.
bool check_riff(std::span<const uint8_t> b, std::string* why) {
    // Skips "RIFF", the size and "WAVE"; check_container has made sure these 12 bytes exist.
    size_t pos = 12;
    bool fmt = false;
    // The pad byte can put pos one past the end, so the first test must guard the unsigned
    // subtraction in the second.
    while (pos < b.size() && b.size() - pos >= 8) {
        const uint8_t* id = &b[pos];
        uint32_t size = le32(id + 4);
        size_t body = pos + 8;
        bool data = memcmp(id, "data", 4) == 0;
        // Compared with the bytes that remain, because adding a huge size to body could wrap where
        // size_t has 32 bits.
        if (size > b.size() - body)
            return refuse(why, data ? "the data chunk runs past the end of the file"
                                    : "a chunk runs past the end of the file");
        if (memcmp(id, "fmt ", 4) == 0) {
            if (size < 16) return refuse(why, "the fmt chunk is too short");
            fmt = true;
        } else if (data) {
            return fmt || refuse(why, "the data chunk comes before the fmt chunk");
        }
        // Chunks start at even offsets: a 5-byte body is followed by one pad byte that its size
        // does not count.
        pos = body + size + (size & 1);
    }
    return refuse(why, "no data chunk");
}

bool check_w64(std::span<const uint8_t> b, std::string* why) {
    // The header is 40 bytes: a 16-byte GUID, an 8-byte file size and the 16-byte WAVE GUID at
    // offset 24.
    if (b.size() < 40 || memcmp(&b[24], W64_WAVE, 16) != 0) return refuse(why, "not a Wave64 file");
    size_t pos = 40;
    bool fmt = false;
    while (pos < b.size() && b.size() - pos >= 24) {
        const uint8_t* id = &b[pos];
        uint64_t size = le64(id + 16); // with its 24-byte header
        bool data = memcmp(id, W64_DATA, 16) == 0;
        // The size includes the header, so less than 24 is invalid; a size of 0 would also keep
        // the walk on the same chunk forever.
        if (size < 24) return refuse(why, "a chunk has an impossible size");
        if (size > b.size() - pos)
            return refuse(why, data ? "the data chunk runs past the end of the file"
                                    : "a chunk runs past the end of the file");
        if (memcmp(id, W64_FMT, 16) == 0) {
            if (size < 24 + 16) return refuse(why, "the fmt chunk is too short");
            fmt = true;
        } else if (data) {
            return fmt || refuse(why, "the data chunk comes before the fmt chunk");
        }
        pos += size_t(size);
        // Chunks are aligned to 8 bytes. A 42-byte chunk at 40 ends at 82, and 6 more bytes lead
        // to 88; the outer remainder adds nothing when pos is already aligned.
        pos += (8 - pos % 8) % 8;
    }
    return refuse(why, "no data chunk");
}

bool check_container(std::span<const uint8_t> b, std::string* why) {
    if (b.size() >= 12 && memcmp(b.data(), "RIFF", 4) == 0 && memcmp(&b[8], "WAVE", 4) == 0)
        return check_riff(b, why);
    if (b.size() >= 16 && memcmp(b.data(), W64_RIFF, 16) == 0) return check_w64(b, why);
    return refuse(why, "not a WAV or Wave64 file");
}

// libsndfile reads from the bytes in memory; every access stays inside them.
struct Memory {
    std::span<const uint8_t> bytes;
    // Stays between 0 and the size, which mem_read relies on when it computes what is left.
    sf_count_t at = 0;
};

sf_count_t mem_length(void* user) {
    return sf_count_t(static_cast<Memory*>(user)->bytes.size());
}
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
    Memory& m = *static_cast<Memory*>(user);
    const sf_count_t size = sf_count_t(m.bytes.size());
    sf_count_t base = whence == SEEK_CUR ? m.at : whence == SEEK_END ? size : 0;
    // Tested before adding, so the sum cannot overflow. With 100 bytes, -30 from the end moves to
    // 70, while +1 from the end returns -1 and leaves the position alone.
    if (offset < -base || offset > size - base) return -1;
    m.at = base + offset;
    return m.at;
}
sf_count_t mem_read(void* out, sf_count_t count, void* user) {
    Memory& m = *static_cast<Memory*>(user);
    sf_count_t left = sf_count_t(m.bytes.size()) - m.at;
    // A read across the end delivers just what is left, and at the end 0.
    sf_count_t n = std::clamp<sf_count_t>(count, 0, left);
    if (n > 0) memcpy(out, m.bytes.data() + m.at, size_t(n));
    m.at += n;
    return n;
}
sf_count_t mem_write(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t mem_tell(void* user) {
    return static_cast<Memory*>(user)->at;
}

bool listed_subtype(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_IMA_ADPCM:
        return true;
    default:
        return false;
    }
}

struct SndCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// Frames of 16-bit samples to mono: the sum over the channels divided by their count,
// rounded toward zero (for two channels the sum of the pair divided by 2).
void append_mono(std::vector<int16_t>& out, const int16_t* frames, sf_count_t count, int channels) {
    if (channels == 1) {
        out.insert(out.end(), frames, frames + count);
        return;
    }
    for (sf_count_t i = 0; i < count; i++) {
        // Wider than a sample, since two samples of 32767 already add up to 65534. The pair 5 and
        // -10 gives -5 / 2 = -2.
        int32_t sum = 0;
        for (int c = 0; c < channels; c++) sum += frames[i * channels + c];
        out.push_back(int16_t(sum / channels));
    }
}

} // namespace

int16_t sound_float_sample(float v) {
    // clamp passes NaN through, and lrint has no defined result for it.
    if (std::isnan(v)) return 0;
    // Values outside -1 to 1 are clipped before scaling, so the result lies between -32767 and
    // 32767 and fits the type.
    return int16_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

std::optional<SoundPcm> sound_decode(std::span<const uint8_t> bytes, std::string* why,
                                     const SoundLimits& limits) {
    if (bytes.size() > limits.file_bytes) {
        refuse(why, "the file is too large");
        return std::nullopt;
    }
    // Must precede libsndfile, which would accept a cut data chunk.
    if (!check_container(bytes, why)) return std::nullopt;

    SF_VIRTUAL_IO io = {mem_length, mem_seek, mem_read, mem_write, mem_tell};
    // Declared before file and so destroyed after it: the libsndfile handle keeps this address
    // until sf_close.
    Memory memory{bytes};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndCloser> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file) {
        refuse(why, "libsndfile cannot read it");
        return std::nullopt;
    }
    const int type = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // The first test that fails supplies the reason, and nothing is allocated for samples until
    // all have passed.
    const char* bad = nullptr;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_W64)
        bad = "not a WAV or Wave64 file";
    else if (!listed_subtype(subtype))
        bad = "an unsupported sample format";
    else if (info.channels < 1 || info.channels > limits.channels)
        bad = "an impossible channel count";
    else if (info.samplerate < limits.rate_min || info.samplerate > limits.rate_max)
        bad = "an impossible sample rate";
    else if (info.frames < 1)
        bad = "no samples";
    else if (info.frames > limits.frames)
        bad = "too many samples";
    if (bad) {
        refuse(why, bad);
        return std::nullopt;
    }

    // Floats are read as floats: libsndfile's own conversion to 16 bits does not scale
    // them unless asked, and rounds every sample to 0.
    const bool floats = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    const int channels = info.channels;
    constexpr sf_count_t BLOCK = 4096;
    // Sized in samples, not frames: a stereo block takes 8192. Float input is read into reals and
    // converted into this buffer, so both paths end in append_mono.
    std::vector<int16_t> shorts(size_t(BLOCK * channels));
    std::vector<float> reals(floats ? size_t(BLOCK * channels) : 0);
    SoundPcm pcm;
    pcm.rate = info.samplerate;
    // The channel count of the source; the samples stored below are already mixed to one channel.
    pcm.channels = channels;
    // At most two frames per byte (4-bit ADPCM), whatever the header claims.
    pcm.samples.reserve(std::min(size_t(info.frames), bytes.size() * 2));
    sf_count_t total = 0;
    while (total < info.frames) {
        // The last block is shorter: 10000 frames are read as 4096, 4096 and 1808.
        sf_count_t want = std::min(BLOCK, info.frames - total);
        sf_count_t got = floats ? sf_readf_float(file.get(), reals.data(), want)
                                : sf_readf_short(file.get(), shorts.data(), want);
        if (got <= 0) break;
        got = std::min(got, want);
        if (floats)
            for (sf_count_t i = 0; i < got * channels; i++)
                shorts[size_t(i)] = sound_float_sample(reals[size_t(i)]);
        append_mono(pcm.samples, shorts.data(), got, channels);
        total += got;
    }
    // A read that returned nothing left the loop early; a partial sound is refused, not returned.
    if (total != info.frames) {
        refuse(why, "the samples end early");
        return std::nullopt;
    }
    return pcm;
}

std::optional<SoundPcm> sound_decode_file(const std::string& path, std::string* why,
                                          const SoundLimits& limits) {
    std::optional<std::string> bytes = file_try_load(path, limits.file_bytes);
    if (!bytes) {
        refuse(why, "the file is missing, unreadable or too large");
        return std::nullopt;
    }
    // The span only borrows the loaded bytes. That is enough, because the result holds its own
    // samples.
    return sound_decode(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
        why, limits);
}
