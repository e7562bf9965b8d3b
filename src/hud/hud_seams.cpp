/*
 * Holds the HUD's replaceable calls, starting with functions that do nothing or return 0, so the
 * HUD can run before anything is wired.
 */
#include "hud/hud_seams.h"

namespace {

int no_fps() {
    return 0;
}
void no_figure(int, const glm::mat4&) {}
void no_sound(const char*) {}
void no_tracers(void (*)(float, float, float, float, void*), void*) {}

constexpr HudSeams DEFAULTS = {
    .fps = no_fps,
    .player_figure = no_figure,
    .sound_local = no_sound,
    .tracers = no_tracers,
};

} // namespace

HudSeams hud_seams = DEFAULTS;

void hud_seams_reset() {
    hud_seams = DEFAULTS;
}
