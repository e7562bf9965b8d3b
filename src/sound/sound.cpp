/*
 * Plays short sounds through OpenAL: a fixed table of files becomes one buffer per id, and each
 * playback is a source kept in a list until it ends. sound_init opens the device and fills the
 * buffers, sound_create starts sources on them, and a sound_update each frame moves the listener
 * and the following sources and deletes the finished ones. The calls share state, whose enabled
 * flag guards the OpenAL work, so a program without a device runs on silently. sound_shutdown
 * undoes it all and leaves state ready for another sound_open.
 */
#include "sound/sound.h"

#include "game/state.h"
#include "sound/decode.h"

#include "config/settings.h"
#include "core/entity_list.h"
#include "core/log.h"
#include "core/paths.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

namespace {

struct SoundFile {
    const char* file;
    float max;
};

// Indexed by SoundId, so the rows must keep the enum's order; a missing row would still compile
// and leave a null name for sound_find to compare.
constexpr SoundFile FILES[SOUND_COUNT] = {
    {"wav/footstep1.wav", 32},     {"wav/footstep2.wav", 32},    {"wav/footstep3.wav", 32},
    {"wav/footstep4.wav", 32},     {"wav/wade1.wav", 32},        {"wav/wade2.wav", 32},
    {"wav/wade3.wav", 32},         {"wav/wade4.wav", 32},        {"wav/jump.wav", 32},
    {"wav/land.wav", 32},          {"wav/waterjump.wav", 32},    {"wav/waterland.wav", 32},
    {"wav/explode.wav", 53},       {"wav/waterexplode.wav", 53}, {"wav/grenadebounce.wav", 48},
    {"wav/pin.wav", 48},           {"wav/fallhurt.wav", 32},     {"wav/pickup.wav", 1024},
    {"wav/horn.wav", 1024},        {"wav/semishoot.wav", 96},    {"wav/semireload.wav", 16},
    {"wav/smgshoot.wav", 96},      {"wav/smgreload.wav", 16},    {"wav/shotgunshoot.wav", 96},
    {"wav/shotgunreload.wav", 16}, {"wav/cock.wav", 16},         {"wav/hitground.wav", 32},
    {"wav/hitplayer.wav", 32},     {"wav/build.wav", 32},        {"wav/woosh.wav", 32},
    {"wav/whack.wav", 32},         {"wav/death.wav", 24},        {"wav/beep1.wav", 1024},
    {"wav/beep2.wav", 1024},       {"wav/switch.wav", 1024},     {"wav/empty.wav", 1024},
    {"wav/intro.wav", 1024},       {"wav/debris.wav", 53},       {"wav/bounce.wav", 32},
    {"wav/impact.wav", 53},
};

struct SoundState {
    bool enabled = false;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    Sound sounds[SOUND_COUNT];
};

// enabled is true only once both device and context are live; a failed sound_open leaves both
// pointers null.
SoundState state;
EntityList<SoundSource> sources(256);

bool valid(SoundId id) {
    return id >= 0 && id < SOUND_COUNT;
}

void delete_source(ALuint source) {
    alSourceStop(source);
    alDeleteSources(1, &source);
}

} // namespace

const char* sound_file(SoundId id) {
    return valid(id) ? FILES[id].file : "";
}

float sound_file_max(SoundId id) {
    return valid(id) ? FILES[id].max : 0.0f;
}

std::optional<SoundId> sound_find(std::string_view file) {
    for (int i = 0; i < SOUND_COUNT; i++)
        if (file == FILES[i].file) return SoundId(i);
    return std::nullopt;
}

