// User settings: the one list of every setting, the live record and its defaults,
// "config.ini" reading and the byte-exact writer, and the rows the settings screen edits.
//
//   settings / settings_tmp      live record / the settings screen's edit copy
//   settings_default()           the start-up defaults
//   config_reload()              registers the key bindings, reads "config.ini",
//                                builds config_settings
//   config_save()                rewrites "config.ini" from settings and config_keys
//   config_file                  every key line read, in order (kept across saves)
//   config_rows()                CW_SETTINGS_LIST as data
//   config_settings              the 20 rows the settings screen shows, in its order
#pragma once

#include "core/list.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

constexpr int CONFIG_NO_LIMIT = 2147483647;

// Every setting, described once: the record's field, where "config.ini" keeps it, what it
// holds, its default and range, and its row on the settings screen. The record, the
// defaults, reading (which pulls a value into its range), writing and the settings screen
// all come from this list, in this order (the order a fresh file is written in).
//
// X(field, section, key, kind, default, min, max,
//   menu place, label, help, presets, preset labels, shown, step)
//   section  CLIENT; SERVICES, kept where the player wrote it and never added on save
//   kind     TEXT (max: its longest length), INT, BOOL (any number but 0 reads as 1), FLIP
//            (a BOOL the file holds inverted: "windowed" is !fullscreen), FLOAT
//   menu     the row's place on the settings screen, 0 for none
//   presets  (values) for a slider that steps through them, named by the labels function
//   shown    the screen's unit: the value times this (the file keeps the value itself)
//   step     a dragged number field moving this much (in the shown unit) per pixel; 0 for a
//            slider over the range
// clang-format off
#define CW_SETTINGS_LIST(X) \
    X(name, CLIENT, "name", TEXT, "DEV_CLIENT", 0, 15, \
      1, "Name", "Ingame player name", (), nullptr, 1, 0) \
    X(xres, CLIENT, "xres", INT, 800, 0, CONFIG_NO_LIMIT, \
      5, "Game width", "Default: 800", (640, 800, 854, 1024, 1280, 1920, 3840), config_label_pixels, 1, 0) \
    X(yres, CLIENT, "yres", INT, 600, 0, CONFIG_NO_LIMIT, \
      6, "Game height", "Default: 600", (480, 600, 720, 768, 1024, 1080, 2160), config_label_pixels, 1, 0) \
    X(fullscreen, CLIENT, "windowed", FLIP, 0, 0, 1, \
      8, "Fullscreen", "", (), nullptr, 1, 0) \
    X(multisamples, CLIENT, "multisamples", INT, 0, 0, 16, \
      9, "Multisamples", "Smooth out block edges", (0, 2, 4, 8, 16), config_label_msaa, 1, 0) \
    X(greedy_meshing, CLIENT, "greedy_meshing", BOOL, 0, 0, 1, \
      13, "Greedy meshing", "Join similar mesh faces", (), nullptr, 1, 0) \
    X(vsync, CLIENT, "vsync", INT, 0, 0, CONFIG_NO_LIMIT, \
      7, "V-Sync", "Limits your game's fps", (0, 1, 60, 120, 144, 240), config_label_vsync, 1, 0) \
    X(mouse_sensitivity, CLIENT, "mouse_sensitivity", FLOAT, 0.002f, 0, 1, \
      2, "Mouse sensitivity", "Turn per pixel, in 1/1000 radian", (), nullptr, 1000, 0.05f) \
    X(show_news, CLIENT, "show_news", BOOL, 1, 0, 1, \
      19, "Show news", "Show news on server list", (), nullptr, 1, 0) \
    X(volume, CLIENT, "vol", INT, 10, 0, 10, \
      4, "Volume", "", (), nullptr, 1, 0) \
    X(show_fps, CLIENT, "show_fps", BOOL, 0, 0, 1, \
      17, "Show fps", "Show current fps and ping ingame", (), nullptr, 1, 0) \
    X(voxlap_models, CLIENT, "voxlap_models", BOOL, 0, 0, 1, \
      11, "Voxlap models", "Render models like in voxlap", (), nullptr, 1, 0) \
    X(force_displaylist, CLIENT, "force_displaylist", BOOL, 0, 0, 1, \
      14, "Force Displaylist", "Enable this on buggy drivers", (), nullptr, 1, 0) \
    X(inverty, CLIENT, "inverty", BOOL, 0, 0, 1, \
      18, "Invert y", "Invert vertical mouse movement", (), nullptr, 1, 0) \
    X(smooth_fog, CLIENT, "smooth_fog", BOOL, 0, 0, 1, \
      15, "Smooth fog", "Enable this on buggy drivers", (), nullptr, 1, 0) \
    X(ambient_occlusion, CLIENT, "ambient_occlusion", BOOL, 0, 0, 1, \
      16, "Ambient occlusion", "(won't work with greedy mesh)", (), nullptr, 1, 0) \
    X(camera_fov, CLIENT, "camera_fov", FLOAT, 70.0f, 70, 100, \
      3, "Camera FOV", "Field of View in degrees", (), nullptr, 1, 0) \
    X(hold_down_sights, CLIENT, "hold_down_sights", BOOL, 0, 0, 1, \
      12, "Hold down sights", "Only aim while pressing RMB", (), nullptr, 1, 0) \
    X(chat_shadow, CLIENT, "chat_shadow", BOOL, 0, 0, 1, \
      10, "Chat shadow", "Dark chat background", (), nullptr, 1, 0) \
    X(show_player_arms, CLIENT, "show_player_arms", BOOL, 0, 0, 1, \
      0, "", "", (), nullptr, 1, 0) \
    X(auto_record, CLIENT, "auto_record", BOOL, 0, 0, 1, \
      20, "Record demos", "Record every match into demos/", (), nullptr, 1, 0) \
    /* HTTP "host[:port]" of the server list and of our version and news service, the */ \
    /* IPv4 address LAN discovery broadcasts to, the website the new-version notice offers */ \
    X(serverlist_host, SERVICES, "serverlist_host", TEXT, "127.0.0.1:32886", 0, 31, \
      0, "", "", (), nullptr, 1, 0) \
    X(service_host, SERVICES, "service_host", TEXT, "127.0.0.1:32886", 0, 31, \
      0, "", "", (), nullptr, 1, 0) \
    X(lan_broadcast, SERVICES, "lan_broadcast", TEXT, "255.255.255.255", 0, 31, \
      0, "", "", (), nullptr, 1, 0) \
    X(website, SERVICES, "website", TEXT, "https://cubewright.example/", 0, 31, \
      0, "", "", (), nullptr, 1, 0)
