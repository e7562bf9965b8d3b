#include "config/settings.h"

#include "config/keys.h"
#include "core/file.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Settings settings = settings_default();
Settings settings_tmp = settings_default();
List<ConfigEntry> config_file;
List<ConfigSetting> config_settings;
namespace {
void no_gain(float) {}
void no_saving() {}
constexpr ConfigSeams CONFIG_SEAMS_DEFAULTS = {.gain = no_gain, .saving = no_saving};
} // namespace

ConfigSeams config_seams = CONFIG_SEAMS_DEFAULTS;

void config_seams_reset() {
    config_seams = CONFIG_SEAMS_DEFAULTS;
}
static bool config_overflowed = false;

Settings settings_default() {
    Settings s{};
    text_copy(s.name, sizeof s.name, "DEV_CLIENT");
    s.render_distance = 128.0f;
    s.xres = 800;
    s.yres = 600;
    s.mouse_sensitivity = 0.002f;
    s.show_news = 1;
    s.volume = 10;
    s.camera_fov = 70.0f;
    text_copy(s.serverlist_host, sizeof s.serverlist_host, "127.0.0.1:32886");
    text_copy(s.service_host, sizeof s.service_host, "127.0.0.1:32886");
    text_copy(s.lan_broadcast, sizeof s.lan_broadcast, "255.255.255.255");
    text_copy(s.website, sizeof s.website, "https://cubewright.example/");
    return s;
}