bool sound_open(int volume) {
    if (state.enabled) return true;
    state.device = alcOpenDevice(nullptr);
    if (!state.device) {
        log_warn("Could not open sound device!");
        return false;
    }
    state.context = alcCreateContext(state.device, nullptr);
    if (!state.context || !alcMakeContextCurrent(state.context)) {
        log_warn("Could not enter sound device context!");
        // The context goes before the device it was made on, and the cleared pointers let a later
        // call try again from the start.
        if (state.context) alcDestroyContext(state.context);
        alcCloseDevice(state.device);
        state.context = nullptr;
        state.device = nullptr;
        return false;
    }
    state.enabled = true;
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    // Integer volume to gain: 7 gives 0.7, and 15 is clamped to 10 and gives 1.0.
    alListenerf(AL_GAIN, float(std::clamp(volume, 0, SOUND_VOLUME_MAX)) / SOUND_VOLUME_MAX);
    const ALCchar* name = alcGetString(state.device, ALC_DEVICE_SPECIFIER);
    log_info("Sound device: %s", name ? name : "");
    return true;
}

void sound_load(SoundId id, const std::string& path, float max) {
    if (!state.enabled || !valid(id)) return;
    std::string why;
    std::optional<SoundPcm> pcm;
    try {
        pcm = sound_decode_file(path, &why);
    } catch (const std::bad_alloc&) {
        CW_ALLOC_FAILED();
    }
    if (!pcm) {
        log_error("%s: %s", path.c_str(), why.c_str());
        log_fatal("Could not load sound %s", path.c_str());
    }
    Sound& s = state.sounds[id];
    if (s.buffer) alDeleteBuffers(1, &s.buffer);
    s.buffer = 0;
    // Clears an error left by earlier calls, so the check below judges this upload alone.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm->samples.data(),
                 ALsizei(pcm->samples.size() * sizeof(int16_t)), pcm->rate);
    if (alGetError() != AL_NO_ERROR) {
        // Only when OpenAL runs out of memory: that sound stays silent.
        log_warn("OpenAL refused the samples of %s", path.c_str());
        if (buffer) alDeleteBuffers(1, &buffer);
        buffer = 0;
    }
    // 0 here makes sound_create return before it asks for a source.
    s.buffer = buffer;
    s.min = 0.1f;
    s.max = max;
}

bool sound_init(int volume) {
    if (!sound_open(volume)) return false;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < SOUND_COUNT; i++)
        sound_load(SoundId(i), asset_path(FILES[i].file), FILES[i].max);
    log_info("%d sounds loaded in %.1f ms", int(SOUND_COUNT),
             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count());
    return true;
}

// Sources go first because OpenAL does not delete a buffer that is still attached to a source;
// then buffers, context and device, each before what it depends on.
void sound_shutdown() {
    sources.foreach ([](SoundSource& s) {
        if (state.enabled) delete_source(s.source);
        return true;
    });
    if (!state.enabled) return;
    for (Sound& s : state.sounds) {
        if (s.buffer) alDeleteBuffers(1, &s.buffer);
        s = Sound();
    }
    // A context must not be current when it is destroyed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(state.context);
    alcCloseDevice(state.device);
    state = SoundState();
}

bool sound_enabled() {
    return state.enabled;
}

const Sound& sound_get(SoundId id) {
    static const Sound none;
    return valid(id) ? state.sounds[id] : none;
}

// A source enters the list only after it was started without error, so sound_update and
// sound_shutdown find just sources they have to delete; a source that fails here is deleted on the
// spot.
void sound_create(bool local, SoundId id, glm::vec3 pos, int stick_to_player) {
    if (!state.enabled || !valid(id) || !state.sounds[id].buffer) return;
    const Sound& s = state.sounds[id];
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return;
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    if (local) {
        // Position zero relative to the listener keeps the distance at 0, so the clamped linear
        // model leaves the gain at full.
        alSourcef(source, AL_REFERENCE_DISTANCE, 0.0f);
        alSourcef(source, AL_MAX_DISTANCE, 2048.0f);
        alSource3f(source, AL_POSITION, 0, 0, 0);
    } else {
        // Position and both distances take the same factor: with max 32 the limit is 19.2 units,
        // and a sound 32 blocks away lies at 19.2 and is silent.
        glm::vec3 at = pos * SOUND_SCALE;
        alSourcef(source, AL_REFERENCE_DISTANCE, s.min * SOUND_SCALE);
        alSourcef(source, AL_MAX_DISTANCE, s.max * SOUND_SCALE);
        alSource3f(source, AL_POSITION, at.x, at.y, at.z);
    }
    alSource3f(source, AL_VELOCITY, 0, 0, 0);
    alSourcei(source, AL_SOURCE_RELATIVE, local ? AL_TRUE : AL_FALSE);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcei(source, AL_BUFFER, ALint(s.buffer));
    alSourcePlay(source);
    // Any error since the source was made (a position that is not finite, say) drops it.
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &source);
        return;
    }
    sources.add(SoundSource{source, local, stick_to_player});
}

