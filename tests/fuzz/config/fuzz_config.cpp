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

// Every setting of the list alike in both records.
void check_same_settings(Settings& a, Settings& b) {
    for (const ConfigRow& row : config_rows()) {
        const void* x = row.field(a);
        const void* y = row.field(b);
        switch (row.type) {
        case CONFIG_TYPE_STRING:
            FUZZ_CHECK(strcmp(static_cast<const char*>(x), static_cast<const char*>(y)) == 0);
            break;
        case CONFIG_TYPE_FLOAT:
            FUZZ_CHECK(real_text(*static_cast<const float*>(x)) ==
                       real_text(*static_cast<const float*>(y)));
            break;
        default:
            FUZZ_CHECK(*static_cast<const int*>(x) == *static_cast<const int*>(y));
            break;
        }
    }
}

// Another value for every setting the screens change, in its range: what a player could
// apply.
void change_all() {
    for (const ConfigRow& row : config_rows()) {
        // Those a file holds only where the player wrote them are not the screens' to change.
        if (!row.added) continue;
        void* field = row.field(settings);
        switch (row.type) {
        case CONFIG_TYPE_STRING: {
            char* text = static_cast<char*>(field);
            snprintf(text, row.size, "%s", strcmp(text, "Changed") == 0 ? "Other" : "Changed");
            break;
        }
        case CONFIG_TYPE_FLOAT: {
            float* v = static_cast<float*>(field);
            float a = float(row.min + (row.max - row.min) / 4);
            float b = float(row.min + (row.max - row.min) / 2);
            *v = *v == a ? b : a;
            break;
        }
        case CONFIG_TYPE_BOOL:
            *static_cast<int*>(field) = !*static_cast<int*>(field);
            break;
        default: {
            int* v = static_cast<int*>(field);
            int a = int(row.min) + 1, b = int(row.min) + 2;
            *v = *v == a ? b : a;
            break;
        }
        }
    }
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
    Snapshot before = snapshot();

    settings = settings_default();
    config_reload_text(saved);
    Snapshot after = snapshot();
    check_same_settings(before.settings, after.settings);
    FUZZ_CHECK(before.keys == after.keys);
    // Every line written is read back, up to the number of lines kept.
    std::vector<std::string> kept = before.entries;
    if (kept.size() > CONFIG_ENTRIES_MAX) kept.resize(CONFIG_ENTRIES_MAX);
    FUZZ_CHECK(kept == after.entries);
    FUZZ_CHECK(config_render() == saved);

    change_all();
    Snapshot changed = snapshot();
    const std::string applied = config_render();
    settings = settings_default();
    config_reload_text(applied);
    Snapshot restarted = snapshot();
    check_same_settings(changed.settings, restarted.settings);
    FUZZ_CHECK(changed.keys == restarted.keys);
    return 0;
}
