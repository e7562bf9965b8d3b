// What the session calls in modules that are not part of it (HUD, sound, particles,
// chunk meshing, the map store, the transport), one receiver each. Every entry has a
// harmless default that does nothing; the program wires the real ones at start-up
// (session_seams_install_live for the session's own) and tests install recorders. What
// any module may hear (a new map, its state, a disconnect, a death) is a broadcast of
// core/events instead.
#pragma once

#include <cstddef>
#include <cstdint>

struct NetLocalState;

struct SessionSeams {
    // HUD alert line; colour in game form (red in the low byte).
    void (*center_message)(const char* text, uint32_t color, float seconds);
    void (*center_message_clear)();
    // Hands the chunks touched since the last call to the meshing workers.
    void (*chunks_flush)();
    // Replaces the world map with one built from VXL bytes, under the map's write lock.
    void (*map_replace)(const uint8_t* data, size_t size);
    // Every chunk of a new map queued for meshing.
    void (*chunk_rebuild_all)();
    // Sounds by file name ("wav/build.wav"): at a client-frame position, tied to a
    // player (-1 for none), or local without position.
    void (*sound_at)(const char* file, float x, float y, float z, int player);
    void (*sound_local)(const char* file);
    // Block debris: particles of a colour (game form) thrown from a client-frame point.
    void (*particles)(float x, float y, float z, uint32_t color, float speed, float size);
    // A line of the HUD's chat list (game-form colour).
    void (*chat_add)(uint32_t color, const char* text);
    // A running reload of the local player's gun ends unfinished.
    void (*reload_cancel)();
    // The local player's state as the update sends it; false while there is none.
    bool (*local_state)(NetLocalState* out);
    // Hands one built message (id byte first) to the transport; tests record it instead.
    void (*send)(const uint8_t* message, size_t size);
    // A live grenade (client frame).
    void (*grenade_add)(int team, float fuse, const float pos[3], const float velocity[3],
                        double time);
    // Every message the connection received (id byte first), once its handler has run, and
    // every message sent to the server: a recording keeps them.
    void (*message_received)(const uint8_t* message, size_t size);
    void (*message_sent)(const uint8_t* message, size_t size);
    // A join ended: joined (connected and past its first second), or failed with the
    // reason of its last attempt.
    void (*connect_done)(int result, const char* reason);
};

extern SessionSeams session_seams;

// Back to the defaults (tests).
void session_seams_reset();
const SessionSeams& session_seams_defaults();
// The session's own real receivers: ENet sends, the live players give the local state, a
// new map's bytes replace the live map. The program installs them; a test that connects
// to a server does too.
void session_seams_install_live();
