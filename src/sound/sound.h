// Sound playback through OpenAL: the device and its listener, the 40 sound buffers, and
// the short-lived sources of the sounds playing now, kept in a list with its own lock.
//
// Positions, velocities and distances are world units (game frame); SOUND_SCALE turns
// every one of them into OpenAL's units, the listener's and the sources' alike, so a
// sound's max distance is the same number of blocks whatever the camera does.
//
// Lock rule: sound_create takes the source list's lock and sound_update holds it for its
// whole walk. Never start a sound while holding another list's lock (grenades, tracers,
// particles, falling debris): note what sounds during that walk and start the sounds
// after its lock is released, so the main thread never holds two list locks at once.
//
// Main thread only. While sound is off (before sound_init, without a device, after
// sound_shutdown) every call returns at once; the volume still changes.
#pragma once

#include "game/camera.h"
#include "game/player.h"

#include <glm/vec3.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The sound files in their load order ("wav/footstep1.wav" is SOUND_FOOTSTEP1).
enum SoundId : int {
    SOUND_FOOTSTEP1,
    SOUND_FOOTSTEP2,
    SOUND_FOOTSTEP3,
    SOUND_FOOTSTEP4,
    SOUND_WADE1,
    SOUND_WADE2,
    SOUND_WADE3,
    SOUND_WADE4,
    SOUND_JUMP,
    SOUND_LAND,
    SOUND_WATERJUMP,
    SOUND_WATERLAND,
    SOUND_EXPLODE,
    SOUND_WATEREXPLODE,
    SOUND_GRENADEBOUNCE,
    SOUND_PIN,
    SOUND_FALLHURT,
    SOUND_PICKUP,
    SOUND_HORN,
    SOUND_SEMISHOOT,
    SOUND_SEMIRELOAD,
    SOUND_SMGSHOOT,
    SOUND_SMGRELOAD,
    SOUND_SHOTGUNSHOOT,
    SOUND_SHOTGUNRELOAD,
    SOUND_COCK,
    SOUND_HITGROUND,
    SOUND_HITPLAYER,
    SOUND_BUILD,
    SOUND_WOOSH,
    SOUND_WHACK,
    SOUND_DEATH,
    SOUND_BEEP1,
    SOUND_BEEP2,
    SOUND_SWITCH,
    SOUND_EMPTY,
    SOUND_INTRO,
    SOUND_DEBRIS,
    SOUND_BOUNCE,
    SOUND_IMPACT,
    SOUND_COUNT
};

struct Sound {
    unsigned buffer = 0; // OpenAL buffer, 16-bit mono; 0 until loaded
    float min = 0.1f;    // full volume up to here (world units)
    float max = 0;       // silent from here on
};

struct SoundSource {
    unsigned source;     // OpenAL source
    bool local;          // at the listener, not attenuated
    int stick_to_player; // player slot the source follows, -1 for none
};

inline constexpr float SOUND_SCALE = 0.6f;
inline constexpr int SOUND_VOLUME_MAX = 10;

// "wav/<name>.wav" and the max distance of the table.
const char* sound_file(SoundId id);
float sound_file_max(SoundId id);
// The id of a file name such as "wav/build.wav".
std::optional<SoundId> sound_find(std::string_view file);

// Opens the default device, its context, the linear clamped distance model and the
// listener gain volume / 10. Without a device or context it logs the WARN line and sound
// stays off (returns false).
bool sound_open(int volume);
// Decodes one file into its buffer. A missing or undecodable file is fatal.
void sound_load(SoundId id, const std::string& path, float max);
// sound_open, then every file of the table from the asset tree, in order.
bool sound_init(int volume);
// Stops every source, releases buffers, context and device; sound is off again.
void sound_shutdown();
bool sound_enabled();
const Sound& sound_get(SoundId id);

// Starts one playback: local sounds play at the listener without attenuation (pos is
// ignored); stick_to_player >= 0 makes the source follow that slot until it leaves.
// When OpenAL refuses a source the sound is simply not played.
void sound_create(bool local, SoundId id, glm::vec3 pos, int stick_to_player);
// Positional, starting at the player's position and following slot.
void sound_create_sticky(SoundId id, const Player& player, int slot);

// Once per frame after the world is drawn: the listener on the camera (world units),
// following sources moved to their players, finished sources and those whose player
// left deleted.
void sound_update(const CameraListener& listener);
// Sources playing now.
size_t sound_playing();

// The volume setting (0..10, settings.volume) and the listener gain volume / 10.
// Both return the volume now in effect; the settings file is not written.
int sound_set_volume(int volume);
// The volume keys: one step up or down within 0..10.
int sound_change_volume(int steps);
// Listener gain 0..1 (the settings file's "vol" reader calls this).
void sound_set_gain(float gain);