// The source starts with zero velocity; the next sound_update gives it the player's.
void sound_create_sticky(SoundId id, const Player& player, int slot) {
    sound_create(false, id, player.pos, slot);
}

void sound_update(const CameraListener& l) {
    if (!state.enabled) return;
    const glm::vec3 pos = l.pos * SOUND_SCALE, velocity = l.velocity * SOUND_SCALE;
    alListener3f(AL_POSITION, pos.x, pos.y, pos.z);
    alListener3f(AL_VELOCITY, velocity.x, velocity.y, velocity.z);
    // OpenAL builds the listener's frame from the two vectors as given: an up that is not
    // square to the view skews it, and every distance with it (sounds grow quieter as the
    // camera looks down). The up handed over is the given one made square to the view.
    const glm::vec3 side = glm::cross(l.forward, l.up);
    const glm::vec3 up = glm::cross(side, l.forward);
    // Looking straight along up makes side zero and leaves no usable up, so the previous
    // orientation stays. Summing the components catches a NaN or infinity in one test.
    if (glm::length(side) > 1e-6f && std::isfinite(up.x + up.y + up.z)) {
        const glm::vec3 f = glm::normalize(l.forward), u = glm::normalize(up);
        const float orientation[6] = {f.x, f.y, f.z, u.x, u.y, u.z};
        alListenerfv(AL_ORIENTATION, orientation);
    }
    sources.foreach ([](SoundSource& s) {
        // Starts as stopped, so a source whose state cannot be read is deleted as finished.
        ALint playing = AL_STOPPED;
        alGetSourcei(s.source, AL_SOURCE_STATE, &playing);
        if (playing == AL_STOPPED) {
            alDeleteSources(1, &s.source);
            return true;
        }
        if (s.stick_to_player < 0) return false;
        if (s.stick_to_player < PLAYERS_MAX && game.players[s.stick_to_player].connected) {
            // A local source is placed relative to the listener, so world coordinates would move
            // it away from the camera.
            if (!s.local) {
                const Player& p = game.players[s.stick_to_player];
                glm::vec3 at = p.pos * SOUND_SCALE, v = p.velocity * SOUND_SCALE;
                alSource3f(s.source, AL_POSITION, at.x, at.y, at.z);
                alSource3f(s.source, AL_VELOCITY, v.x, v.y, v.z);
            }
            return false;
        }
        delete_source(s.source);
        return true;
    });
}

size_t sound_playing() {
    return sources.size();
}

void sound_set_gain(float gain) {
    // std::clamp would let a NaN through, hence the finite test before it.
    if (state.enabled && std::isfinite(gain)) alListenerf(AL_GAIN, std::clamp(gain, 0.0f, 1.0f));
}

int sound_set_volume(int volume) {
    // The setting is stored even while sound is off, when sound_set_gain does nothing.
    settings.volume = std::clamp(volume, 0, SOUND_VOLUME_MAX);
    sound_set_gain(float(settings.volume) / SOUND_VOLUME_MAX);
    return settings.volume;
}

int sound_change_volume(int steps) {
    // Clamping before the step makes a stored 50 with one step down give 9, not 10.
    return sound_set_volume(std::clamp(settings.volume, 0, SOUND_VOLUME_MAX) + steps);
}
