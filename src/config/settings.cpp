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
#include <type_traits>
#include <vector>

Settings settings = settings_default();
// The rows of config_settings point into this copy, so editing through a row leaves settings
// untouched.
Settings settings_tmp = settings_default();
// Entries in file order, unknown keys and duplicates included, so a save can write them back where
// they stood.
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
// Limits the warning about too many entries to once per reload; reload_begin clears it.
static bool config_overflowed = false;

namespace {

// A row's default is a text or a number.
template <class T> constexpr const char* text_default(T v) {
    if constexpr (std::is_arithmetic_v<T>)
        return nullptr;
    else
        return v;
}
template <class T> constexpr double number_default(T v) {
    if constexpr (std::is_arithmetic_v<T>)
        return static_cast<double>(v);
    else
        return 0;
}

constexpr int count(std::initializer_list<int> values) {
    return static_cast<int>(values.size());
}

#define CW_SETTING_SECTION_CLIENT "client", true
#define CW_SETTING_SECTION_SERVICES "services", false
#define CW_SETTING_TYPE_TEXT CONFIG_TYPE_STRING, false
#define CW_SETTING_TYPE_INT CONFIG_TYPE_INT, false
#define CW_SETTING_TYPE_BOOL CONFIG_TYPE_BOOL, false
#define CW_SETTING_TYPE_FLIP CONFIG_TYPE_BOOL, true
#define CW_SETTING_TYPE_FLOAT CONFIG_TYPE_FLOAT, false
#define CW_SETTING_UNPAREN(...) __VA_ARGS__
#define CW_SETTING_ROW(field_, section, key, kind, def, min, max, menu, label, help, presets,      \
                       labels, shown, step)                                                        \
    ConfigRow{CW_SETTING_SECTION_##section,                                                        \
              key,                                                                                 \
              CW_SETTING_TYPE_##kind,                                                              \
              [](Settings& s) -> void* { return &s.field_; },                                      \
              sizeof(Settings::field_),                                                            \
              number_default(def),                                                                 \
              text_default(def),                                                                   \
              min,                                                                                 \
              max,                                                                                 \
              menu,                                                                                \
              label,                                                                               \
              help,                                                                                \
              {CW_SETTING_UNPAREN presets},                                                        \
              count({CW_SETTING_UNPAREN presets}),                                                 \
              labels,                                                                              \
              shown,                                                                               \
              step},

constexpr ConfigRow ROWS[] = {CW_SETTINGS_LIST(CW_SETTING_ROW)};

#undef CW_SETTING_ROW

int* int_of(const ConfigRow& row, Settings& s) {
    return static_cast<int*>(row.field(s));
}
float* real_of(const ConfigRow& row, Settings& s) {
    return static_cast<float*>(row.field(s));
}
char* text_of(const ConfigRow& row, Settings& s) {
    return static_cast<char*>(row.field(s));
}

} // namespace

std::span<const ConfigRow> config_rows() {
    return ROWS;
}

Settings settings_default() {
    Settings s{};
    for (const ConfigRow& row : ROWS) {
        switch (row.type) {
        case CONFIG_TYPE_STRING:
            text_copy(text_of(row, s), row.size, row.def_text);
            break;
        case CONFIG_TYPE_FLOAT:
            *real_of(row, s) = static_cast<float>(row.def);
            break;
        default:
            *int_of(row, s) = static_cast<int>(row.def);
            break;
        }
    }
    s.render_distance = 128.0f;
    return s;
}

namespace {

// The cast matters: isspace is undefined for a negative char, which bytes above 127 are where char
// is signed.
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
    // Starts at 1 because a ';' needs a blank before it to open a comment here. "red ;x" is cut at
    // index 4 and ends as "red", while "a;b" and "; a" stay whole.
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
    // Text without a leading number gives 0. Base 0 also accepts hexadecimal with 0x and octal
    // with a leading 0.
    long v = strtol(text, nullptr, base);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// atof, except that a value that is not a finite float leaves the setting alone: NaN
// or infinity would poison every computation that uses it.
bool read_real(const char* text, float* out) {
    double v = strtod(text, nullptr);
    // Checked after narrowing: 1e39 is a finite double but too large for a float. Text with no
    // number reads as 0, which is finite and is stored.
    float f = static_cast<float>(v);
    if (!std::isfinite(f)) return false;
    *out = f;
    return true;
}

// One value of a row as the reader reads it: numbers pulled into the row's range.
void read_row(const ConfigRow& row, const char* value) {
    switch (row.type) {
    case CONFIG_TYPE_STRING:
        text_copy(text_of(row, settings), row.size, readable(value, row.size - 1));
        break;
    case CONFIG_TYPE_BOOL:
        *int_of(row, settings) = (read_int(value, 10) != 0) != row.flip;
        break;
    case CONFIG_TYPE_INT:
        *int_of(row, settings) =
            std::clamp(read_int(value, 10), static_cast<int>(row.min), static_cast<int>(row.max));
        break;
    case CONFIG_TYPE_FLOAT:
        if (float v; read_real(value, &v))
            *real_of(row, settings) =
                std::clamp(v, static_cast<float>(row.min), static_cast<float>(row.max));
        break;
    }
    // The sound follows the volume whenever it is read.
    if (row.field(settings) == &settings.volume) config_seams.gain(settings.volume / 10.0f);
}

const ConfigRow* row_find(const char* section, const char* key) {
    for (const ConfigRow& row : ROWS)
        if (strcmp(row.key, key) == 0 && strcmp(row.section, section) == 0) return &row;
    return nullptr;
}

// Needs the built-in bindings registered already, as it only changes the key of an existing row;
// unknown names and fixed bindings are ignored.
void read_controls(const char* key, const char* value) {
    ConfigKeyPair* pair = config_key_find(key);
    if (!pair) return;
    // Base 0 lets the code be written as 87 or 0x57, both W.
    int code = read_int(value, 0);
    log_debug("found override for %s, from %i to %i", pair->name, pair->key, code);
    pair->key = code;
}

int config_ini_line(void*, const char* section, const char* key, const char* value) {
    return config_read_key(section, key, value);
}

// Hands inih one line at a time like fgets, but drops the rest of a line longer than
// the line buffer instead of reading it as a line of its own.
struct TextStream {
    // Not owned: the text has to outlive the parse.
    std::string_view text;
    size_t pos;
};

// Follows the fgets contract: at most num - 1 bytes, the line break included, then a terminator,
// and null once the text is used up.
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
    // The buffer filled before a line break came. With num 5, a line "abcdef" gives "abcd" and the
    // loop drops "ef" and the break, so the next call starts on the next line.
    if (n == limit && str[n - 1] != '\n') {
        while (s->pos < s->text.size() && s->text[s->pos++] != '\n') {}
    }
    str[n] = 0;
    return str;
}