namespace {

bool blank(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view strip_end(std::string_view text) {
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A text cut to max bytes as the reader reads it back from a value line: nothing past
// a line break or from a blank followed by ';' on, no blanks at either end. Cutting
// first keeps a cut from leaving what the reader would strip.
std::string readable(std::string_view text, size_t max) {
    text = text.substr(0, std::min(text.size(), max));
    text = text.substr(0, std::min(text.size(), text.find('\n')));
    for (size_t i = 1; i < text.size(); i++)
        if (text[i] == ';' && blank(text[i - 1])) {
            text = text.substr(0, i);
            break;
        }
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    return std::string(strip_end(text));
}

// The leading integer as atoi reads it, but saturated instead of undefined on overflow.
int read_int(const char* text, int base) {
    errno = 0;
    long v = strtol(text, nullptr, base);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// atof, except that a value that is not a finite float leaves the setting alone: NaN
// or infinity would poison every computation that uses it.
bool read_real(const char* text, float* out) {
    double v = strtod(text, nullptr);
    float f = static_cast<float>(v);
    if (!std::isfinite(f)) return false;
    *out = f;
    return true;
}

void read_volume(const char* value) {
    int v = read_int(value, 10);
    float gain;
    if (v <= 0) {
        settings.volume = 0;
        gain = 0.0f;
    } else if (v >= 10) {
        settings.volume = 10;
        gain = 1.0f;
    } else {
        settings.volume = v;
        gain = v / 10.0f;
    }
    config_seams.gain(gain);
}

void read_client(const char* key, const char* value) {
    struct IntKey {
        const char* key;
        int Settings::*field;
    };
    static const IntKey int_keys[] = {
        {"ambient_occlusion", &Settings::ambient_occlusion},
        {"xres", &Settings::xres},
        {"yres", &Settings::yres},
        {"multisamples", &Settings::multisamples},
        {"show_player_arms", &Settings::show_player_arms},
        {"greedy_meshing", &Settings::greedy_meshing},
        {"vsync", &Settings::vsync},
        {"show_news", &Settings::show_news},
        {"show_fps", &Settings::show_fps},
        {"voxlap_models", &Settings::voxlap_models},
        {"force_displaylist", &Settings::force_displaylist},
        {"inverty", &Settings::inverty},
        {"smooth_fog", &Settings::smooth_fog},
        {"hold_down_sights", &Settings::hold_down_sights},
        {"chat_shadow", &Settings::chat_shadow},
        {"auto_record", &Settings::auto_record},
    };
    for (const IntKey& k : int_keys) {
        if (strcmp(key, k.key) == 0) {
            settings.*k.field = read_int(value, 10);
            return;
        }
    }
    if (strcmp(key, "name") == 0) {
        text_copy(settings.name, sizeof settings.name, readable(value, sizeof settings.name - 1));
    } else if (strcmp(key, "windowed") == 0) {
        settings.fullscreen = read_int(value, 10) == 0 ? 1 : 0;
    } else if (strcmp(key, "mouse_sensitivity") == 0) {
        read_real(value, &settings.mouse_sensitivity);
    } else if (strcmp(key, "vol") == 0) {
        read_volume(value);
    } else if (strcmp(key, "camera_fov") == 0) {
        float fov;
        if (read_real(value, &fov)) settings.camera_fov = std::fmax(std::fmin(fov, 100.0f), 70.0f);
    }
}

void read_controls(const char* key, const char* value) {
    ConfigKeyPair* pair = config_key_find(key);
    if (!pair) return;
    int code = read_int(value, 0);
    log_debug("found override for %s, from %i to %i", pair->name, pair->key, code);
    pair->key = code;
}

void read_services(const char* key, const char* value) {
    auto text = [value](char* field, size_t size) {
        text_copy(field, size, readable(value, size - 1));
    };
    if (strcmp(key, "serverlist_host") == 0)
        text(settings.serverlist_host, sizeof settings.serverlist_host);
    else if (strcmp(key, "service_host") == 0)
        text(settings.service_host, sizeof settings.service_host);
    else if (strcmp(key, "lan_broadcast") == 0)
        text(settings.lan_broadcast, sizeof settings.lan_broadcast);
    else if (strcmp(key, "website") == 0)
        text(settings.website, sizeof settings.website);
}

int config_ini_line(void*, const char* section, const char* key, const char* value) {
    return config_read_key(section, key, value);
}

// Hands inih one line at a time like fgets, but drops the rest of a line longer than
// the line buffer instead of reading it as a line of its own.
struct TextStream {
    std::string_view text;
    size_t pos;
};

char* text_reader(char* str, int num, void* stream) {
    TextStream* s = static_cast<TextStream*>(stream);
    if (num <= 1 || s->pos >= s->text.size()) return nullptr;
    size_t limit = static_cast<size_t>(num - 1);
    size_t n = 0;
    while (n < limit && s->pos < s->text.size()) {
        char c = s->text[s->pos++];
        str[n++] = c;
        if (c == '\n') break;
    }
    if (n == limit && str[n - 1] != '\n') {
        while (s->pos < s->text.size() && s->text[s->pos++] != '\n') {}
    }
    str[n] = 0;
    return str;
}

void settings_table_build() {
    config_settings.clear();
    auto add = [](void* value, int type, int min, int max, const char* name, const char* help,
                  std::initializer_list<int> presets, ConfigLabelCallback label) {
        ConfigSetting row{};
        row.value = value;
        row.type = type;
        row.min = min;
        row.max = max;
        text_copy(row.name, sizeof row.name, name);
        text_copy(row.help, sizeof row.help, help);
        for (int p : presets)
            if (row.defaults_length < 8) row.defaults[row.defaults_length++] = p;
        row.label_callback = label;
        config_settings.add(row);
    };
    Settings& t = settings_tmp;
    const int S = CONFIG_TYPE_STRING, I = CONFIG_TYPE_INT, F = CONFIG_TYPE_FLOAT;
    const int NL = CONFIG_NO_LIMIT;
    add(t.name, S, 0, 15, "Name", "Ingame player name", {}, nullptr);
    add(&t.mouse_sensitivity, F, 0, NL, "Mouse sensitivity", "", {}, nullptr);
    add(&t.camera_fov, F, 70, 100, "Camera FOV", "Field of View in degrees", {}, nullptr);
    add(&t.volume, I, 0, 10, "Volume", "", {}, nullptr);
    add(&t.xres, I, 0, NL, "Game width", "Default: 800", {640, 800, 854, 1024, 1280, 1920, 3840},
        config_label_pixels);
    add(&t.yres, I, 0, NL, "Game height", "Default: 600", {480, 600, 720, 768, 1024, 1080, 2160},
        config_label_pixels);
    add(&t.vsync, I, 0, NL, "V-Sync", "Limits your game's fps", {0, 1, 60, 120, 144, 240},
        config_label_vsync);
    add(&t.fullscreen, I, 0, 1, "Fullscreen", "", {}, nullptr);
    add(&t.multisamples, I, 0, 16, "Multisamples", "Smooth out block edges", {0, 2, 4, 8, 16},
        config_label_msaa);
    add(&t.chat_shadow, I, 0, 1, "Chat shadow", "Dark chat background", {}, nullptr);
    add(&t.voxlap_models, I, 0, 1, "Voxlap models", "Render models like in voxlap", {}, nullptr);
    add(&t.hold_down_sights, I, 0, 1, "Hold down sights", "Only aim while pressing RMB", {},
        nullptr);
    add(&t.greedy_meshing, I, 0, 1, "Greedy meshing", "Join similar mesh faces", {}, nullptr);
    add(&t.force_displaylist, I, 0, 1, "Force Displaylist", "Enable this on buggy drivers", {},
        nullptr);
    add(&t.smooth_fog, I, 0, 1, "Smooth fog", "Enable this on buggy drivers", {}, nullptr);
    add(&t.ambient_occlusion, I, 0, 1, "Ambient occlusion", "(won't work with greedy mesh)", {},
        nullptr);
    add(&t.show_fps, I, 0, 1, "Show fps", "Show current fps and ping ingame", {}, nullptr);
    add(&t.inverty, I, 0, 1, "Invert y", "Invert vertical mouse movement", {}, nullptr);
    add(&t.show_news, I, 0, 1, "Show news", "Show news on server list", {}, nullptr);
}

// Sets the entry the reader applies last, so the value is what the next start reads:
// the last one with this key in the section the key is read from. A line of the key in
// another section is never read and stays as it is. With none, the entry is appended
// when `add` is set.
void entry_update(const char* key, const char* value, const char* section, bool add) {
    std::string text = readable(value, sizeof(ConfigEntry::value) - 1);
    for (size_t i = config_file.size(); i-- > 0;) {
        ConfigEntry& e = config_file[i];
        if (strcmp(e.key, key) != 0 || strcmp(e.section, section) != 0) continue;
        text_copy(e.value, sizeof e.value, text);
        return;
    }
    if (!add) return;
    ConfigEntry e{};
    text_copy(e.section, sizeof e.section, section);
    text_copy(e.key, sizeof e.key, key);
    text_copy(e.value, sizeof e.value, text);
    config_file.add(e);
}

} // namespace

void config_label_pixels(char* buffer, size_t size, int value, int index) {
    if (!buffer || size == 0) return;
    if (value == 800 || value == 600)
        snprintf(buffer, size, "default: %ipx", value);
    else
        snprintf(buffer, size, "%ipx", value);
}

void config_label_vsync(char* buffer, size_t size, int value, int index) {
    if (!buffer || size == 0) return;
    if (value == 0)
        snprintf(buffer, size, "disabled");
    else if (value == 1)
        snprintf(buffer, size, "enabled");
    else
        snprintf(buffer, size, "max %i fps", value);
}

void config_label_msaa(char* buffer, size_t size, int value, int index) {
    if (!buffer || size == 0) return;
    if (index == 0)
        snprintf(buffer, size, "No MSAA");
    else
        snprintf(buffer, size, "%ix MSAA", value);
}

int config_read_key(const char* section, const char* key, const char* value) {
    if (!section) section = "";
    if (!key) key = "";
    if (!value) value = "";
    if (config_file.size() < CONFIG_ENTRIES_MAX) {
        // Kept as the reader will read them back once written: a key and a value cut to
        // their field lose the blanks the cut left at the end.
        ConfigEntry e{};
        text_copy(e.section, sizeof e.section, section);
        text_copy(e.key, sizeof e.key,
                  strip_end(std::string_view(key).substr(0, sizeof e.key - 1)));
        text_copy(e.value, sizeof e.value, readable(value, sizeof e.value - 1));
        config_file.add(e);
    } else if (!config_overflowed) {
        log_warn("config.ini has more than %zu entries, keeping no more", CONFIG_ENTRIES_MAX);
        config_overflowed = true;
    }
    // Applied even when not kept: a save appends the settings it did not keep, and the
    // next start must read them.
    if (strcmp(section, "client") == 0)
        read_client(key, value);
    else if (strcmp(section, "controls") == 0)
        read_controls(key, value);
    else if (strcmp(section, "services") == 0)
        read_services(key, value);
    return 1;
}

static void reload_begin() {
    config_file.clear();
    config_overflowed = false;
    config_keys_init();
}

void config_reload_text(std::string_view text) {
    reload_begin();
    TextStream stream{text, 0};
    ini_parse_stream(text_reader, &stream, config_ini_line, nullptr);
    settings_table_build();
}

void config_reload_from(const std::string& path) {
    reload_begin();
    std::optional<std::string> text = file_try_load(path, CONFIG_FILE_MAX);
    if (text) {
        TextStream stream{*text, 0};
        ini_parse_stream(text_reader, &stream, config_ini_line, nullptr);
    } else if (file_exists(path)) {
        log_warn("Could not read %s, using defaults", text_printable(path).c_str());
    }
    settings_table_build();
}

void config_reload() {
    config_reload_from(user_path(USER_DIR_CONFIG, "config.ini"));
}

std::string config_render() {
    char buf[64];
    auto client_int = [&](const char* key, int v) {
        snprintf(buf, sizeof buf, "%i", v);
        entry_update(key, buf, "client", true);
    };
    auto client_real = [&](const char* key, float v) {
        snprintf(buf, sizeof buf, "%0.6f", v);
        // Cut to its field, a huge value would read back as another number.
        if (strlen(buf) >= sizeof(ConfigEntry::value)) snprintf(buf, sizeof buf, "%.9g", v);
        entry_update(key, buf, "client", true);
    };
    const Settings& s = settings;
    entry_update("name", s.name, "client", true);
    client_int("xres", s.xres);
    client_int("yres", s.yres);
    client_int("windowed", s.fullscreen == 0);
    client_int("multisamples", s.multisamples);
    client_int("greedy_meshing", s.greedy_meshing);
    client_int("vsync", s.vsync);
    client_real("mouse_sensitivity", s.mouse_sensitivity);
    client_int("show_news", s.show_news);
    client_int("vol", s.volume);
    client_int("show_fps", s.show_fps);
    client_int("voxlap_models", s.voxlap_models);
    client_int("force_displaylist", s.force_displaylist);
    client_int("inverty", s.inverty);
    client_int("smooth_fog", s.smooth_fog);
    client_int("ambient_occlusion", s.ambient_occlusion);
    client_real("camera_fov", s.camera_fov);
    client_int("hold_down_sights", s.hold_down_sights);
    client_int("chat_shadow", s.chat_shadow);
    client_int("show_player_arms", s.show_player_arms);
    client_int("auto_record", s.auto_record);

    for (const ConfigKeyPair& pair : config_keys) {
        if (!pair.name[0]) continue;
        snprintf(buf, sizeof buf, "%i", pair.key);
        entry_update(pair.name, buf, "controls", true);
    }

    // Kept where the player wrote them, never added.
    entry_update("serverlist_host", s.serverlist_host, "services", false);
    entry_update("service_host", s.service_host, "services", false);
    entry_update("lan_broadcast", s.lan_broadcast, "services", false);
    entry_update("website", s.website, "services", false);

    std::string out;
    const char* section = "";
    for (const ConfigEntry& e : config_file) {
        // Written as blanks and "=", it would read as more of the line before.
        if (!e.key[0]) continue;
        if (strcmp(e.section, section) != 0) {
            out += "\r\n[";
            out += e.section;
            out += "]\r\n";
            section = e.section;
        }
        // The reader skips a byte order mark that starts the file: a key beginning with
        // one goes on the second line.
        if (out.empty() && strncmp(e.key, "\xEF\xBB\xBF", 3) == 0) out += "\r\n";
        out += e.key;
        size_t len = strlen(e.key);
        if (len < 31) out.append(31 - len, ' ');
        // After "= " a leading ';' would start a comment.
        out += e.value[0] == ';' ? "=" : "= ";
        out += e.value;
        out += "\r\n";
    }
    return out;
}

bool config_save_to(const std::string& path) {
    config_seams.saving();
    std::string bytes = config_render();
    return file_write(path, bytes);
}

void config_save() {
    config_save_to(user_path(USER_DIR_CONFIG, "config.ini"));
}
