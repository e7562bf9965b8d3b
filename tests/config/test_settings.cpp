/*
 * Checks how settings text is read, applied and written back, often byte for byte. Most tests pass
 * text to config_reload_text, which fills the global config_file and applies known keys to the
 * global settings and the key bindings; they then look at those globals or at what config_render
 * returns. Rendering also brings the entries up to date with the settings and appends what the
 * file lacked. A reload leaves a setting alone when the text does not give it, so tests that need
 * a fresh start assign settings_default() first.
 */
#include "config/keys.h"
#include "config/settings.h"
#include "core/file.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

class Config : public ::testing::Test {
  protected:
    void SetUp() override {
        settings = settings_default();
        config_seams_reset();
    }
    // Takes out hooks a test installed. The one in the save test counts through a pointer to a
    // local variable, which is gone once that test returns.
    void TearDown() override { config_seams_reset(); }
    // The entries of config_file as (section, key, value).
    static std::vector<std::vector<std::string>> entries() {
        std::vector<std::vector<std::string>> out;
        for (const ConfigEntry& e : config_file) out.push_back({e.section, e.key, e.value});
        return out;
    }
};

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.starts_with(prefix);
}

// Builds an entry as the writer lays it out. "xres" is padded with 27 blanks, which puts the '='
// at index 31; a key of 31 characters gets no padding.
std::string line(const std::string& key, const std::string& value) {
    std::string l = key;
    while (l.size() < 31) l += ' ';
    return l + "= " + value + "\r\n";
}

// Listed in the order a save adds them, which matters because tests join these lines into the
// exact bytes they expect. "windowed" is the inverse of settings.fullscreen, so 1 here goes with
// fullscreen 0.
const std::vector<std::pair<const char*, const char*>> default_client = {
    {"name", "DEV_CLIENT"},
    {"xres", "800"},
    {"yres", "600"},
    {"windowed", "1"},
    {"multisamples", "0"},
    {"greedy_meshing", "0"},
    {"vsync", "0"},
    {"mouse_sensitivity", "0.002000"},
    {"show_news", "1"},
    {"vol", "10"},
    {"show_fps", "0"},
    {"voxlap_models", "0"},
    {"force_displaylist", "0"},
    {"inverty", "0"},
    {"smooth_fog", "0"},
    {"ambient_occlusion", "0"},
    {"camera_fov", "70.000000"},
    {"hold_down_sights", "0"},
    {"chat_shadow", "0"},
    {"show_player_arms", "0"},
    {"auto_record", "0"},
};

// Also in save order. A file may give a key code in hex or octal, but it is written back in
// decimal as here.
const std::vector<std::pair<const char*, const char*>> default_controls = {
    {"cube_color_down", "264"},
    {"cube_color_left", "263"},
    {"cube_color_right", "262"},
    {"cube_color_up", "265"},
    {"cube_color_sample", "69"},
    {"chat_global", "84"},
    {"chat_command", "47"},
    {"fullscreen", "300"},
    {"hide_hud", "295"},
    {"quit_game", "256"},
    {"record_demo", "297"},
    {"save_map", "298"},
    {"screenshot", "294"},
    {"change_team", "44"},
    {"volume_down", "333"},
    {"volume_up", "334"},
    {"view_map", "77"},
    {"network_stats", "301"},
    {"view_score", "258"},
    {"move_backward", "83"},
    {"crouch", "341"},
    {"move_forward", "87"},
    {"jump", "32"},
    {"move_left", "65"},
    {"move_right", "68"},
    {"sneak", "86"},
    {"sprint", "340"},
    {"change_weapon", "46"},
    {"last_tool", "81"},
    {"reload", "82"},
    {"tool_block", "50"},
    {"tool_grenade", "52"},
    {"tool_gun", "51"},
    {"tool_spade", "49"},
};

