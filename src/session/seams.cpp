#include "session/seams.h"

#include "session/network.h"

#include "core/log.h"
#include "game/camera.h"
#include "game/player.h"
#include "world/map.h"


namespace {

void no_center(const char*, uint32_t, float) {}
void no_op() {}
void replace_map(const uint8_t* data, size_t size) {
    // A truncated map keeps the columns read so far.
    if (!map_replace(data, size)) log_warn("map data ends early: the rest of the map is solid");
}
void new_map() {
    players_reset();
    camera.mode = CAM_OVERVIEW;
}
void no_sound_at(const char*, float, float, float, int) {}
void no_sound(const char*) {}
void no_particles(float, float, float, uint32_t, float, float) {}
void no_line(uint32_t, const char*) {}
void no_grenade(int, float, const float*, const float*, double) {}
void no_connect_done(int, const char*) {}

constexpr SessionSeams DEFAULTS = {
    .center_message = no_center,
    .center_message_clear = no_op,
    .show_server_list = no_op,
    .show_team_select = no_op,
    .chunks_flush = no_op,
    .map_replace = replace_map,
    .players_reset = new_map,
    .chunk_rebuild_all = no_op,
    .sound_at = no_sound_at,
    .sound_local = no_sound,
    .particles = no_particles,
    .chat_add = no_line,
    .killfeed_add = no_line,
    .reload_cancel = no_op,
    .local_state = network_local_from_players,
    .send = network_send_enet,
    .grenade_add = no_grenade,
    .connect_done = no_connect_done,
};

} // namespace

SessionSeams session_seams = DEFAULTS;

void session_seams_reset() {
    session_seams = DEFAULTS;
}

const SessionSeams& session_seams_defaults() {
    return DEFAULTS;
}
