// What the session calls in modules that are not part of it (HUD, sound, particles,
// camera, chunk meshing). Each entry has a harmless default; the program wires the
// real ones at start-up and tests install recorders.
#pragma once

#include <cstddef>

struct NetLocalState;
#include <cstdint>

struct SessionSeams {
    // HUD alert line; colour in game form (red in the low byte).
    void (*center_message)(const char* text, uint32_t color, float seconds);
    void (*center_message_clear)();
    // The server dropped us: back to the server list.
    void (*show_server_list)();
    // After the map state arrived: the team selection opens.
    void (*show_team_select)();
    // Hands the chunks touched since the last call to the meshing workers.
    void (*chunks_flush)();
    // Replaces the world map with one built from VXL bytes, under the map's write lock.
    void (*map_replace)(const uint8_t* data, size_t size);
    // A new map: every player slot empty, the camera over the map.
    void (*players_reset)();
    // Every chunk of a new map queued for meshing.
    void (*chunk_rebuild_all)();
    // Sounds by file name ("wav/build.wav"): at a client-frame position, tied to a
    // player (-1 for none), or local without position.
    void (*sound_at)(const char* file, float x, float y, float z, int player);
    void (*sound_local)(const char* file);
    // Block debris: particles of a colour (game form) thrown from a client-frame point.
    void (*particles)(float x, float y, float z, uint32_t color, float speed, float size);
    // Text lines the HUD draws: the chat list and the kill feed (game-form colours).
    void (*chat_add)(uint32_t color, const char* text);
    void (*killfeed_add)(uint32_t color, const char* text);
    // A running reload of the local player's gun ends unfinished.
    void (*reload_cancel)();
    // The local player's state as the update sends it; false while there is none.
    bool (*local_state)(NetLocalState* out);
    // Hands one built message (id byte first) to the transport; tests record it instead.
    void (*send)(const uint8_t* message, size_t size);
    // A live grenade (client frame).
    void (*grenade_add)(int team, float fuse, const float pos[3], const float velocity[3],
                        double time);
    // A join ended: joined (connected and past its first second), or failed with the
    // reason of its last attempt.
    void (*connect_done)(int result, const char* reason);
};

extern SessionSeams session_seams;

// Back to the defaults (tests).
void session_seams_reset();
const SessionSeams& session_seams_defaults();
