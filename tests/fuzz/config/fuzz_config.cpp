// "config.ini" as a player may have edited it: read, saved, read again. The second read
// gives the same settings, bindings and entries, and saving again gives the same bytes.
// Then every setting and binding is changed as the settings screens would, saved and
// read: the changes are what a restart finds.
#include "config/keys.h"
#include "config/settings.h"
#include "fuzz.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Snapshot {
    Settings settings;
    std::vector<int> keys;
    std::vector<std::string> entries; // section, key and value joined; empty keys skipped
};

// What a restart sees. Reals as the file writes them: six decimals are all it keeps.
std::string real_text(float v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%0.6f", v);
    return buf;
}

Snapshot snapshot() {
    Snapshot s{settings, {}, {}};
    for (const ConfigKeyPair& pair : config_keys) s.keys.push_back(pair.key);
    for (const ConfigEntry& e : config_file)
        if (e.key[0]) s.entries.push_back(std::string(e.section) + '\n' + e.key + '\n' + e.value);
    return s;
}

void check_same_settings(const Settings& a, const Settings& b) {
    FUZZ_CHECK(strcmp(a.name, b.name) == 0);
    FUZZ_CHECK(strcmp(a.serverlist_host, b.serverlist_host) == 0);
    FUZZ_CHECK(strcmp(a.service_host, b.service_host) == 0);
    FUZZ_CHECK(strcmp(a.lan_broadcast, b.lan_broadcast) == 0);
    FUZZ_CHECK(strcmp(a.website, b.website) == 0);
    FUZZ_CHECK(real_text(a.mouse_sensitivity) == real_text(b.mouse_sensitivity));
    FUZZ_CHECK(real_text(a.camera_fov) == real_text(b.camera_fov));
    const int Settings::*ints[] = {
        &Settings::ambient_occlusion,
        &Settings::xres,
        &Settings::yres,
        &Settings::multisamples,
        &Settings::show_player_arms,
        &Settings::fullscreen,
        &Settings::greedy_meshing,
        &Settings::vsync,
        &Settings::show_news,
        &Settings::show_fps,
        &Settings::volume,
        &Settings::voxlap_models,
        &Settings::force_displaylist,
        &Settings::inverty,
        &Settings::smooth_fog,
        &Settings::hold_down_sights,
        &Settings::chat_shadow,
        &Settings::auto_record,
    };
    for (const int Settings::*field : ints) FUZZ_CHECK(a.*field == b.*field);
}

// Another value for every field, in its range: what a player could apply.
void change_all() {
    Settings& s = settings;
    const char* name = strcmp(s.name, "Changed") == 0 ? "Other" : "Changed";
    snprintf(s.name, sizeof s.name, "%s", name);
    int Settings::*ints[] = {
        &Settings::ambient_occlusion,
        &Settings::xres,
        &Settings::yres,
        &Settings::multisamples,
        &Settings::show_player_arms,
        &Settings::greedy_meshing,
        &Settings::vsync,
        &Settings::show_news,
        &Settings::show_fps,
        &Settings::voxlap_models,
        &Settings::force_displaylist,
        &Settings::inverty,
        &Settings::smooth_fog,
        &Settings::hold_down_sights,
        &Settings::chat_shadow,
        &Settings::auto_record,
    };
    for (int Settings::*field : ints) s.*field = s.*field == 1 ? 2 : 1;
    s.fullscreen = !s.fullscreen;
    s.volume = s.volume == 5 ? 6 : 5;
    s.camera_fov = s.camera_fov == 85.0f ? 90.0f : 85.0f;
    s.mouse_sensitivity = s.mouse_sensitivity == 0.5f ? 0.25f : 0.5f;
    for (ConfigKeyPair& pair : config_keys)
        if (pair.name[0]) pair.key = pair.key == 65 ? 66 : 65;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    config_seams_reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    settings = settings_default();
    config_reload_text(text);
    const std::string saved = config_render();
    const Snapshot before = snapshot();

    settings = settings_default();
    config_reload_text(saved);
    const Snapshot after = snapshot();
    check_same_settings(before.settings, after.settings);
    FUZZ_CHECK(before.keys == after.keys);
    // Every line written is read back, up to the number of lines kept.
    std::vector<std::string> kept = before.entries;
    if (kept.size() > CONFIG_ENTRIES_MAX) kept.resize(CONFIG_ENTRIES_MAX);
    FUZZ_CHECK(kept == after.entries);
    FUZZ_CHECK(config_render() == saved);

    change_all();
    const Snapshot changed = snapshot();
    const std::string applied = config_render();
    settings = settings_default();
    config_reload_text(applied);
    const Snapshot restarted = snapshot();
    check_same_settings(changed.settings, restarted.settings);
    FUZZ_CHECK(changed.keys == restarted.keys);
    return 0;
}
