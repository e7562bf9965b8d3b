// A sound file as the client loads its effects: WAV or Wave64. A decoded file has a rate,
// a channel count and a length within the limits and one mono sample per frame; a refused
// one says why. The same bytes decode the same way twice.
#include "fuzz.h"
#include "sound/decode.h"

#include <span>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    const SoundLimits limits;
    std::string why;
    std::optional<SoundPcm> pcm = sound_decode(bytes, &why, limits);
    if (!pcm) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    FUZZ_CHECK(pcm->rate >= limits.rate_min && pcm->rate <= limits.rate_max);
    FUZZ_CHECK(pcm->channels >= 1 && pcm->channels <= limits.channels);
    FUZZ_CHECK(!pcm->samples.empty() && int64_t(pcm->samples.size()) <= limits.frames);
    // No format packs more than two frames into a byte.
    FUZZ_CHECK(pcm->samples.size() <= size * 2);

    std::optional<SoundPcm> again = sound_decode(bytes, nullptr, limits);
    FUZZ_CHECK(again && again->samples == pcm->samples && again->rate == pcm->rate);
    return 0;
}
