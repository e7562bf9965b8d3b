// Synthesises every sound effect of the game and writes them as WAV files.
// Usage: cw_gen_sounds <output folder>
//
// Everything is built from seeded noise, filters, damped resonances and envelopes, so the
// same build always writes the same files.
#include "wav.h"

#include "core/file.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr float PI = 3.14159265f;
constexpr int RATE = 44100;

// Xorshift generator; the same seed gives the same sequence. The + 1 keeps seed 0 from producing a
// state of zero, which the shifts could never leave.
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed * 2654435761u + 1) {}
    float next() { // -1 .. 1
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        // Uses the upper 24 bits, which a float holds exactly. 0 gives -1 and the largest value
        // ends just below 1.
        return (s >> 8) / 8388608.0f - 1.0f;
    }
    // Takes one draw from the same sequence and moves it to 0..1.
    float uni() { return next() * 0.5f + 0.5f; }
};

using Sig = std::vector<float>;

Sig silence(float seconds, int rate = RATE) {
    return Sig(size_t(seconds * rate), 0.0f);
}

// RBJ biquad; coefficients may change per sample for sweeps.
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    enum Kind { LOW, HIGH, BAND } kind;
    explicit Biquad(Kind k) : kind(k) {}
    // Changes only the coefficients and keeps the past samples, so a filter can be retuned while
    // it runs without a break in the signal. A larger q makes the resonance or band narrower; it
    // must not be zero.
    void set(float freq, float q, int rate = RATE) {
        // Keeps the frequency below half the sample rate, where the formulas stop working: at
        // 44100 the cap is 19845 Hz.
        freq = std::clamp(freq, 10.0f, rate * 0.45f);
        float w = 2 * PI * freq / rate, c = std::cos(w), al = std::sin(w) / (2 * q);
        float a0 = 1 + al;
        switch (kind) {
        case LOW:
            b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
            break;
        case HIGH:
            b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
            break;
        case BAND:
            b0 = al, b1 = 0, b2 = -al;
            break;
        }
        // Dividing by a0 here spares run() a division for each sample.
        b0 /= a0, b1 /= a0, b2 /= a0;
        a1 = -2 * c / a0, a2 = (1 - al) / a0;
    }
    float run(float x) {
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older sample must be moved before the newer one is overwritten.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// Filters a signal with a cutoff that follows freq(t).
Sig filter(const Sig& in, Biquad::Kind kind, const std::function<float(float)>& freq, float q,
           int rate = RATE) {
    Biquad f(kind);
    Sig out(in.size());
    for (size_t i = 0; i < in.size(); i++) {
        // Retuning every 16 samples, about 0.36 ms at 44100, saves most of the trigonometry. Index
        // 0 is included, so the filter is set before its first sample.
        if (i % 16 == 0) f.set(freq(float(i) / rate), q, rate);
        out[i] = f.run(in[i]);
    }
    return out;
}
// The cutoff stays fixed, and the default q of 0.707 gives a flat passband without a resonant
// bump.
Sig lowpass(const Sig& in, float f, float q = 0.707f) {
    return filter(
        in, Biquad::LOW, [f](float) { return f; }, q);
}
Sig highpass(const Sig& in, float f, float q = 0.707f) {
    return filter(
        in, Biquad::HIGH, [f](float) { return f; }, q);
}
Sig bandpass(const Sig& in, float f, float q) {
    return filter(
        in, Biquad::BAND, [f](float) { return f; }, q);
}

Sig noise(float seconds, uint32_t seed, int rate = RATE) {
    Rng r(seed);
    Sig s(size_t(seconds * rate));
    for (float& v : s) v = r.next();
    return s;
}

// Attack then exponential decay (seconds).
float env(float t, float attack, float decay) {
    // The rise is linear and the fall exponential, where decay is the time to drop to 37%. With
    // attack 0.002 and decay 0.018 the gain is 0.5 at 1 ms, 1 at 2 ms and 0.37 at 20 ms. An attack
    // of 0 starts at full level.
    if (t < 0) return 0;
    float a = attack > 0 ? std::min(1.0f, t / attack) : 1.0f;
    return a * std::exp(-std::max(0.0f, t - attack) / decay);
}

// Takes the signal by value, so the caller's copy stays as it was and the calls can be nested.
Sig shaped(Sig s, const std::function<float(float)>& gain, int rate = RATE) {
    for (size_t i = 0; i < s.size(); i++) s[i] *= gain(float(i) / rate);
    return s;
}

// A struck object: damped sine partials (frequency, decay, amplitude).
struct Mode {
    float freq, decay, amp;
};
Sig strike(const std::vector<Mode>& modes, float seconds, uint32_t seed = 1, int rate = RATE) {
    Sig s(size_t(seconds * rate), 0.0f);
    Rng r(seed);
    for (const Mode& m : modes) {
        // Each partial starts at its own phase, drawn from the seed, so the same modes with
        // another seed give a slightly different attack.
        float ph = r.uni() * 2 * PI;
        for (size_t i = 0; i < s.size(); i++) {
            float t = float(i) / rate;
            s[i] += m.amp * std::exp(-t / m.decay) * std::sin(2 * PI * m.freq * t + ph);
        }
    }
    return s;
}

// Sine with a frequency that follows f(t), for booms, chirps and tones.
Sig sweep(float seconds, const std::function<float(float)>& f, int rate = RATE) {
    Sig s(size_t(seconds * rate));
    double ph = 0;
    for (size_t i = 0; i < s.size(); i++) {
        // Summing the phase step by step keeps the wave continuous while the frequency moves;
        // computing f(t) * t would bend the pitch. The sum is a double so rounding does not build
        // up over long sounds.
        ph += 2 * PI * f(float(i) / rate) / rate;
        s[i] = float(std::sin(ph));
    }
    return s;
}

// Adds src into dst from time at, lengthening dst when src reaches past its end. Recipes that need
// an exact length therefore trim afterwards. A negative time counts as 0.
void mix(Sig& dst, const Sig& src, float at, float gain = 1.0f, int rate = RATE) {
    size_t off = size_t(std::max(0.0f, at) * rate);
    if (dst.size() < off + src.size()) dst.resize(off + src.size(), 0.0f);
    for (size_t i = 0; i < src.size(); i++) dst[off + i] += src[i] * gain;
}

// Small room: four combs and two all-passes.
Sig reverb(const Sig& in, float room, float wet, float tail_seconds, int rate = RATE) {
    Sig out = in;
    // The output is longer than the input by the tail. With a tail of 0 the echoes are cut where
    // the input ends.
    out.resize(in.size() + size_t(tail_seconds * rate), 0.0f);
    const int comb_ms[] = {29, 37, 41, 44};
    Sig acc(out.size(), 0.0f);
    for (int c = 0; c < 4; c++) {
        // Delay in samples: 29 ms at 44100 gives 1278. The four lengths differ so that the echoes
        // do not fall together.
        size_t d = size_t(comb_ms[c] * rate / 1000);
        std::vector<float> line(d, 0.0f);
        float lp = 0;
        for (size_t i = 0, p = 0; i < out.size(); i++, p = (p + 1) % d) {
            float x = i < in.size() ? in[i] : 0;
            // The line is a ring buffer: the slot is read before it is overwritten, so y is what
            // went in d samples ago.
            float y = line[p];
            // Averages with the previous value inside the loop, so high frequencies die away
            // faster with each pass.
            lp = y * 0.6f + lp * 0.4f;
            // room is the share fed back; it must stay below 1 or the echoes would not die out.
            line[p] = x + lp * room;
            acc[i] += y * 0.25f;
        }
    }
    // Diffusers with delays that share no low multiple, so they do not ring at one pitch.
    for (int d : {rate * 53 / 10000, rate * 17 / 10000}) {
        std::vector<float> line(size_t(d), 0.0f);
        for (size_t i = 0, p = 0; i < acc.size(); i++, p = (p + 1) % size_t(d)) {
            float b = line[p], x = acc[i];
            line[p] = x + b * 0.4f;
            acc[i] = b - x * 0.4f;
        }
    }
    // The dry signal keeps its full level and wet only adds to it.
    for (size_t i = 0; i < out.size(); i++) out[i] = out[i] + acc[i] * wet;
    return out;
}

// Scales to the peak and fades the last milliseconds so nothing clicks at the end.
Sig finish(Sig s, float peak = 0.89f, int rate = RATE) {
    // Remove any DC offset the filters left.
    float dc = 0;
    for (float v : s) dc += v;
    // The lower bound of 1 avoids dividing by zero for an empty signal.
    dc /= std::max<size_t>(1, s.size());
    // A tiny start value instead of 0 keeps the scaling below finite for pure silence.
    float m = 1e-9f;
    // The offset goes first, so the peak is measured on the centred signal.
    for (float& v : s) v -= dc, m = std::max(m, std::fabs(v));
    for (float& v : s) v *= peak / m;
    size_t fade = std::min(s.size(), size_t(rate * 0.008f));
    // Runs backwards from the end: the last sample is multiplied by 0, the one before by 1/fade,
    // and so on over 8 ms.
    for (size_t i = 0; i < fade; i++) s[s.size() - 1 - i] *= float(i) / fade;
    size_t in = std::min(s.size(), size_t(rate * 0.001f));
    // One millisecond of fade-in starts the sound at exactly 0 and is short enough to keep the
    // attack sharp.
    for (size_t i = 0; i < in; i++) s[i] *= float(i) / in;
    return s;
}

// Works both ways: a longer signal is cut and a shorter one is padded with silence.
Sig trim(Sig s, float seconds, int rate = RATE) {
    s.resize(size_t(seconds * rate), 0.0f);
    return s;
}

// ---- Body movement

// Heel then toe on packed dirt and grit; variant picks timing, pitch and grit.
Sig footstep(int v) {
    // Centres the four variants 0 to 3 around 1, giving 0.865, 0.955, 1.045 and 1.135.
    float pitch = 1.0f + 0.09f * (v - 1.5f);
    Sig s = silence(0.24f);
    for (int hit = 0; hit < 2; hit++) {
        // The toe follows the heel after 35 ms in variant 0 and 59 ms in variant 3, at 0.6 of its
        // level.
        float at = hit * (0.035f + 0.008f * v), g = hit ? 0.6f : 1.0f;
        Sig thump = shaped(lowpass(noise(0.09f, 10 + v * 7 + hit), 240 * pitch),
                           [](float t) { return env(t, 0.002f, 0.018f); });
        Sig body = strike({{95 * pitch, 0.025f, 0.5f}, {160 * pitch, 0.018f, 0.3f}}, 0.09f, v);
        Rng r(40 + v * 3 + hit);
        Sig grit = noise(0.16f, 60 + v * 5 + hit);
        // About 7% of the samples keep their level and the rest drop to a quarter, which turns
        // even hiss into a grainy crackle.
        for (size_t i = 0; i < grit.size(); i++) grit[i] *= (r.uni() > 0.93f ? 1.0f : 0.25f);
        grit = shaped(bandpass(grit, (2200 + 500 * v) * pitch, 0.9f),
                      [](float t) { return env(t, 0.004f, 0.05f); });
        mix(s, thump, at, 1.2f * g);
        mix(s, body, at, 0.8f * g);
        mix(s, grit, at + 0.004f, (0.45f + 0.1f * (v % 2)) * g);
    }
    return finish(trim(s, 0.24f), 0.8f);
}

// Droplets: short upward chirps, the sound of small bubbles.
Sig droplets(int count, float seconds, uint32_t seed, float lo, float hi) {
    Sig s = silence(seconds);
    Rng r(seed);
    for (int i = 0; i < count; i++) {
        // Starts fall in the first 80% of the time, leaving room for the last chirps to fade.
        float at = r.uni() * seconds * 0.8f, f0 = lo + (hi - lo) * r.uni();
        float d = 0.015f + 0.03f * r.uni();
        // The chirp lasts four decay times and its pitch rises steadily: 1.6 times f0 after one
        // decay time and 3.4 times at the end, where it is almost silent.
        Sig c = shaped(sweep(d * 4, [=](float t) { return f0 * (1 + t / d * 0.6f); }),
                       [=](float t) { return env(t, 0.001f, d); });
        mix(s, c, at, 0.3f + 0.4f * r.uni());
    }
    return s;
}

// Layers a wash of noise, droplets and a low plunge. size stretches the decays and raises the
// number of droplets, so larger values sound heavier. The result is not levelled; callers trim and
// finish it.
Sig splash(float seconds, float size, uint32_t seed) {
    Sig wash = filter(
        noise(seconds, seed), Biquad::BAND,
        [=](float t) { return 900 + 1400 * std::exp(-t / (0.1f * size)); }, 0.8f);
    wash = shaped(wash, [=](float t) { return env(t, 0.01f, 0.09f * size); });
    Sig s = wash;
    mix(s, droplets(int(5 * size), seconds * 0.6f, seed + 1, 500, 1400), 0.02f, 0.35f);
    Sig plunge = shaped(lowpass(noise(seconds, seed + 2), 300),
                        [=](float t) { return env(t, 0.005f, 0.05f * size); });
    mix(s, plunge, 0, 1.2f);
    return s;
}

Sig wade(int v) {
    return finish(trim(splash(0.4f, 1.0f + 0.15f * v, 100 + v), 0.4f), 0.75f);
}

// A band of noise rising from 500 to 3000 Hz suggests the upward move, with a footstep at half
// level as the push-off.
Sig jump() {
    Sig s = filter(
        noise(0.3f, 200), Biquad::BAND, [](float t) { return 500 + 2500 * t / 0.3f; }, 1.2f);
    s = shaped(s, [](float t) { return env(t, 0.06f, 0.06f); });
    mix(s, footstep(1), 0, 0.5f);
    return finish(trim(s, 0.3f), 0.7f);
}

// Low thump, two deep partials and a little grit. fall_hurt uses the finished result as its first
// layer.
Sig land() {
    Sig s = shaped(lowpass(noise(0.35f, 210), 180), [](float t) { return env(t, 0.002f, 0.05f); });
    mix(s, strike({{62, 0.06f, 1.0f}, {110, 0.04f, 0.5f}}, 0.3f, 3), 0, 0.9f);
    Sig grit = shaped(bandpass(noise(0.3f, 211), 2600, 0.8f),
                      [](float t) { return env(t, 0.003f, 0.07f); });
    mix(s, grit, 0.005f, 0.35f);
    return finish(trim(s, 0.35f), 0.85f);
}

Sig water_jump() {
    return finish(trim(splash(0.5f, 1.6f, 220), 0.5f), 0.8f);
}
Sig water_land() {
    return finish(trim(splash(0.8f, 2.6f, 230), 0.8f), 0.85f);
}

Sig fall_hurt() {
    Sig s = land();
    // A short grunt: a buzzy voice through two vowel formants.
    Sig voice(size_t(0.35f * RATE));
    double ph = 0;
    for (size_t i = 0; i < voice.size(); i++) {
        float t = float(i) / RATE;
        // ph counts whole cycles, and the voice falls from 135 Hz to 114 Hz over its 0.35 s.
        ph += (135 - 60 * t) / RATE;
        // The fractional part of the phase, stretched to -1..1, is a sawtooth; its many overtones
        // give the two bands something to pick out.
        voice[i] = float(2 * (ph - std::floor(ph)) - 1);
    }
    Sig a = bandpass(voice, 650, 5), b = bandpass(voice, 1100, 6);
    Sig g(voice.size());
    for (size_t i = 0; i < g.size(); i++)
        g[i] = (a[i] + 0.6f * b[i]) * env(i / float(RATE), 0.02f, 0.12f);
    mix(s, g, 0.03f, 2.2f);
    // The mixed sound ends at 0.38 s, so the trim pads it with silence to 0.45 s.
    return finish(trim(s, 0.45f), 0.85f);
}

// ---- Explosions

Sig explosion(float seconds, uint32_t seed, bool water) {
    Sig s = silence(seconds);
    Sig crack =
        shaped(highpass(noise(0.05f, seed), 1500), [](float t) { return env(t, 0.0005f, 0.008f); });
    // The pitch drops from 75 Hz towards 30 Hz within a few tenths of a second.
    Sig boom = shaped(sweep(seconds, [](float t) { return 30 + 45 * std::exp(-t / 0.12f); }),
                      [&](float t) { return env(t, 0.004f, water ? 0.25f : 0.35f); });
    // The cutoff closes from 1920 Hz towards 120 Hz, so a bright blast turns into a dull roll.
    Sig rumble = filter(
        noise(seconds, seed + 1), Biquad::LOW,
        [](float t) { return 120 + 1800 * std::exp(-t / 0.08f); }, 0.7f);
    rumble = shaped(rumble, [&](float t) { return env(t, 0.003f, water ? 0.3f : 0.45f); });
    // Under water the sharp first crack is cut to a third.
    mix(s, crack, 0, water ? 0.3f : 0.9f);
    mix(s, boom, 0, 1.1f);
    mix(s, rumble, 0, 1.6f);
    if (water) {
        mix(s, splash(seconds, 4.0f, seed + 3), 0.05f, 0.8f);
        // The droplets get 0.6 s less than the whole, so seconds must be above 0.6 here.
        mix(s, droplets(24, seconds - 0.6f, seed + 4, 900, 2200), 0.3f, 0.12f);
        // Spray falling back onto the surface.
        Sig rain = shaped(highpass(noise(seconds, seed + 7), 2500),
                          [](float t) { return env(t, 0.35f, 0.4f); });
        mix(s, rain, 0.15f, 0.25f);
    } else {
        // Dirt and grit raining down.
        Rng r(seed + 5);
        Sig grit = noise(seconds, seed + 6);
        // Only about 1.5% of the samples stay loud, sparse enough to be heard as single grains.
        for (size_t i = 0; i < grit.size(); i++) grit[i] *= r.uni() > 0.985f ? 1.0f : 0.05f;
        grit = shaped(bandpass(grit, 3000, 0.7f), [](float t) { return env(t, 0.15f, 0.35f); });
        mix(s, grit, 0.1f, 0.5f);
    }
    return reverb(s, 0.82f, 0.35f, 0.3f);
}

// ---- Weapons

Sig gunshot(float crack_gain, float body_freq, float body_decay, float boom_freq, float boom_gain,
            float tail, uint32_t seed) {
    Sig s = silence(tail);
    Sig crack =
        shaped(highpass(noise(0.03f, seed), 2500), [](float t) { return env(t, 0.0002f, 0.004f); });
    Sig body =
        shaped(filter(
                   noise(0.4f, seed + 1), Biquad::LOW,
                   [=](float t) { return body_freq * (0.4f + 0.6f * std::exp(-t / 0.03f)); }, 0.9f),
               [=](float t) { return env(t, 0.0005f, body_decay); });
    Sig boom = shaped(
        sweep(0.5f, [=](float t) { return boom_freq * (0.6f + 0.4f * std::exp(-t / 0.05f)); }),
        [=](float t) { return env(t, 0.001f, body_decay * 1.3f); });
    mix(s, crack, 0, crack_gain);
    mix(s, body, 0, 1.3f);
    mix(s, boom, 0, boom_gain);
    Sig wet = reverb(s, 0.7f, 0.35f, 0.0f);
    // Needed when tail is shorter than the 0.5 s boom, as mixing has then lengthened the signal:
    // the smg's 0.32 s would otherwise become 0.5 s.
    return trim(wet, tail);
}

// Three partials whose ratios are not whole numbers sound like metal rather than a note, and a
// burst of bright noise marks the contact. The length of eight decay times lets the ringing die
// out fully.
Sig click(float freq, float decay, uint32_t seed, float gain = 1.0f) {
    Sig s = strike({{freq, decay, 1.0f},
                    {freq * 1.71f, decay * 0.7f, 0.6f},
                    {freq * 2.63f, decay * 0.5f, 0.4f}},
                   decay * 8, seed);
    Sig n = shaped(highpass(noise(decay * 4, seed + 9), 3000),
                   [=](float t) { return env(t, 0.0002f, decay * 0.4f); });
    mix(s, n, 0, 0.8f);
    for (float& v : s) v *= gain;
    return s;
}

Sig slide(float seconds, float lo, float hi, uint32_t seed, float gain = 1.0f) {
    Rng r(seed);
    Sig n = noise(seconds, seed);
    // A ratchety scrape: noise pulsing at a few dozen hertz.
    for (size_t i = 0; i < n.size(); i++)
        n[i] *= 0.4f + 0.6f * std::fabs(std::sin(i * 2 * PI * 38.0f / RATE));
    // The band glides from lo to hi in a straight line; passing lo above hi makes the scrape fall
    // in pitch.
    n = filter(
        n, Biquad::BAND, [=](float t) { return lo + (hi - lo) * t / seconds; }, 1.5f);
    // A half sine rises from 0 and returns to 0, so a slide needs no fade of its own.
    return shaped(n, [=](float t) { return gain * std::sin(PI * std::min(1.0f, t / seconds)); });
}

Sig semi_shoot() {
    return finish(gunshot(1.0f, 1400, 0.07f, 95, 0.9f, 0.75f, 300), 0.92f);
}
// Brighter and much shorter than the semi: the body starts at 2200 Hz and decays in half the time.
Sig smg_shoot() {
    return finish(gunshot(0.8f, 2200, 0.035f, 140, 0.5f, 0.32f, 310), 0.88f);
}
Sig shotgun_shoot() {
    // Lowest and longest of the three guns, with an extra layer of dull noise below to give it
    // weight.
    Sig s = gunshot(0.9f, 900, 0.11f, 70, 1.3f, 1.0f, 320);
    mix(s, shaped(lowpass(noise(0.6f, 321), 400), [](float t) { return env(t, 0.002f, 0.15f); }), 0,
        0.9f);
    return finish(trim(s, 1.0f), 0.94f);
}

// Magazine out, magazine in, bolt back and home: fits the 2.5 s reload.
Sig semi_reload() {
    Sig s = silence(2.4f);
    mix(s, click(1900, 0.012f, 400), 0.05f, 0.8f);
    mix(s, slide(0.22f, 800, 1600, 401, 0.35f), 0.08f);
    mix(s, slide(0.25f, 1400, 900, 402, 0.3f), 0.9f);
    mix(s, click(1200, 0.02f, 403), 1.15f, 1.0f);
    mix(s, click(2600, 0.008f, 404), 1.2f, 0.6f);
    // The scrape takes 0.18 s, so the click at 1.88 lands exactly where it stops. The return
    // stroke works the same way with 2.02 + 0.08 = 2.1.
    mix(s, slide(0.18f, 1200, 2600, 405, 0.45f), 1.7f);
    mix(s, click(2300, 0.01f, 406), 1.88f, 0.8f);
    mix(s, slide(0.08f, 2600, 1200, 407, 0.45f), 2.02f);
    mix(s, click(1500, 0.02f, 408), 2.1f, 1.0f);
    // The reverb tail of 0.1 s brings the 2.4 s to 2.5 s.
    return finish(reverb(s, 0.5f, 0.15f, 0.1f), 0.8f);
}

// Follows the layout of semi_reload with mostly higher clicks, and the bolt moves in a single
// stroke from 1.8 to 1.92 s.
Sig smg_reload() {
    Sig s = silence(2.4f);
    mix(s, click(2400, 0.01f, 410), 0.1f, 0.8f);
    mix(s, slide(0.15f, 1000, 2000, 411, 0.3f), 0.12f);
    mix(s, slide(0.2f, 1800, 1100, 412, 0.3f), 0.95f);
    mix(s, click(1700, 0.015f, 413), 1.15f, 1.0f);
    mix(s, click(3000, 0.006f, 414), 1.2f, 0.5f);
    mix(s, slide(0.12f, 1500, 3000, 415, 0.4f), 1.8f);
    mix(s, click(2000, 0.015f, 416), 1.95f, 1.0f);
    return finish(reverb(s, 0.5f, 0.15f, 0.1f), 0.8f);
}

// One shell pushed into the tube.
Sig shotgun_reload() {
    Sig s = silence(0.42f);
    mix(s, slide(0.12f, 700, 1300, 420, 0.35f), 0.02f);
    mix(s, click(1100, 0.018f, 421), 0.13f, 1.0f);
    mix(s, click(2200, 0.008f, 422), 0.16f, 0.4f);
    return finish(trim(s, 0.42f), 0.75f);
}

// Pump racked back and forward.
Sig cock() {
    Sig s = silence(0.55f);
    mix(s, slide(0.12f, 900, 1700, 430, 0.5f), 0.0f);
    mix(s, click(900, 0.025f, 431), 0.12f, 1.0f);
    mix(s, slide(0.1f, 1700, 900, 432, 0.5f), 0.2f);
    mix(s, click(1300, 0.02f, 433), 0.3f, 1.0f);
    // The echo is cut at 0.55 s, which is fine because finish fades the cut end.
    return finish(trim(reverb(s, 0.5f, 0.12f, 0.05f), 0.55f), 0.85f);
}

// ---- Impacts

Sig hit_ground() {
    Sig s = shaped(lowpass(noise(0.3f, 500), 700), [](float t) { return env(t, 0.001f, 0.03f); });
    mix(s, strike({{140, 0.03f, 0.8f}, {330, 0.02f, 0.4f}}, 0.2f, 5), 0, 0.7f);
    Sig grit = noise(0.25f, 501);
    Rng r(502);
    // One sample in ten keeps its level, which makes the dirt coarser than plain hiss.
    for (size_t i = 0; i < grit.size(); i++) grit[i] *= r.uni() > 0.9f ? 1.0f : 0.2f;
    mix(s, shaped(bandpass(grit, 2400, 0.8f), [](float t) { return env(t, 0.002f, 0.05f); }),
        0.004f, 0.5f);
    return finish(trim(s, 0.28f), 0.85f);
}

// Lower partials than hit_ground, and a narrow band around 1200 Hz in place of the grit make it
// softer and wetter.
Sig hit_player() {
    Sig s = shaped(lowpass(noise(0.25f, 510), 500), [](float t) { return env(t, 0.001f, 0.035f); });
    mix(s, strike({{85, 0.05f, 1.0f}, {190, 0.03f, 0.4f}}, 0.25f, 6), 0, 0.8f);
    Sig wet = shaped(bandpass(noise(0.2f, 511), 1200, 1.5f),
                     [](float t) { return env(t, 0.004f, 0.03f); });
    mix(s, wet, 0.01f, 0.5f);
    return finish(trim(s, 0.25f), 0.85f);
}

// A block set into place: a short, solid knock.
Sig build() {
    Sig s =
        strike({{310, 0.05f, 1.0f}, {720, 0.03f, 0.5f}, {1130, 0.02f, 0.3f}, {1870, 0.012f, 0.2f}},
               0.25f, 7);
    mix(s,
        shaped(lowpass(noise(0.05f, 520), 1800), [](float t) { return env(t, 0.0005f, 0.006f); }),
        0, 1.0f);
    return finish(trim(reverb(s, 0.4f, 0.12f, 0.05f), 0.28f), 0.8f);
}

Sig woosh() {
    Sig s = filter(
        noise(0.38f, 530), Biquad::BAND,
        [](float t) { return 350 + 1300 * std::sin(PI * std::min(1.0f, t / 0.38f)); }, 1.4f);
    s = shaped(s, [](float t) {
        float x = t / 0.38f;
        // The squared sine swells and fades with no edge at either end. Limiting x to 1 stops the
        // sine from going past its half cycle.
        return std::pow(std::sin(PI * std::min(1.0f, x)), 2.0f);
    });
    return finish(trim(s, 0.38f), 0.7f);
}

// Spade on a helmet: a metal bonk with a dull body behind it.
Sig whack() {
    Sig s =
        strike({{520, 0.12f, 1.0f}, {1340, 0.07f, 0.7f}, {2460, 0.04f, 0.5f}, {3610, 0.025f, 0.3f}},
               0.45f, 8);
    mix(s, shaped(lowpass(noise(0.2f, 540), 400), [](float t) { return env(t, 0.001f, 0.03f); }), 0,
        1.4f);
    return finish(trim(reverb(s, 0.5f, 0.2f, 0.1f), 0.45f), 0.88f);
}

// The partials are high and gone within a few hundredths of a second, so it reads as a small hard
// object; the low noise adds its weight.
Sig grenade_bounce() {
    Sig s = strike({{1850, 0.03f, 1.0f}, {3120, 0.02f, 0.6f}, {4870, 0.012f, 0.4f}}, 0.2f, 9);
    mix(s, shaped(lowpass(noise(0.1f, 550), 500), [](float t) { return env(t, 0.001f, 0.015f); }),
        0, 1.2f);
    return finish(trim(s, 0.22f), 0.8f);
}

Sig pin() {
    Sig s = slide(0.08f, 3000, 5000, 560, 0.4f);
    // The ring starts at 0.07 s, just before the 0.08 s scrape ends, so the two join without a
    // gap.
    mix(s, strike({{3700, 0.09f, 1.0f}, {5900, 0.05f, 0.5f}, {2300, 0.06f, 0.3f}}, 0.35f, 10),
        0.07f, 0.7f);
    mix(s, click(2500, 0.006f, 561), 0.07f, 0.6f);
    return finish(trim(s, 0.4f), 0.75f);
}

Sig debris() {
    Sig s = silence(1.3f);
    Rng r(570);
    for (int i = 0; i < 45; i++) {
        // The power crowds the pieces towards the start: a draw of 0.5 gives 0.33 * 1.1, about
        // 0.36 s, instead of 0.55 s.
        float at = std::pow(r.uni(), 1.6f) * 1.1f;
        float f = 250 + 900 * r.uni();
        Sig k = strike({{f, 0.02f, 1.0f}, {f * 2.3f, 0.012f, 0.5f}}, 0.12f, 20 + i);
        mix(k,
            shaped(lowpass(noise(0.04f, 600 + i), 1500),
                   [](float t) { return env(t, 0.0005f, 0.006f); }),
            0, 0.8f);
        // Later pieces are quieter: the factor falls from 1.2 at the start to 0.43 at 1.1 s.
        mix(s, k, at, (0.3f + 0.7f * r.uni()) * (1.2f - at * 0.7f));
    }
    // A low rumble lies under the separate knocks and binds them together.
    mix(s, shaped(lowpass(noise(1.3f, 571), 150), [](float t) { return env(t, 0.05f, 0.35f); }), 0,
        1.2f);
    return finish(trim(s, 1.3f), 0.85f);
}

Sig bounce() {
    Sig s = shaped(lowpass(noise(0.2f, 580), 350), [](float t) { return env(t, 0.001f, 0.025f); });
    mix(s, strike({{110, 0.035f, 1.0f}, {240, 0.02f, 0.4f}}, 0.2f, 11), 0, 0.7f);
    return finish(trim(s, 0.2f), 0.7f);
}

// A block cracking apart and scattering.
Sig impact() {
    Sig s =
        shaped(highpass(noise(0.04f, 590), 1200), [](float t) { return env(t, 0.0003f, 0.006f); });
    mix(s, strike({{240, 0.06f, 1.0f}, {610, 0.04f, 0.5f}, {980, 0.03f, 0.3f}}, 0.4f, 12), 0, 0.8f);
    Rng r(591);
    // Fourteen small fragments follow the break, each with its own pitch and seed.
    for (int i = 0; i < 14; i++) {
        float f = 600 + 1400 * r.uni();
        mix(s, strike({{f, 0.015f, 1.0f}}, 0.08f, 30 + i), 0.04f + r.uni() * 0.35f,
            0.25f * r.uni());
    }
    return finish(trim(reverb(s, 0.6f, 0.2f, 0.15f), 0.55f), 0.85f);
}

// ---- Interface sounds

Sig tone(float seconds, float freq, float attack, float decay, const std::vector<float>& harmonics,
         int rate = RATE) {
    Sig s(size_t(seconds * rate), 0.0f);
    for (size_t h = 0; h < harmonics.size(); h++)
        for (size_t i = 0; i < s.size(); i++) {
            float t = float(i) / rate;
            s[i] += harmonics[h] * std::sin(2 * PI * freq * (h + 1) * t);
        }
    for (size_t i = 0; i < s.size(); i++) {
        float t = float(i) / rate;
        // Brings the last 10 ms down to zero, however loud the note still is there.
        float release = std::min(1.0f, (seconds - t) / 0.01f);
        s[i] *= std::min(1.0f, t / attack) * std::exp(-t / decay) * release;
    }
    return s;
}

// Only the first, third and fifth harmonics sound, which gives a hollow tone. The rate must go to
// both calls, or the fades of finish would be timed for 44100.
Sig beep(float freq, float seconds, int rate) {
    return finish(tone(seconds, freq, 0.004f, 1.0f, {1.0f, 0.0f, 0.25f, 0.0f, 0.1f}, rate), 0.7f,
                  rate);
}

Sig pickup() {
    Sig s = silence(0.7f);
    // A rising C major chord, C5, E5, G5 and C6, one note every 70 ms, each overlapping the next.
    const float notes[] = {523.25f, 659.25f, 783.99f, 1046.5f};
    for (int i = 0; i < 4; i++)
        mix(s, tone(0.45f, notes[i], 0.003f, 0.18f, {1.0f, 0.4f, 0.15f}), i * 0.07f, 0.6f);
    return finish(reverb(s, 0.6f, 0.25f, 0.1f), 0.75f);
}

// A brass-like horn: sawtooth through a lowpass that opens with each note, light vibrato.
Sig horn() {
    Sig s = silence(1.8f);
    auto note = [&](float at, float freq, float len) {
        Sig n(size_t(len * RATE));
        double ph = 0;
        for (size_t i = 0; i < n.size(); i++) {
            float t = float(i) / RATE;
            // Vibrato of 0.6% at 5.5 Hz, growing over the first 0.3 s so that the note starts
            // steady.
            ph +=
                freq * (1 + 0.006f * std::sin(2 * PI * 5.5f * t) * std::min(1.0f, t / 0.3f)) / RATE;
            n[i] = float(2 * (ph - std::floor(ph)) - 1);
        }
        // The cutoff opens from 600 to 2800 Hz in 80 ms, so the overtones arrive just after the
        // note begins.
        n = filter(
            n, Biquad::LOW, [=](float t) { return 600 + 2200 * std::min(1.0f, t / 0.08f); }, 1.0f);
        // Rises in 40 ms and falls to zero over the last 150 ms of the note.
        n = shaped(n, [=](float t) {
            return std::min(1.0f, t / 0.04f) * std::min(1.0f, (len - t) / 0.15f);
        });
        mix(s, n, at);
    };
    // A short note and then a long one a fifth higher, with 30 ms between them.
    note(0.0f, 233.08f, 0.35f);
    note(0.38f, 349.23f, 1.3f);
    return finish(reverb(s, 0.75f, 0.3f, 0.2f), 0.85f);
}

Sig switch_sound() {
    Sig s = click(2100, 0.008f, 600, 0.8f);
    mix(s, click(1500, 0.012f, 601), 0.06f, 1.0f);
    return finish(trim(s, 0.16f), 0.7f);
}

Sig empty() {
    return finish(trim(click(3200, 0.005f, 610), 0.08f), 0.6f);
}

// Losing a life: a falling tone and a dull thud.
Sig death_tone(float detune, uint32_t seed) {
    // Full level until 0.95 s, then down to zero at 1.2 s, where the sweeps end. Changing their
    // length means changing 1.2 here too.
    auto fade = [](float t) { return std::min(1.0f, (1.2f - t) / 0.25f); };
    // The pitch falls to 35% in 1.1 s: 330 Hz becomes about 115 Hz. The second voice starts at 495
    // Hz, a fifth above, and falls in step with it.
    Sig s = shaped(sweep(1.2f, [=](float t) { return (330 + detune) * std::pow(0.35f, t / 1.1f); }),
                   [&](float t) { return env(t, 0.01f, 0.5f) * fade(t); });
    Sig s2 =
        shaped(sweep(1.2f, [=](float t) { return (495 + detune) * std::pow(0.35f, t / 1.1f); }),
               [&](float t) { return env(t, 0.01f, 0.35f) * fade(t); });
    mix(s, s2, 0, 0.4f);
    mix(s, shaped(lowpass(noise(0.3f, seed), 250), [](float t) { return env(t, 0.002f, 0.06f); }),
        0.05f, 1.2f);
    return reverb(s, 0.7f, 0.3f, 0.2f);
}

// A short rising fanfare for joining a game; voices spread across the two channels.
std::vector<Sig> intro() {
    Sig l = silence(2.4f), r = silence(2.4f);
    const float lead[] = {392.0f, 523.25f, 659.25f, 783.99f};
    for (int i = 0; i < 4; i++) {
        // The last lead note is held, while the first three are short and overlap.
        float len = i == 3 ? 1.4f : 0.3f;
        Sig n = tone(len, lead[i], 0.01f, i == 3 ? 0.8f : 0.3f, {1.0f, 0.5f, 0.3f, 0.15f});
        mix(l, n, i * 0.18f, 0.55f);
        mix(r, n, i * 0.18f, 0.4f);
    }
    const float chord[] = {261.63f, 329.63f, 392.0f};
    for (int i = 0; i < 3; i++) {
        Sig n = tone(1.6f, chord[i], 0.05f, 0.9f, {1.0f, 0.2f});
        // The middle note of the chord leans left and the outer two lean right. They enter at 0.54
        // s, together with the held lead note at 3 * 0.18.
        mix(i == 1 ? l : r, n, 0.54f, 0.35f);
        mix(i == 1 ? r : l, n, 0.54f, 0.15f);
    }
    // Slightly different feedback makes the echoes of the two sides drift apart. Without a tail
    // both stay 2.4 s long.
    l = reverb(l, 0.75f, 0.3f, 0.0f);
    r = reverb(r, 0.77f, 0.3f, 0.0f);
    return {l, r};
}

// Two channels from one recipe, decorrelated by different noise seeds.
std::vector<Sig> stereo(const std::function<Sig(uint32_t)>& make) {
    Sig l = make(0), r = make(1);
    size_t n = std::max(l.size(), r.size());
    l.resize(n, 0.0f), r.resize(n, 0.0f);
    return {l, r};
}

std::vector<Sig> finish_stereo(std::vector<Sig> ch, float peak) {
    // One peak is taken over both channels and one factor applied to both. Running finish on each
    // would level them separately and lose the balance between left and right.
    float m = 1e-9f;
    for (auto& c : ch)
        for (float v : c) m = std::max(m, std::fabs(v));
    for (auto& c : ch) {
        for (float& v : c) v *= peak / m;
        size_t fade = std::min(c.size(), size_t(RATE * 0.01f));
        for (size_t i = 0; i < fade; i++) c[c.size() - 1 - i] *= float(i) / fade;
    }
    return ch;
}

struct SoundFile {
    const char* name;
    // Nothing is synthesised while the table is built; the loop in main calls this for one file at
    // a time.
    std::function<std::vector<Sig>()> make;
    WavFormat format;
    // Only tells the encoder the rate. It must equal the rate the recipe worked at, which is why
    // the beeps name 22050 twice.
    int rate;
    const char* title = "";
};

// Wraps a recipe for one channel so that it fits the list of channels SoundFile expects.
std::function<std::vector<Sig>()> mono(std::function<Sig()> f) {
    return [f = std::move(f)] { return std::vector<Sig>{f()}; };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    file_dir_create(dir);
    const SoundFile files[] = {
        {"footstep1.wav", mono([] { return footstep(0); }), WAV_PCM16, RATE},
        {"footstep2.wav", mono([] { return footstep(1); }), WAV_PCM16, RATE},
        {"footstep3.wav", mono([] { return footstep(2); }), WAV_PCM16, RATE},
        {"footstep4.wav", mono([] { return footstep(3); }), WAV_PCM16, RATE},
        {"wade1.wav", mono([] { return wade(0); }), WAV_PCM16, RATE},
        {"wade2.wav", mono([] { return wade(1); }), WAV_PCM16, RATE},
        {"wade3.wav", mono([] { return wade(2); }), WAV_PCM16, RATE},
        {"wade4.wav", mono([] { return wade(3); }), WAV_PCM16, RATE},
        {"jump.wav", mono(jump), WAV_PCM16, RATE},
        {"land.wav", mono(land), WAV_PCM16, RATE},
        {"waterjump.wav", mono(water_jump), WAV_PCM16, RATE},
        {"waterland.wav", mono(water_land), WAV_PCM16, RATE},
        {"explode.wav",
         [] {
             // Raw channels go in, and the level is set once for the pair. The step of 31 between
             // seeds keeps the layers of the two sides from sharing noise.
             return finish_stereo(
                 stereo([](uint32_t c) { return explosion(2.2f, 700 + c * 31, false); }), 0.95f);
         },
         WAV_PCM16, RATE},
        {"waterexplode.wav", mono([] { return finish(explosion(2.2f, 800, true), 0.95f); }),
         WAV_FLOAT32, RATE},
        {"grenadebounce.wav", mono(grenade_bounce), WAV_PCM16, RATE},
        {"pin.wav", mono(pin), WAV_PCM16, RATE},
        {"fallhurt.wav", mono(fall_hurt), WAV_PCM16, RATE},
        {"pickup.wav", mono(pickup), WAV_PCM16, RATE},
        {"horn.wav", mono(horn), WAV_PCM24, RATE},
        {"semishoot.wav", mono(semi_shoot), WAV_PCM16, RATE},
        {"semireload.wav", mono(semi_reload), WAV_PCM16, RATE},
        {"smgshoot.wav", mono(smg_shoot), WAV_PCM16, RATE},
        {"smgreload.wav", mono(smg_reload), WAV_PCM16, RATE},
        {"shotgunshoot.wav", mono(shotgun_shoot), WAV_PCM16, RATE},
        {"shotgunreload.wav", mono(shotgun_reload), WAV_PCM16, RATE},
        {"cock.wav", mono(cock), WAV_PCM16, RATE},
        {"hitground.wav", mono(hit_ground), WAV_PCM16, RATE},
        {"hitplayer.wav", mono(hit_player), WAV_PCM16, RATE},
        {"build.wav", mono(build), WAV_PCM16, RATE},
        {"woosh.wav", mono(woosh), WAV_PCM16, RATE},
        {"whack.wav", mono(whack), WAV_PCM16, RATE},
        {"death.wav",
         [] {
             // The channels are tuned 2 Hz down and 2 Hz up, so the tones drift slowly against
             // each other.
             return finish_stereo(
                 stereo([](uint32_t c) { return death_tone(c ? 2.0f : -2.0f, 620 + c); }), 0.85f);
         },
         WAV_EXTENSIBLE, RATE},
        {"beep1.wav", mono([] { return beep(987.77f, 0.22f, 22050); }), WAV_PCM8, 22050},
        {"beep2.wav", mono([] { return beep(659.25f, 0.14f, 22050); }), WAV_PCM16, 22050},
        {"switch.wav", mono(switch_sound), WAV_PCM16, RATE},
        {"empty.wav", mono(empty), WAV_PCM16, RATE},
        {"intro.wav", [] { return finish_stereo(intro(), 0.85f); }, WAV_PCM16, RATE, "Cubewright"},
        {"debris.wav", mono(debris), WAV_PCM16, RATE},
        {"bounce.wav", mono(bounce), WAV_PCM16, RATE},
        {"impact.wav", mono(impact), WAV_PCM16, RATE},
    };
    for (const SoundFile& f : files) {
        std::vector<uint8_t> bytes = wav_encode(f.make(), f.rate, f.format, f.title);
        if (!file_write(dir + "/" + f.name, bytes))
            log_fatal("cannot write %s/%s", dir.c_str(), f.name);
    }
    return 0;
}
