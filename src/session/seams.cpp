/*
 * Keeps one global table of callbacks that starts out filled with stubs, so a caller can go
 * through an entry nobody has set without a null check. Installing overwrites three entries in
 * place, while a reset copies the whole stub table back and drops every receiver set since.
 */
#include "session/seams.h"

#include "session/network.h"

#include "core/log.h"
#include "world/map.h"

namespace {

void no_center(const char*, uint32_t, float) {}
void no_op() {}
void replace_live_map(const uint8_t* data, size_t size) {
    // A truncated map keeps the columns read so far.
    if (!map_replace(data, size)) log_warn("map data ends early: the rest of the map is solid");
}
void no_map(const uint8_t*, size_t) {}
// Leaves the output unwritten, so a caller must not read it after false.
bool no_local_state(NetLocalState*) {
    return false;
}
void no_send(const uint8_t*, size_t) {}
void no_sound_at(const char*, float, float, float, int) {}
void no_sound(const char*) {}
void no_particles(float, float, float, uint32_t, float, float) {}
void no_line(uint32_t, const char*) {}
void no_grenade(int, float, const float*, const float*, double) {}
void no_message(const uint8_t*, size_t) {}
void no_connect_done(int, const char*) {}

constexpr SessionSeams DEFAULTS = {
    .center_message = no_center,
    .center_message_clear = no_op,
    .chunks_flush = no_op,
    .map_replace = no_map,
    .chunk_rebuild_all = no_op,
    .sound_at = no_sound_at,
    .sound_local = no_sound,
    .particles = no_particles,
    .chat_add = no_line,
    .reload_cancel = no_op,
    .local_state = no_local_state,
    .send = no_send,
    .grenade_add = no_grenade,
    .message_received = no_message,
    .message_sent = no_message,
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

// Entries not named here keep what they hold, so other receivers may be set before or after this
// call; a later reset undoes it.
void session_seams_install_live() {
    session_seams.map_replace = replace_live_map;
    session_seams.local_state = network_local_from_players;
    session_seams.send = network_send_enet;
}