// A blank line comes before both headers, so the expected file begins with CRLF.
std::string default_file() {
    std::string out = "\r\n[client]\r\n";
    for (auto& [k, v] : default_client) out += line(k, v);
    out += "\r\n[controls]\r\n";
    for (auto& [k, v] : default_controls) out += line(k, v);
    return out;
}

} // namespace

TEST_F(Config, DefaultsOnlyFileIsExact) {
    config_reload_text("");
    std::string bytes = config_render();
    EXPECT_EQ(bytes, default_file());
    // Pin the layout independently of the helper: first lines and column 32.
    EXPECT_PRED2(starts_with, bytes,
                 "\r\n[client]\r\nname                           = DEV_CLIENT\r\n");
    size_t pos = 0;
    int lines = 0;
    // Steps from one CRLF to the next and counts them. The last one has no line behind it and
    // leaves through the break.
    while ((pos = bytes.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        lines++;
        size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) break;
        std::string l = bytes.substr(pos, end - pos);
        if (l.empty() || l[0] == '[') continue;
        EXPECT_EQ(l.find('='), 31u) << l;
    }
    // Blank line, [client], 21 client keys, blank line, [controls], 34 bindings: 59 line ends.
    EXPECT_EQ(lines, 1 + 1 + 21 + 1 + 1 + 34);
    EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
    EXPECT_EQ(bytes.find("services"), std::string::npos) << "never added on save";
}

TEST_F(Config, SaveWritesFileAndRereadsTheSame) {
    std::string path = ::testing::TempDir() + "cw_config_save.ini";
    // A missing file reads as one without entries, not as a fatal error.
    config_reload_from(path + ".missing");
    EXPECT_TRUE(config_file.empty());
    int hooked = 0;
    // The hook captures nothing, so it reaches the local count through a static pointer, set again
    // on each run.
    static int* counter;
    counter = &hooked;
    config_seams.saving = [] { (*counter)++; };
    settings.xres = 1024;
    ASSERT_TRUE(config_save_to(path));
    EXPECT_EQ(hooked, 1);
    std::string bytes = file_load(path);
    EXPECT_NE(bytes.find(line("xres", "1024")), std::string::npos);

    settings = settings_default();
    config_reload_from(path);
    EXPECT_EQ(settings.xres, 1024);
    // The 21 client keys and 34 bindings, added by the save because the first reload found no
    // file.
    EXPECT_EQ(config_file.size(), 55u);
    EXPECT_EQ(config_render(), bytes) << "a saved file reads back to the same bytes";
}

// A failed save returns false but still moves the settings into config_file, so the entry holds
// 700 although nothing reached the disk.
TEST_F(Config, UnwritableFileIsAbandonedButEntriesUpdate) {
    config_reload_text("");
    settings.yres = 700;
    EXPECT_FALSE(config_save_to("/nonexistent-dir/config.ini"));
    ASSERT_FALSE(config_file.empty());
    EXPECT_STREQ(config_file[2].key, "yres");
    EXPECT_STREQ(config_file[2].value, "700");
}

// The leading byte order mark is skipped, ':' separates like '=', and a line with no separator is
// dropped. A ';' after a blank opens an inline comment, so yres is 720 while "a;b" stays whole. An
// indented line continues the key before it, but the indented xres comes right after a header,
// with no key to continue, and is read as a key itself.
TEST_F(Config, ReaderFollowsIniRules) {
    // Longer than the 199 characters read from a line and the 31 kept of a value.
    std::string long_value(250, 'x');
    std::string text = "\xEF\xBB\xBF"
                       "top = level\n"
                       "  ; a comment\n"
                       "# another\n"
                       "[client]\n"
                       "   xres   :   1280   \n"
                       "yres = 720 ; inline comment\n"
                       "name=a;b\n"
                       "this line is malformed\n"
                       "vsync = 3\n"
                       "  144\n"
                       "[misc]\r\n"
                       "long = " +
                       long_value +
                       "\n"
                       "after = 1\r\n";
    config_reload_text(text);
    std::vector<std::vector<std::string>> want = {
        {"", "top", "level"},
        {"client", "xres", "1280"},
        {"client", "yres", "720"},
        {"client", "name", "a;b"},
        {"client", "vsync", "3"},
        {"client", "vsync", "144"},
        {"misc", "long", std::string(31, 'x')},
        {"misc", "after", "1"},
    };
    EXPECT_EQ(entries(), want);
    EXPECT_EQ(settings.xres, 1280);
    EXPECT_EQ(settings.yres, 720);
    EXPECT_STREQ(settings.name, "a;b");
    EXPECT_EQ(settings.vsync, 144) << "a continuation line is another value for the key";
}

