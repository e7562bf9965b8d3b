// User settings: the live record, its defaults, "config.ini" reading and the
// byte-exact writer, and the table the settings screen edits.
//
//   settings / settings_tmp      live record / the settings screen's edit copy
//   settings_default()           the start-up defaults
//   config_reload()              registers the key bindings, reads "config.ini",
//                                builds config_settings
//   config_save()                rewrites "config.ini" from settings and config_keys
//   config_file                  every key line read, in order (kept across saves)
//   config_settings              the 19 rows the settings screen shows
#pragma once

#include "core/list.h"

#include <cstddef>
#include <string>
#include <string_view>

struct Settings {
    char name[16];
    int ambient_occlusion;
    float render_distance;
    int xres;
    int yres;
    int multisamples;
    int show_player_arms;
    int fullscreen;
    int greedy_meshing;
    int vsync;
    float mouse_sensitivity;
    int show_news;
    int show_fps;
    int volume;
    int voxlap_models;
    int force_displaylist;
    int inverty;
    int smooth_fog;
    float camera_fov;
    int hold_down_sights;
    int chat_shadow;
    int auto_record; // every connection recorded as a demo from its start
    // Section "services": HTTP "host[:port]" of the server list and of our version
    // and news service, the IPv4 address LAN discovery broadcasts to, and the project's
    // website that the new-version notice offers.
    char serverlist_host[32];
    char service_host[32];
    char lan_broadcast[32];
    char website[32];
};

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
};

// Writes at most size - 1 characters and always terminates.
using ConfigLabelCallback = void (*)(char* buffer, size_t size, int value, int index);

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

    char* text() const { return static_cast<char*>(value); }
    int* integer() const { return static_cast<int*>(value); }
    float* real() const { return static_cast<float*>(value); }
};

constexpr int CONFIG_NO_LIMIT = 2147483647;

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
