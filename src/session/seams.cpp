#include "session/seams.h"

#include <chrono>

namespace {

float default_time() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}
void no_center(const char*, uint32_t, float) {}
void no_op() {}
void no_sound_at(const char*, float, float, float, int) {}
void no_sound(const char*) {}
void no_particles(float, float, float, uint32_t, float, float) {}
void no_map(const uint8_t*, size_t) {}
void no_grenade(int, float, const float*, const float*, float) {}

constexpr SessionSeams DEFAULTS = {
    default_time, no_center, no_op,    no_op,        no_op,     no_op,  no_map,
    no_op,        no_op,     no_sound_at, no_sound, no_particles, no_grenade,
};

} // namespace

SessionSeams session_seams = DEFAULTS;

void session_seams_reset() { session_seams = DEFAULTS; }