TEST_F(Config, LongLineRestIsSkippedNotReadAsALine) {
    // 199 characters fit; what follows on the same line must not become a key.
    std::string head = "[client]\nname = ";
    // "name = " takes 7 characters, so 192 fillers make exactly 199 and "xres = 5" begins right at
    // the cut.
    std::string filler(199 - 7, 'n');
    config_reload_text(head + filler + "xres = 5\nyres = 9\n");
    EXPECT_EQ(settings.xres, 800);
    EXPECT_EQ(settings.yres, 9);
    EXPECT_EQ(config_file.size(), 2u);
}

// Volume is held to 0 to 10, "7.9" reads as 7 and "loud" as 0. For the sensitivity, "inf" and
// 1e300, which is too large for a float, leave the default 0.002 instead of going to the upper
// limit.
TEST_F(Config, ClientReadRules) {
    struct Case {
        const char* text;
        int fullscreen, volume;
        float fov, sensitivity;
    } cases[] = {
        {"windowed = 0", 1, 10, 70, 0.002f},
        {"windowed = 5", 0, 10, 70, 0.002f},
        {"vol = 15", 0, 10, 70, 0.002f},
        {"vol = -3", 0, 0, 70, 0.002f},
        {"vol = 7", 0, 7, 70, 0.002f},
        {"vol = 7.9", 0, 7, 70, 0.002f},
        {"vol = loud", 0, 0, 70, 0.002f},
        {"camera_fov = 120", 0, 10, 100, 0.002f},
        {"camera_fov = 10", 0, 10, 70, 0.002f},
        {"camera_fov = 85.5", 0, 10, 85.5f, 0.002f},
        {"camera_fov = nan", 0, 10, 70, 0.002f},
        {"mouse_sensitivity = 0.5", 0, 10, 70, 0.5f},
        {"mouse_sensitivity = inf", 0, 10, 70, 0.002f},
        {"mouse_sensitivity = 1e300", 0, 10, 70, 0.002f},
    };
    for (const Case& c : cases) {
        // Without this, values set by the case before would remain in the settings this text
        // omits.
        settings = settings_default();
        config_reload_text(std::string("[client]\n") + c.text + "\n");
        EXPECT_EQ(settings.fullscreen, c.fullscreen) << c.text;
        EXPECT_EQ(settings.volume, c.volume) << c.text;
        EXPECT_FLOAT_EQ(settings.camera_fov, c.fov) << c.text;
        EXPECT_FLOAT_EQ(settings.mouse_sensitivity, c.sensitivity) << c.text;
    }
}