// clang-format on

#define CW_SETTING_FIELD_TEXT(field, max) char field[(max) + 1];
#define CW_SETTING_FIELD_INT(field, max) int field;
#define CW_SETTING_FIELD_BOOL(field, max) int field;
#define CW_SETTING_FIELD_FLIP(field, max) int field;
#define CW_SETTING_FIELD_FLOAT(field, max) float field;
#define CW_SETTING_FIELD(field, section, key, kind, def, min, max, ...)                            \
    CW_SETTING_FIELD_##kind(field, max)

struct Settings {
    CW_SETTINGS_LIST(CW_SETTING_FIELD)
    float render_distance; // fixed, not in the file
};

#undef CW_SETTING_FIELD

extern Settings settings;
extern Settings settings_tmp;

// The record as a fresh start sees it ("DEV_CLIENT", 800 x 600, ...).
Settings settings_default();

// One key line of "config.ini" as read (each text cut to 31 characters).
struct ConfigEntry {
    char section[32];
    char key[32];
    char value[32];
};

extern List<ConfigEntry> config_file;

enum ConfigType {
    CONFIG_TYPE_STRING = 0,
    CONFIG_TYPE_INT = 1,
    CONFIG_TYPE_FLOAT = 2,
    CONFIG_TYPE_BOOL = 3,
};

// Writes at most size - 1 characters and always terminates.
using ConfigLabelCallback = void (*)(char* buffer, size_t size, int value, int index);

// One setting of the list above as the program reads it.
struct ConfigRow {
    const char* section;
    bool added; // written into a file that lacks it
    const char* key;
    ConfigType type;
    bool flip;                 // a BOOL the file holds inverted
    void* (*field)(Settings&); // the setting in a record
    size_t size;               // of the field (text: with its NUL)
    double def;                // numbers
    const char* def_text;      // text
    double min, max;           // for text: 0 and the longest length
    int menu;                  // place on the settings screen, 0 for none
    const char* label;
    const char* help;
    int presets[8];
    int presets_length;
    ConfigLabelCallback preset_label;
    float shown; // the screen shows the value times this
    float step;  // per pixel of dragging, in the shown unit; 0 for a slider
};

// Every row, in list order.
std::span<const ConfigRow> config_rows();

// One row of the settings screen; value points into settings_tmp.
struct ConfigSetting {
    void* value;
    int type;
    int min;
    int max; // for text: the longest length; 2147483647: no upper bound
    char name[32];
    char help[48];
    int defaults[8];
    int defaults_length;
    ConfigLabelCallback label_callback;
    float shown; // the value is shown times this
    float step;  // a number field's drag per pixel (shown unit); 0: a slider

    char* text() const { return static_cast<char*>(value); }
    int* integer() const { return static_cast<int*>(value); }
    float* real() const { return static_cast<float*>(value); }
};

extern List<ConfigSetting> config_settings;

void config_label_pixels(char* buffer, size_t size, int value, int index);
void config_label_vsync(char* buffer, size_t size, int value, int index);
void config_label_msaa(char* buffer, size_t size, int value, int index);

// Reads "config.ini" of the settings folder (core/paths; the working directory unless
// installed). Missing or unreadable: defaults stay.
void config_reload();
// The same from another file, or from text already in memory.
void config_reload_from(const std::string& path);
void config_reload_text(std::string_view text);

// The ini handler: records the line in config_file and applies it. Returns 1.
int config_read_key(const char* section, const char* key, const char* value);

// Rewrites "config.ini"; a file that cannot be written is silently left alone.
void config_save();
// The same into another file; false when it could not be written.
bool config_save_to(const std::string& path);
// Brings config_file up to date with settings and config_keys and returns the bytes
// config_save writes.
std::string config_render();

// What the settings call in the modules above them; defaults do nothing.
struct ConfigSeams {
    // The listener gain (0..1), whenever "vol" is read.
    void (*gain)(float gain);
    // At the start of every save (the models drop their GPU geometry).
    void (*saving)();
};
extern ConfigSeams config_seams;
void config_seams_reset();

// Largest "config.ini" read; a bigger file is ignored like a missing one.
constexpr size_t CONFIG_FILE_MAX = 1 << 20;
// Most key lines kept (a real file has about 60); the lines after them are applied but
// not kept, so a save writes the settings among them at the end.
constexpr size_t CONFIG_ENTRIES_MAX = 1024;