// The settings screen's rows, in their places on it.
void settings_table_build() {
    config_settings.clear();
    std::vector<const ConfigRow*> shown;
    for (const ConfigRow& row : ROWS)
        if (row.menu > 0) shown.push_back(&row);
    std::stable_sort(shown.begin(), shown.end(),
                     [](const ConfigRow* a, const ConfigRow* b) { return a->menu < b->menu; });
    for (const ConfigRow* r : shown) {
        ConfigSetting row{};
        row.value = r->field(settings_tmp);
        row.type = r->type;
        row.min = static_cast<int>(r->min);
        row.max = static_cast<int>(r->max);
        text_copy(row.name, sizeof row.name, r->label);
        text_copy(row.help, sizeof row.help, r->help);
        std::copy(r->presets, r->presets + r->presets_length, row.defaults);
        row.defaults_length = r->presets_length;
        row.label_callback = r->preset_label;
        row.shown = r->shown;
        row.step = r->step;
        config_settings.add(row);
    }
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
    // Goes to the end of the list. CONFIG_ENTRIES_MAX limits only entries kept while reading, so a
    // save can still add settings to a full list.
    config_file.add(e);
}

} // namespace

// index is unused. One test serves both size rows, because 800 is a preset of the width only and
// 600 of the height only.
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

// Goes by position, not value: the first preset, 0, is the one that means off.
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
    if (strcmp(section, "controls") == 0)
        read_controls(key, value);
    else if (const ConfigRow* row = row_find(section, key))
        read_row(*row, value);
    return 1;
}

// Must run before parsing, as config_keys_init would otherwise wipe the overrides just read.
// settings is not reset, so a setting the text does not mention keeps its current value.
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

// With no readable file, the built-in bindings and an empty config_file are already in place, and
// the settings table is built all the same.
void config_reload_from(const std::string& path) {
    reload_begin();
    std::optional<std::string> text = file_try_load(path, CONFIG_FILE_MAX);
    if (text) {
        TextStream stream{*text, 0};
        ini_parse_stream(text_reader, &stream, config_ini_line, nullptr);
    } else if (file_exists(path)) {
        // A file that does not exist, as on a first start, gets no warning.
        log_warn("Could not read %s, using defaults", text_printable(path).c_str());
    }
    settings_table_build();
}

void config_reload() {
    config_reload_from(user_path(USER_DIR_CONFIG, "config.ini"));
}

// A row's value as the file writes it.
static std::string row_text(const ConfigRow& row, Settings& s) {
    char buf[64];
    switch (row.type) {
    case CONFIG_TYPE_STRING:
        return text_of(row, s);
    case CONFIG_TYPE_FLOAT:
        snprintf(buf, sizeof buf, "%0.6f", *real_of(row, s));
        // Cut to its field, a huge value would read back as another number.
        if (strlen(buf) >= sizeof(ConfigEntry::value))
            snprintf(buf, sizeof buf, "%.9g", *real_of(row, s));
        return buf;
    case CONFIG_TYPE_BOOL:
        snprintf(buf, sizeof buf, "%i", (*int_of(row, s) != 0) != row.flip);
        return buf;
    default:
        snprintf(buf, sizeof buf, "%i", *int_of(row, s));
        return buf;
    }
}

std::string config_render() {
    // The rows a file must hold first, then the bindings, then the rows kept only where
    // the player wrote them.
    for (const ConfigRow& row : ROWS)
        if (row.added) entry_update(row.key, row_text(row, settings).c_str(), row.section, true);

    char buf[64];
    for (const ConfigKeyPair& pair : config_keys) {
        if (!pair.name[0]) continue;
        snprintf(buf, sizeof buf, "%i", pair.key);
        entry_update(pair.name, buf, "controls", true);
    }

    for (const ConfigRow& row : ROWS)
        if (!row.added) entry_update(row.key, row_text(row, settings).c_str(), row.section, false);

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

// The saving hook runs before rendering, so what it changes in settings still reaches the file.
bool config_save_to(const std::string& path) {
    config_seams.saving();
    std::string bytes = config_render();
    return file_write(path, bytes);
}

void config_save() {
    config_save_to(user_path(USER_DIR_CONFIG, "config.ini"));
}