// Each kind of setting, from a file a player edited by hand: read into its range, and
// written back as it was read.
TEST_F(Config, ReadingPullsEveryValueIntoItsRange) {
    // The lambdas capture nothing and read the global settings when called, after the reload.
    // Numbers go to the nearest limit, as 64 to 16 for multisamples, but a nonzero flag becomes 1,
    // so voxlap_models = -1 is saved as 1 and not 0.
    struct Case {
        const char* text;
        const char* written; // the line's value after a save
        bool (*holds)();
    } cases[] = {
        {"multisamples = 64", "16", [] { return settings.multisamples == 16; }},
        {"vsync = -1", "0", [] { return settings.vsync == 0; }},
        {"yres = -5", "0", [] { return settings.yres == 0; }},
        {"vol = 11", "10", [] { return settings.volume == 10; }},
        {"show_fps = 5", "1", [] { return settings.show_fps == 1; }},
        {"voxlap_models = -1", "1", [] { return settings.voxlap_models == 1; }},
        {"inverty = 0", "0", [] { return settings.inverty == 0; }},
        {"windowed = -1", "1", [] { return settings.fullscreen == 0; }},
        {"mouse_sensitivity = -0.5", "0.000000", [] { return settings.mouse_sensitivity == 0; }},
        {"mouse_sensitivity = 3", "1.000000", [] { return settings.mouse_sensitivity == 1; }},
        {"mouse_sensitivity = 0.0035", "0.003500",
         [] { return settings.mouse_sensitivity == 0.0035f; }},
        {"camera_fov = 69.9", "70.000000", [] { return settings.camera_fov == 70; }},
    };
    for (const Case& c : cases) {
        settings = settings_default();
        config_reload_text(std::string("[client]\n") + c.text + "\n");
        EXPECT_TRUE(c.holds()) << c.text;
        std::string key(c.text, strcspn(c.text, " "));
        EXPECT_NE(config_render().find(line(key, c.written)), std::string::npos) << c.text;
    }
}

// Every setting of the list: changed as the settings screen could, saved, and found by the
// next start; only the client's are added to a file that lacks them.
TEST_F(Config, EverySettingSurvivesASave) {
    // Walks the table itself, so a new row is tested without a change here as long as its type and
    // range suit the values chosen below.
    for (const ConfigRow& row : config_rows()) {
        SCOPED_TRACE(row.key);
        // Kept-only settings are written where the file has them.
        settings = settings_default();
        config_reload_text(std::string("[") + row.section + "]\n" + row.key + " = 1\n");
        void* field = row.field(settings);
        switch (row.type) {
        case CONFIG_TYPE_STRING:
            text_copy(static_cast<char*>(field), row.size, "changed");
            break;
        // A quarter of the way up, so a range of 0 to 1 gives 0.25. The bytes are compared after a
        // trip through decimal text, so the value has to survive that exactly.
        case CONFIG_TYPE_FLOAT:
            *static_cast<float*>(field) = float(row.min + (row.max - row.min) / 4);
            break;
        // Flips what "= 1" was read as, so the value changes whichever way the key maps to the
        // field, windowed included.
        case CONFIG_TYPE_BOOL:
            *static_cast<int*>(field) = !*static_cast<int*>(field);
            break;
        // The range has to reach three above its minimum; a value pulled back to the limit would
        // not match after rereading.
        default:
            *static_cast<int*>(field) = int(row.min) + 3;
            break;
        }
        Settings changed = settings;
        std::string bytes = config_render();
        settings = settings_default();
        config_reload_text(bytes);
        void* got = row.field(settings);
        void* want = row.field(changed);
        // Strings are compared up to the terminator, since the bytes behind it may differ.
        if (row.type == CONFIG_TYPE_STRING)
            EXPECT_STREQ(static_cast<char*>(got), static_cast<char*>(want));
        else
            EXPECT_EQ(memcmp(got, want, row.size), 0);

        // With an empty file, a key shows up if the writer adds it. The CRLF before and the blank
        // after make the search match a whole key at the start of a line.
        config_reload_text("");
        EXPECT_EQ(config_render().find("\r\n" + std::string(row.key) + " ") != std::string::npos,
                  row.added);
    }
}

