// Every shipped sound through our decoder, against libsndfile's own float reading.
#include "sound/decode.h"
#include "sound/sound.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Decodes each sound in the SoundId range and compares it sample by sample with the mean of the
// channels that libsndfile reads as floats. A file that cannot be decoded or opened ends the test,
// with its path in the trace.
TEST(ShippedSounds, EveryFileDecodesToItsMonoMix) {
    for (int i = 0; i < SOUND_COUNT; i++) {
        std::string path = std::string(CW_BINARY_DIR) + "/" + sound_file(SoundId(i));
        SCOPED_TRACE(path);
        std::string why;
        std::optional<SoundPcm> pcm = sound_decode_file(path, &why);
        ASSERT_TRUE(pcm) << why;

        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_TRUE(f);
        std::vector<float> frames(size_t(info.frames * info.channels));
        sf_readf_float(f, frames.data(), info.frames);
        sf_close(f);
        ASSERT_EQ(pcm->samples.size(), size_t(info.frames));
        EXPECT_EQ(pcm->rate, info.samplerate);
        double worst = 0;
        for (size_t n = 0; n < pcm->samples.size(); n++) {
            double sum = 0;
            for (int c = 0; c < info.channels; c++) sum += frames[n * info.channels + c];
            // The scale alone can cost one unit: a 16-bit 32767 reads as 32767/32768, which times
            // 32767 gives about 32766.
            double expected = sum / info.channels * 32767.0;
            worst = std::max(worst, std::fabs(pcm->samples[n] - expected));
        }
        // 8-bit files keep 8 bits; the rest within rounding of the mix.
        int subtype = info.format & SF_FORMAT_SUBMASK;
        EXPECT_LE(worst, subtype == SF_FORMAT_PCM_U8 ? 2.0 : 2.0 + info.channels) << worst;
    }
}

} // namespace
