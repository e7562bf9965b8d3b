// Without any sound device: the WARN line, silence, and the volume still working.
#include "sound/events.h"
#include "sound/sound.h"

#include "wave_out.h"

#include "../support/capture.h"

#include "config/settings.h"
#include "core/paths.h"

#include <gtest/gtest.h>

namespace {

TEST(NoSoundDevice, TheGameRunsSilentAndTheVolumeStillChanges) {
    WaveOut none("none"); // OpenAL Soft with no backend at all
    // Sound files are not read without a device, so a missing tree does no harm.
    asset_set_root("/nonexistent");
    bool opened = true;
    std::string console = capture_stderr([&] { opened = sound_init(10); });
    EXPECT_FALSE(opened);
    EXPECT_FALSE(sound_enabled());
    EXPECT_NE(console.find("Could not open sound device!"), std::string::npos) << console;
    EXPECT_NE(console.find("WARN"), std::string::npos) << console;

    sound_create(true, SOUND_BUILD, glm::vec3(0), -1);
    sound_event_at("wav/build.wav", 1, 2, 3, -1);
    sound_event_local("wav/horn.wav");
    sound_update(camera_listener());
    EXPECT_EQ(sound_playing(), 0u);

    // The volume keys' steps and the settings' range.
    struct Step {
        int from, steps, to;
    };
    for (Step s : {Step{10, 1, 10}, Step{9, 1, 10}, Step{0, -1, 0}, Step{5, -1, 4}, Step{3, 1, 4},
                   Step{10, -20, 0}}) {
        settings.volume = s.from;
        EXPECT_EQ(sound_change_volume(s.steps), s.to) << s.from << " + " << s.steps;
        EXPECT_EQ(settings.volume, s.to);
    }
    EXPECT_EQ(sound_set_volume(11), 10);
    EXPECT_EQ(sound_set_volume(-3), 0);
    sound_shutdown();
}

} // namespace