// The written value comes from the setting, not from the line read, so "windowed = 5" comes back
// as 1. The yres text first becomes the smallest int and then 0, its lower limit.
TEST_F(Config, ValuesAreWrittenBackInTheirFormat) {
    config_reload_text("[client]\nwindowed = 5\nvol = 15\ncamera_fov = 120\nmultisamples = 1.5\n"
                       "xres = 99999999999\nyres = -99999999999\n");
    EXPECT_EQ(settings.multisamples, 1);
    EXPECT_EQ(settings.xres, 2147483647) << "saturated, not undefined";
    EXPECT_EQ(settings.yres, 0) << "saturated, then pulled into its range";
    std::string bytes = config_render();
    for (const char* want :
         {"windowed                       = 1\r\n", "vol                            = 10\r\n",
          "camera_fov                     = 100.000000\r\n",
          "multisamples                   = 1\r\n",
          "xres                           = 2147483647\r\n"})
        EXPECT_NE(bytes.find(want), std::string::npos) << want;
    config_reload_text("[client]\nwindowed = 0\n");
    EXPECT_NE(config_render().find(line("windowed", "0")), std::string::npos);
}

// The hook runs once for each vol line under [client], not once per reload, and gets the clamped
// volume divided by ten: 15 gives 1.0, -3 gives 0 and 7 gives 0.7. The line under [other] is no
// setting and adds no fourth call.
TEST_F(Config, VolumeReportsGain) {
    static std::vector<float> gains;
    gains.clear();
    config_seams.gain = [](float g) { gains.push_back(g); };
    config_reload_text("[client]\nvol = 15\nvol = -3\nvol = 7\n[other]\nvol = 2\n");
    ASSERT_EQ(gains.size(), 3u);
    EXPECT_FLOAT_EQ(gains[0], 1.0f);
    EXPECT_FLOAT_EQ(gains[1], 0.0f);
    EXPECT_FLOAT_EQ(gains[2], 0.7f);
    EXPECT_EQ(settings.volume, 7);
}

TEST_F(Config, TextIsCutToItsField) {
    config_reload_text("[client]\nname = ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
                       "[a_section_name_that_is_longer_than_31]\n"
                       "a_key_that_is_longer_than_thirty_one = " +
                       std::string(40, 'v') + "\n");
    EXPECT_STREQ(settings.name, "ABCDEFGHIJKLMNO");
    ASSERT_EQ(config_file.size(), 2u);
    EXPECT_STREQ(config_file[0].value, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(strlen(config_file[1].section), 31u);
    EXPECT_EQ(strlen(config_file[1].key), 31u);
    EXPECT_EQ(strlen(config_file[1].value), 31u);
    std::string bytes = config_render();
    EXPECT_NE(bytes.find(line("name", "ABCDEFGHIJKLMNO")), std::string::npos);
    // A key of exactly 31 characters: no padding before "= ".
    EXPECT_NE(bytes.find("a_key_that_is_longer_than_thirt= " + std::string(31, 'v') + "\r\n"),
              std::string::npos);
}

// Repeated sections stay separate and in place, so [extra] is written twice. Bindings are
// rewritten as decimal numbers: 0x20 becomes 32, and octal 0101 is 64 + 1 = 65. The enter line is
// kept although it has no effect.
TEST_F(Config, UnknownKeysAndSectionsAreKeptInOrder) {
    config_reload_text("[extra]\nfoo = bar\n\n[client]\nxres = 1024\nshiny = yes\n"
                       "[controls]\njump = 0x20\nenter = 65\nsprint = 0101\nnonsense = 1\n"
                       "[extra]\nbaz = 2\n");
    const ConfigKeyPair* jump = config_key_find("jump");
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->key, 32);
    EXPECT_EQ(config_key_find("sprint")->key, 65) << "octal after a leading 0";
    EXPECT_EQ(config_key_binding(WINDOW_KEY_ENTER)->key, RAW_KEY_ENTER)
        << "fixed bindings cannot be overridden";

    std::string bytes = config_render();
    std::string want = "\r\n[extra]\r\n" + line("foo", "bar") + "\r\n[client]\r\n" +
                       line("xres", "1024") + line("shiny", "yes");
    want += "\r\n[controls]\r\n" + line("jump", "32") + line("enter", "65") + line("sprint", "65") +
            line("nonsense", "1") + "\r\n[extra]\r\n" + line("baz", "2");
    // Then the client keys the file lacked, then the bindings it lacked.
    want += "\r\n[client]\r\n";
    // The file ends in [extra], so the missing client keys need a second [client] header. xres is
    // left out because the first [client] has it.
    for (auto& [k, v] : default_client)
        if (strcmp(k, "xres") != 0) want += line(k, v);
    want += "\r\n[controls]\r\n";
    for (auto& [k, v] : default_controls)
        if (strcmp(k, "jump") != 0 && strcmp(k, "sprint") != 0) want += line(k, v);
    EXPECT_EQ(bytes, want);
}

