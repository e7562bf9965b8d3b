// Playback heard through OpenAL Soft's wave-file backend: the samples of its output file.
#include "game/state.h"
#include "sound/events.h"
#include "sound/sound.h"

#include "wave_out.h"

#include "config/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The listener stands away from the origin, so a listener scaled unlike the sources
// would put every positional sound out of reach.
const glm::vec3 LISTENER{300.0f, 40.0f, 200.0f};

CameraListener listener_at(glm::vec3 pos, glm::vec3 forward = glm::vec3(0, 0, 1)) {
    return CameraListener{pos, glm::vec3(0), forward, glm::vec3(0, 1, 0)};
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class Playback : public ::testing::Test {
  protected:
    // One output per test process: OpenAL Soft reads its configuration once.
    static inline WaveOut* wave = nullptr;
    static inline std::string short_tone, long_tone;
    static inline int tone_peak = 0;

    static void SetUpTestSuite() {
        wave = new WaveOut();
        // Half-scale sines at the device rate: 0.3 s and 1 s.
        std::vector<int16_t> tone(size_t(wave->rate * 0.3));
        for (size_t i = 0; i < tone.size(); i++)
            tone[i] =
                int16_t(std::lrint(16000 * std::sin(2 * M_PI * 441.0 * double(i) / wave->rate)));
        tone_peak = peak_of(tone);
        short_tone = wave->dir + "/short.wav";
        write_file(short_tone,
                   sound_file_bytes(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, wave->rate, tone));
        tone.resize(size_t(wave->rate));
        for (size_t i = 0; i < tone.size(); i++)
            tone[i] =
                int16_t(std::lrint(16000 * std::sin(2 * M_PI * 441.0 * double(i) / wave->rate)));
        long_tone = wave->dir + "/long.wav";
        write_file(long_tone,
                   sound_file_bytes(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, wave->rate, tone));
    }
    static void TearDownTestSuite() {
        delete wave;
        wave = nullptr;
    }

    void SetUp() override {
        game_map_reset();
        settings.volume = 10;
        ASSERT_TRUE(sound_open(10));
        sound_load(SOUND_BUILD, short_tone, 32);
        sound_load(SOUND_WOOSH, long_tone, 32);
    }
    void TearDown() override {
        sound_shutdown();
        game_map_reset();
        settings.volume = 10;
    }

    // Runs the per-frame update until every source has finished (each frame calls
    // between(seconds since start)), then closes the device and returns its output.
    template <typename F> std::vector<int16_t> play_out(const CameraListener& listener, F between) {
        const auto start = Clock::now();
        for (;;) {
            double t = std::chrono::duration<double>(Clock::now() - start).count();
            between(t);
            sound_update(listener);
            if (sound_playing() == 0) break;
            if (t > 10) {
                ADD_FAILURE() << "the sources never finished";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A little silence after the last sound, then the file is complete.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sound_shutdown();
        return wave->samples();
    }
    std::vector<int16_t> play_out(const CameraListener& listener) {
        return play_out(listener, [](double) {});
    }
};

TEST_F(Playback, LevelFollowsTheDistanceAndTheVolume) {
    struct Case {
        const char* name;
        int volume;
        bool local;
        glm::vec3 offset; // from the listener (for a local sound: the position given)
        double level;     // output peak over the tone's peak
        glm::vec3 forward = glm::vec3(0, 0, 1);
    };
    const float d = 16.0f / std::sqrt(3.0f);
    // Linear from full level at 0.1 blocks to silence at 32.
    const double half = 1 - (16 - 0.1) / (32 - 0.1);
    // The lobby's view, looking down past the horizon, and a sound below and ahead of it.
    const glm::vec3 down = camera_direction(1.79f, 2.04f);
    const glm::vec3 ahead = glm::normalize(glm::vec3(15, -18.5f, -7)) * 16.0f;
    const Case cases[] = {
        {"local, far from the origin", 10, true, {-500, 7, 900}, 1.0},
        {"local at volume 5", 5, true, {0, 0, 0}, 0.5},
        {"local at volume 0", 0, true, {0, 0, 0}, 0},
        {"positional at the listener", 10, false, {0, 0, 0}, 1.0},
        {"positional at half max", 10, false, {16, 0, 0}, half},
        {"positional at half max, diagonally", 10, false, {d, -d, d}, half},
        {"half max, the listener looking down", 10, false, ahead, half, down},
        {"half max behind the listener looking down", 10, false, -ahead, half, down},
        {"positional at max", 10, false, {0, 0, 32}, 0},
        {"positional past max", 10, false, {30, -20, 0}, 0},
        {"positional far past max", 10, false, {-300, 0, 0}, 0},
        {"position not finite", 10, false, {NAN, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(sound_set_volume(c.volume), c.volume);
        const CameraListener listener = listener_at(LISTENER, c.forward);
        sound_update(listener);
        glm::vec3 at = c.local ? c.offset : LISTENER + c.offset;
        sound_create(c.local, SOUND_BUILD, at, -1);
        const bool started = sound_playing() == 1;
        EXPECT_EQ(started, std::isfinite(at.x)) << "a position that is not finite drops the sound";
        std::vector<int16_t> out = play_out(listener);
        if (started) {
            ASSERT_GE(out.size(), size_t(wave->rate * 0.3)) << "it played to its end";
        }
        // The mix is exact up to the rounding of its 16-bit output.
        EXPECT_NEAR(double(peak_of(out)) / tone_peak, c.level, 0.005) << "peak " << peak_of(out);
    }
}

TEST_F(Playback, AFollowingSoundStopsWhenItsPlayerLeavesOrWalksOutOfReach) {
    enum What { STAYS, LEAVES, WALKS_AWAY };
    struct Case {
        const char* name;
        What what;
    };
    for (Case c : {Case{"stays", STAYS}, Case{"leaves", LEAVES}, Case{"walks away", WALKS_AWAY}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        Player& p = game.players[5];
        p.connected = 1;
        p.alive = 1;
        p.pos = LISTENER;
        sound_create_sticky(SOUND_WOOSH, p, 5);
        double acted = -1;
        size_t playing_after = 0;
        std::vector<int16_t> out = play_out(listener_at(LISTENER), [&](double t) {
            if (acted >= 0 || t < 0.1 || c.what == STAYS) return;
            acted = t;
            if (c.what == LEAVES) p.connected = 0;
            if (c.what == WALKS_AWAY) p.pos = LISTENER + glm::vec3(0, 0, 40);
            sound_update(listener_at(LISTENER));
            playing_after = sound_playing();
        });
        double heard = heard_seconds(out, wave->rate);
        if (c.what == STAYS) {
            EXPECT_GE(heard, 0.95);
            EXPECT_GE(double(peak_of(out)) / tone_peak, 0.97);
            continue;
        }
        ASSERT_GE(acted, 0.1);
        EXPECT_GT(heard, 0.02) << "it started";
        EXPECT_LT(heard, acted + 0.1) << "silent from the update after the change on";
        EXPECT_LT(heard, 0.9);
        // Leaving ends the source; walking away only moves it.
        EXPECT_EQ(playing_after, c.what == LEAVES ? 0u : 1u);
    }
}

TEST_F(Playback, SessionAndMovementEventsPlayByName) {
    // The seams the program wires: sounds named by file from the session and the debris,
    // and the players' movement sounds.
    struct Case {
        const char* name;
        void (*start)();
        bool heard;
    };
    const Case cases[] = {
        {"build at a position",
         [] { sound_event_at("wav/build.wav", LISTENER.x + 1, LISTENER.y, LISTENER.z, -1); }, true},
        {"local", [] { sound_event_local("wav/build.wav"); }, true},
        {"debris hook", [] { sound_event_point("wav/build.wav", LISTENER + glm::vec3(40, 0, 0)); },
         false},
        {"unknown name", [] { sound_event_local("wav/nothing.wav"); }, false},
        {"own footstep",
         [] {
             sound_event_player(
                 PlayerSoundEvent{PLAYER_SOUND_FOOTSTEP, 7, glm::vec3(0), true, false});
         },
         true},
        {"remote footstep on its player",
         [] {
             sound_event_player(
                 PlayerSoundEvent{PLAYER_SOUND_FOOTSTEP, 7, game.players[7].pos, false, true});
         },
         true},
        {"remote landing out of reach",
         [] {
             sound_event_player(PlayerSoundEvent{PLAYER_SOUND_LAND, 7,
                                                 LISTENER + glm::vec3(0, 33, 0), false, false});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (SoundId id :
             {SOUND_FOOTSTEP1, SOUND_FOOTSTEP2, SOUND_FOOTSTEP3, SOUND_FOOTSTEP4, SOUND_LAND})
            sound_load(id, short_tone, 32);
        game.players[7].connected = game.players[7].alive = 1;
        game.players[7].pos = LISTENER + glm::vec3(1, 0, 0);
        sound_update(listener_at(LISTENER));
        c.start();
        std::vector<int16_t> out = play_out(listener_at(LISTENER));
        EXPECT_EQ(peak_of(out) > tone_peak / 2, c.heard) << "peak " << peak_of(out);
    }
}

TEST_F(Playback, MissingOrUndecodableFilesAreFatal) {
    // The death test runs in a fresh process (OpenAL's mixer thread does not survive a
    // fork), so the paths must not depend on this process's folder.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string garbage = "cw_sound_garbage.wav";
    write_file(garbage, std::string("RIFF\x10\0\0\0WAVEfmt \xff\xff\xff\x7f", 20));
    for (const std::string& path : {std::string("/nonexistent/cw_missing.wav"), garbage}) {
        SCOPED_TRACE(path);
        EXPECT_EXIT(sound_load(SOUND_JUMP, path, 32), ::testing::ExitedWithCode(1),
                    "Could not load sound " + path);
    }
    unlink(garbage.c_str());
}

} // namespace