// The last line wins when read, so a save has to put the change there. Were 1200 written into the
// first xres line, the 1100 after it would win at the next start.
TEST_F(Config, KeyTwiceReadsTheLastAndSavesIntoTheLast) {
    config_reload_text("[client]\nxres = 1000\nxres = 1100\n[controls]\njump = 1\njump = 2\n");
    EXPECT_EQ(settings.xres, 1100);
    EXPECT_EQ(config_key_find("jump")->key, 2);
    settings.xres = 1200;
    config_key_find("jump")->key = 3;
    std::string bytes = config_render();
    EXPECT_PRED2(starts_with, bytes,
                 "\r\n[client]\r\n" + line("xres", "1000") + line("xres", "1200") +
                     "\r\n[controls]\r\n" + line("jump", "1") + line("jump", "3"));
    config_reload_text(bytes);
    EXPECT_EQ(settings.xres, 1200) << "the change survives a restart";
    EXPECT_EQ(config_key_find("jump")->key, 3);
}

// A key is a setting only together with its section. The name under [misc] is carried along as an
// unknown entry, so the save still finds the client's name missing and adds it.
TEST_F(Config, ClientKeyUnderAnotherSectionIsKeptAndTheSettingSavedUnderClient) {
    config_reload_text("[misc]\nname = Other\n");
    EXPECT_STREQ(settings.name, "DEV_CLIENT") << "not applied outside client";
    text_copy(settings.name, sizeof settings.name, "Changed");
    std::string bytes = config_render();
    EXPECT_PRED2(starts_with, bytes,
                 "\r\n[misc]\r\n" + line("name", "Other") + "\r\n[client]\r\n" +
                     line("name", "Changed") + line("xres", "800"));
    config_reload_text(bytes);
    EXPECT_STREQ(settings.name, "Changed");
}

// [client] is the last section here, so its missing keys follow without a second header, while the
// missing bindings need a new [controls].
TEST_F(Config, ControlsBeforeClientGetsKeysAppended) {
    config_reload_text("[controls]\njump = 32\n[client]\nname = Me\n");
    std::string bytes = config_render();
    std::string want =
        "\r\n[controls]\r\n" + line("jump", "32") + "\r\n[client]\r\n" + line("name", "Me");
    for (size_t i = 1; i < default_client.size(); i++)
        want += line(default_client[i].first, default_client[i].second);
    want += "\r\n[controls]\r\n";
    for (auto& [k, v] : default_controls)
        if (strcmp(k, "jump") != 0) want += line(k, v);
    EXPECT_EQ(bytes, want);
}

// The hosts have defaults, but a save writes them just where the file lists them. service_host is
// absent from the text, so it keeps its default and stays out of the output.
TEST_F(Config, ServicesAreReadAndKeptNeverAdded) {
    Settings d = settings_default();
    EXPECT_STREQ(d.serverlist_host, "127.0.0.1:32886");
    EXPECT_STREQ(d.service_host, "127.0.0.1:32886");
    EXPECT_STREQ(d.lan_broadcast, "255.255.255.255");

    config_reload_text("[services]\nlan_broadcast = 127.255.255.255\n"
                       "serverlist_host = 127.0.0.1:8080\n[client]\nxres = 640\n");
    EXPECT_STREQ(settings.lan_broadcast, "127.255.255.255");
    EXPECT_STREQ(settings.serverlist_host, "127.0.0.1:8080");
    EXPECT_STREQ(settings.service_host, "127.0.0.1:32886");
    std::string bytes = config_render();
    EXPECT_PRED2(starts_with, bytes,
                 "\r\n[services]\r\n" + line("lan_broadcast", "127.255.255.255") +
                     line("serverlist_host", "127.0.0.1:8080") + "\r\n[client]\r\n" +
                     line("xres", "640"));
    EXPECT_EQ(bytes.find("service_host"), std::string::npos) << "a missing host is not added";

    // The 8080 checked below is left from the reload before: this line is in the wrong section,
    // and a reload does not restore defaults.
    config_reload_text("[client]\nserverlist_host = 10.0.0.1\n");
    EXPECT_STREQ(settings.serverlist_host, "127.0.0.1:8080") << "only read from services";
}

// Files a player may have edited: saved, they read back to the settings and entries they
// gave, and saving that again writes the same bytes.
TEST_F(Config, FilesReadBackEqualAfterASave) {
    // An empty key would be written as blanks and "= x", an indented line that reads as a
    // continuation. "= ;-)" would have a blank before the ';' and read as a comment, so that value
    // follows the '=' directly. "xres" and 27 blanks fill the 31 characters of a key; without the
    // blanks it is xres again, so the save puts the setting there. The name cut to 15 is 14
    // letters and a blank, which reading would trim.
    struct Case {
        const char* why;
        // The byte order mark case opens with a newline, so the mark is not at the start of the
        // text and belongs to the key. The CRLF that begins a written file keeps it so.
        std::string text;
        std::string must_hold; // a line the save writes
    } cases[] = {
        {"an empty key is not written as blanks that continue the line before",
         "[client]\nmouse_sensitivity = 0.01\n= x\n", line("mouse_sensitivity", "0.010000")},
        {"a value starting with ';' is written where the reader sees no comment",
         "[client]\nname =;-)\n[x]\nk =;; a\n", "name                           =;-)\r\n"},
        {"a key cut before blanks is kept as the key the reader will see",
         "[client]\nxres = 1024\nxres" + std::string(27, ' ') + "x = abc\n",
         line("xres", "1024") + line("xres", "1024")},
        {"a name cut before a blank loses the blank", "[client]\nname = abcdefghijklmn  xyz\n",
         line("name", "abcdefghijklmn")},
        {"a value cut before a blank loses the blank", "[x]\nk = " + std::string(30, 'v') + " w\n",
         line("k", std::string(30, 'v'))},
        {"a key starting with a byte order mark is not written where the reader skips one",
         "\n\xEF\xBB\xBFk = v\n", "\r\n" + line("\xEF\xBB\xBFk", "v")},
        {"a real beyond its range is written as its limit", "[client]\nmouse_sensitivity = 1e38\n",
         line("mouse_sensitivity", "1.000000")},
    };
    for (const Case& c : cases) {
        settings = settings_default();
        config_reload_text(c.text);
        Settings first = settings;
        std::string bytes = config_render();
        // Taken after the render, which updates config_file; before it, an entry could still hold
        // "0.01" where the file says "0.010000".
        auto written = entries();
        // Entries with an empty key stay in config_file but are not written, so they cannot come
        // back.
        std::erase_if(written, [](const auto& e) { return e[1].empty(); });
        EXPECT_NE(bytes.find(c.must_hold), std::string::npos) << c.why << "\n" << bytes;

        settings = settings_default();
        config_reload_text(bytes);
        EXPECT_EQ(entries(), written) << c.why;
        EXPECT_STREQ(settings.name, first.name) << c.why;
        EXPECT_EQ(settings.xres, first.xres) << c.why;
        EXPECT_EQ(settings.mouse_sensitivity, first.mouse_sensitivity) << c.why;
        EXPECT_EQ(config_render(), bytes) << c.why << ": the second save is the same";
    }
}

// The rows point into settings_tmp, not settings, and the pointer checks compare addresses. Rows
// are picked by index, so inserting one shifts the numbers used here.
TEST_F(Config, SettingsTable) {
    config_reload_text("");
    ASSERT_EQ(config_settings.size(), 20u);
    const ConfigSetting& name = config_settings[0];
    EXPECT_STREQ(name.name, "Name");
    EXPECT_EQ(name.type, CONFIG_TYPE_STRING);
    EXPECT_EQ(name.text(), settings_tmp.name);
    EXPECT_EQ(name.max, 15);
    const ConfigSetting& width = config_settings[4];
    EXPECT_STREQ(width.name, "Game width");
    EXPECT_EQ(width.integer(), &settings_tmp.xres);
    EXPECT_EQ(width.defaults_length, 7);
    EXPECT_EQ(width.defaults[6], 3840);
    EXPECT_EQ(width.max, CONFIG_NO_LIMIT);
    EXPECT_EQ(config_settings[2].real(), &settings_tmp.camera_fov);
    EXPECT_STREQ(config_settings[16].help, "Show current fps and ping ingame");
    EXPECT_STREQ(config_settings[18].name, "Show news");
    EXPECT_STREQ(config_settings[19].name, "Record demos");
    EXPECT_EQ(config_settings[19].integer(), &settings_tmp.auto_record);
    EXPECT_STREQ(config_settings[1].name, "Mouse sensitivity");
    EXPECT_EQ(config_settings[1].shown, 1000) << "shown in thousandths";
    EXPECT_EQ(config_settings[3].help[0], 0);

    char buf[64];
    struct Label {
        ConfigLabelCallback fn;
        int value, index;
        const char* want;
    } labels[] = {
        {config_label_pixels, 800, 1, "default: 800px"},
        {config_label_pixels, 600, 1, "default: 600px"},
        {config_label_pixels, 854, 2, "854px"},
        {config_label_vsync, 0, 0, "disabled"},
        {config_label_vsync, 1, 1, "enabled"},
        {config_label_vsync, 144, 4, "max 144 fps"},
        {config_label_msaa, 0, 0, "No MSAA"},
        {config_label_msaa, 4, 2, "4x MSAA"},
    };
    for (const Label& l : labels) {
        l.fn(buf, sizeof buf, l.value, l.index);
        EXPECT_STREQ(buf, l.want);
    }
    // Four bytes hold three characters and the terminator, so "1920px" is cut to "192".
    config_label_pixels(buf, 4, 1920, 5);
    EXPECT_STREQ(buf, "192");
}

// The limit bounds what is kept, not what is applied. yres comes after 200000 filler lines and
// reaches settings without getting an entry, so the save finds it missing and appends it.
TEST_F(Config, HugeFileIsReadQuicklyAndKeepsAtMostTheLimit) {
    std::string text = "[client]\nxres = 1024\n[x]\n";
    for (int i = 0; i < 200000; i++) text += "a=b\n";
    text += "[client]\nyres = 999\n";
    config_reload_text(text);
    EXPECT_EQ(config_file.size(), CONFIG_ENTRIES_MAX);
    EXPECT_EQ(settings.xres, 1024);
    EXPECT_EQ(settings.yres, 999) << "lines past the limit are applied";
    EXPECT_EQ(config_settings.size(), 20u);

    // What the save appends past the limit is read by the next start.
    settings.vsync = 60;
    config_reload_text(config_render());
    EXPECT_EQ(settings.yres, 999);
    EXPECT_EQ(settings.vsync, 60);
}
