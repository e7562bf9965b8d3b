// The in-game HUD on an 800 × 600 offscreen frame: what each state puts where, in which
// colour, read back as pixels and as the texts the pass drew. Images are solid squares
// of their own colours, so each one is found by its colour.
#include "../gfx/gl_fixture.h"
#include "../support/test_fonts.h"
#include "config/keys.h"
#include "config/settings.h"
#include "core/clock.h"
#include "game/camera.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/player_pose.h"
#include "game/state.h"
#include "game/tracers.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "hud/chat.h"
#include "hud/hud_draw.h"
#include "hud/hud_parts.h"
#include "hud/hud_seams.h"
#include "hud/hud_session.h"
#include "hud/ingame_hud.h"
#include "hud/messages.h"
#include "hud/render2d.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "net/protocol.h"
#include "session/connection.h"
#include "session/network.h"
#include "window/input.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The expected coordinates below are worked out for this size, for example 400 as the middle
// column and 600 - 178 as a row counted from the bottom. Changing it means working them out again.
constexpr int FW = 800, FH = 600;
// The same grey that draw() clears to, so a pixel of this colour is one the pass left untouched.
// It is not black, so that shadows and dark backings can be told from it.
constexpr uint32_t BACKGROUND = 0x202020;

// The HUD's clock. It stands still unless a test moves it, which makes ages and blinking exact. It
// is a global because the clock source is a lambda without captures.
double g_now = 100;
// The file names given to the sound seam, in the order they were played.
std::vector<std::string> g_sounds;
// The team and model matrix of each figure the 3D pass asked for, recorded instead of being drawn.
std::vector<std::pair<int, glm::mat4>> g_figures;

// Image colours (0xRRGGBB), one per texture the HUD draws.
struct Image {
    Texture* texture;
    uint32_t rgb;
};

uint32_t rgb_of(int r, int g, int b) {
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// An image's colour drawn in a colour whose channels are all 0 or 255.
uint32_t tinted(uint32_t image, uint32_t colour) {
    // Drawing multiplies image and colour channel by channel, and with channels of only 0 or 255
    // that equals a bitwise and: 0xE01010 in red gives 0xE00000. With other channel values the two
    // differ.
    return image & colour;
}

// A test sets game state directly, calls draw(), and then inspects the result in two ways: at()
// and count() read the framebuffer, while text() searches the list of texts the pass recorded.
class IngameHud : public GlFixture {
  protected:
    void SetUp() override {
        GlFixture::SetUp();
        // This needs the GL context that the base fixture has just made current.
        gpu_init(false);
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(1, &colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        // Eight bits a channel let a solid colour be read back exactly, so many checks can compare
        // with equality.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, FW, FH);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, FW, FH);
        settings = settings_default();
        settings.xres = FW, settings.yres = FH;
        // Empty text brings back the default key bindings, whatever an earlier test has loaded.
        config_reload_text("");
        // Tests set entries of window_key_down and do not release them, so held keys must be
        // cleared here or a hidden HUD would carry over into the next test.
        window_input_reset();
        fonts_ = std::make_unique<TestFonts>();
        font_init();
        // Glyphs cached by an earlier test must not be reused with this test's fonts and GL
        // objects.
        font_cache_clear();
        for (const Image& i : images()) solid(i.texture, i.rgb);
        make_palette();

        // As a connection starts: the game, the camera, the session, the download, and the
        // HUD's lines and menus.
        connection_reset();
        hud_session_start();
        // Names and colours are filled in after the connection and session starts above, so that
        // those cannot overwrite them.
        text_copy_name(game.match.team_names[0], "Blue");
        text_copy_name(game.match.team_names[1], "Green");
        // Stored as red, green, blue bytes. 44, 117, 179 is 0x2C75B3, the BLUE_TEAM of the checks,
        // and 137, 179, 44 is GREEN_TEAM.
        const uint8_t blue[3] = {44, 117, 179}, green[3] = {137, 179, 44};
        memcpy(game.match.team_colors[0], blue, 3);
        memcpy(game.match.team_colors[1], green, 3);
        // The reset comes before the seams are set below, because it would drop the recording
        // lambdas.
        hud_seams_reset();
        g_now = 100;
        g_sounds.clear();
        g_figures.clear();
        clock_set_source([] { return g_now; });
        hud_seams.sound_local = [](const char* f) { g_sounds.push_back(f); };
        hud_seams.player_figure = [](int team, const glm::mat4& m) {
            g_figures.push_back({team, m});
        };
        // The local player in first person on the first team, alive, with its gun.
        game.local = LocalPlayer{};
        // The local player sits in slot 0, which is why the tests change game.players[0] when they
        // mean the player's own state.
        game.local.slot = 0;
        game.local.health = 100;
        Player& me = game.players[0];
        me.connected = me.alive = 1;
        me.team = TEAM_FIRST;
        me.tool = TOOL_GUN;
        camera.mode = CAM_FIRST_PERSON;
        camera.pos = glm::vec3(256, 40, 256);
        active_screen = &screen_ingame;
    }
    // GL objects are deleted while the context still exists, so the base fixture's TearDown comes
    // last. The seams and the clock go back to their defaults, so no later test calls into this
    // one's lambdas.
    void TearDown() override {
        active_screen = nullptr;
        hud_seams_reset();
        clock_set_source(nullptr);
        for (const Image& i : images()) texture_destroy(i.texture);
        texture_destroy(&textures.colour_palette);
        font_cache_clear();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(1, &colour_);
        fonts_.reset();
        GlFixture::TearDown();
    }

    // The white entries take on whatever colour they are drawn in, which is how a player's mark on
    // the map shows the team's colour. The table is used for creating and destroying the textures
    // and for looking up an icon's expected colour.
    static std::vector<Image> images() {
        return {{&textures.splash, 0x3050A0},      {&textures.health, 0xE01010},
                {&textures.block, 0x8B5A2B},       {&textures.grenade, 0x2E8B57},
                {&textures.semiammo, 0xC0A000},    {&textures.smgammo, 0xA0C000},
                {&textures.shotgunammo, 0xC06000}, {&textures.semi, 0x102030},
                {&textures.smg, 0x203010},         {&textures.shotgun, 0x301020},
                {&textures.white, 0xFFFFFF},       {&textures.target, 0x00FF80},
                {&textures.indicator, 0xFF00FF},   {&textures.player, 0xFFFFFF},
                {&textures.medical, 0xFFFFFF},     {&textures.intel, 0xFFFFFF},
                {&textures.command, 0xFFFFFF},     {&textures.tracer, 0xFFFF00},
                {&textures.minimap, 0x406040}};
    }

    static void text_copy_name(char* out, const char* name) { strcpy(out, name); }

    // Since all texels are alike, neither scaling nor filtering changes the colour, and any pixel
    // inside the drawn image identifies it.
    static void solid(Texture* t, uint32_t rgb) {
        std::vector<uint8_t> p(8 * 8 * 4);
        for (size_t i = 0; i < p.size(); i += 4) {
            p[i] = uint8_t(rgb >> 16), p[i + 1] = uint8_t(rgb >> 8), p[i + 2] = uint8_t(rgb);
            p[i + 3] = 255;
        }
        texture_create(t, 8, 8, p.data());
    }

    // The 8 × 8 palette as the game builds it: 6 × 6 squares in 8 × 8 cells.
    static void make_palette() {
        // Zeroes leave the two-pixel gaps between the squares fully transparent, so what lies
        // behind the palette shows there.
        std::vector<uint8_t> p(64 * 64 * 4, 0);
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                // The game form has red in the lowest byte. With alpha put in the top byte, byte k
                // of the value is channel k of the texel, which the innermost loop relies on.
                uint32_t colour = palette_colour(c, r) | 0xFF000000u;
                for (int y = 0; y < 6; y++)
                    for (int x = 0; x < 6; x++)
                        for (int k = 0; k < 4; k++)
                            p[((8 * r + y) * 64 + 8 * c + x) * 4 + k] = uint8_t(colour >> (8 * k));
            }
        texture_create(&textures.colour_palette, 64, 64, p.data());
    }

    // Clears and redraws the whole frame, so pixels and texts belong to this pass alone. Changed
    // state has no effect on at() or text() until this is called again.
    void draw() {
        glClearColor(0x20 / 255.f, 0x20 / 255.f, 0x20 / 255.f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        screen_render_2d(&screen_ingame, FW, FH);
    }

    // Pixel (x, y) from the top-left, as a screenshot reads it.
    uint32_t at(int x, int y) {
        uint8_t p[4] = {0};
        // GL counts rows from the bottom, so row y from the top is FH - 1 - y: the top row 0 is
        // read as 599.
        glReadPixels(x, FH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return rgb_of(p[0], p[1], p[2]);
    }

    // Pixels of a box (top-left x, y, size) that pass the test.
    int count(float x, float y, float w, float h, const std::function<bool(uint32_t)>& test) {
        // The box is widened to whole pixels and then cut to the frame. A box from 10.4 to 20.2
        // covers the columns 10 to 20.
        int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        int x1 = int(std::ceil(x + w)), y1 = int(std::ceil(y + h));
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, FW), y1 = std::min(y1, FH);
        // A box entirely outside the frame holds no pixels, and leaving here keeps a negative size
        // from reaching the buffer and the read.
        if (x1 <= x0 || y1 <= y0) return 0;
        std::vector<uint8_t> p(size_t(x1 - x0) * (y1 - y0) * 4);
        // The bottom edge y1 becomes GL's first row. The rows arrive upside down, which makes no
        // difference to a count.
        glReadPixels(x0, FH - y1, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        int n = 0;
        for (size_t i = 0; i < p.size(); i += 4) n += test(rgb_of(p[i], p[i + 1], p[i + 2]));
        return n;
    }

    // The drawn text, or a failure.
    const HudText* text(const std::string& s) {
        for (const HudText& t : hud_texts())
            if (t.text == s) return &t;
        return nullptr;
    }

    // Glyph pixels of the text in its own colour.
    int ink(const HudText& t) {
        // The tolerance of 40 accepts slightly blended glyph pixels, while the mostly transparent
        // edges fall out. Callers therefore ask for a minimum of ink and not an exact number.
        return count(t.x, t.y, t.w, t.h, [&](uint32_t c) { return near(c, t.colour, 40); });
    }

    // Compares each channel on its own, so a large error in one is not hidden by the others. The
    // default of 3 absorbs rounding from blending.
    static bool near(uint32_t a, uint32_t b, int tolerance = 3) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int(a >> s & 255) - int(b >> s & 255)) > tolerance) return false;
        return true;
    }

    GLuint fbo_ = 0, colour_ = 0;
    std::unique_ptr<TestFonts> fonts_;
};

// The comparisons are strict, so boxes that merely touch do not overlap: one from 0 to 10 and one
// starting at 10 are clear of each other.
bool overlaps(const HudText& a, const HudText& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// These are 0xRRGGBB, as recorded texts and at() give them. The chat, kill feed and message calls
// take the game form with red in the lowest byte, so 0x0000FF passed there is checked against RED
// here.
constexpr uint32_t RED = 0xFF0000, WHITE = 0xFFFFFF, YELLOW = 0xFFFF00;
constexpr uint32_t BLUE_TEAM = 0x2C75B3, GREEN_TEAM = 0x89B32C;

} // namespace

TEST_F(IngameHud, TheLoadingBarFollowsTheDownloadAndStaysInItsBox) {
    struct Case {
        size_t received;
        uint32_t total;
        // Limited to the range 0 to 1: 600KB of 200KB is a full bar although the text keeps the
        // true figures, and a total of 0 gives an empty bar and no division by zero. The text
        // rounds down, so 5000 bytes read as 4KB.
        float filled; // share of the bar
        const char* text;
    } cases[] = {
        {0, 200 * 1024, 0, "Loading Map 0KB/200KB"},
        {100 * 1024, 200 * 1024, 0.5f, "Loading Map 100KB/200KB"},
        {200 * 1024, 200 * 1024, 1, "Loading Map 200KB/200KB"},
        // A server that announced too little, or nothing.
        {600 * 1024, 200 * 1024, 1, "Loading Map 600KB/200KB"},
        {5000, 0, 0, "Loading Map 4KB/0KB"},
    };
    connection.transfer.loading = true;
    // The loading screen ignores hide_hud.
    window_key_down[WINDOW_KEY_HIDEHUD] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        connection.transfer.size = c.received;
        connection.transfer.total = c.total;
        draw();
        const HudText* t = text(c.text);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->colour, 0x454545u);
        EXPECT_NEAR(t->x + t->w / 2, 400, 1);
        // The bar from x 180 to 620 in rows 450 .. 470: yellow, then the grey rest.
        int split = 180 + int(std::lround(c.filled * 440));
        for (int x = 182; x < 618; x += 4) {
            // Pixels next to the edge may be a blend of both colours, so they are not judged.
            if (std::abs(x - split) < 3) continue;
            uint32_t want = x < split ? rgb_of(255, 255, 50) : rgb_of(68, 68, 68);
            ASSERT_TRUE(near(at(x, 460), want)) << x << ": " << std::hex << at(x, 460);
        }
        EXPECT_EQ(at(177, 460), BACKGROUND) << "nothing beyond the bar";
        EXPECT_EQ(at(623, 460), BACKGROUND);
    }
    // A received amount that is not a number and a negative total both count as no progress.
    EXPECT_FLOAT_EQ(hud_loading_progress(NAN, 10), 0);
    EXPECT_FLOAT_EQ(hud_loading_progress(5, -1), 0);
}

TEST_F(IngameHud, TheMenusNameTheirChoicesUnderTheirModelsOnABacking) {
    // In play (first person), over the world: the keys in red, the guns by name in white,
    // each line centred under its model's box on a half-dark backing.
    struct Case {
        int menu;
        const char* text;
        uint32_t colour;
        int choice; // the box it stands under
    } cases[] = {
        {SELECTION_TEAM, "Press 1 to join Blue", RED, 0},
        {SELECTION_TEAM, "Press 2 to join Green", RED, 1},
        {SELECTION_TEAM, "Press 3 to spectate", RED, 2},
        {SELECTION_WEAPON, "Rifle", WHITE, 0},
        {SELECTION_WEAPON, "SMG", WHITE, 1},
        {SELECTION_WEAPON, "Shotgun", WHITE, 2},
        {SELECTION_WEAPON, "Press 3 to select", RED, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        hud_selection.menu = c.menu;
        draw();
        // The layout is asked for anew in each case because it depends on the open menu. The text
        // is checked against its box and not against fixed coordinates.
        MenuLayout l = hud_menu_layout(FW, FH);
        const HudText* t = text(c.text);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->colour, c.colour);
        const MenuRect& box = l.labels[c.choice];
        EXPECT_NEAR(t->x + t->w / 2, box.x + box.w / 2, 1);
        EXPECT_GE(t->y, box.y);
        EXPECT_LE(t->y + t->h, box.bottom());
        EXPECT_GT(ink(*t), 40);
        // The backing just left of the text: the background darkened.
        EXPECT_TRUE(near(at(int(t->x) - 3, int(t->y + t->h / 2)), 0x0E0E0E))
            << std::hex << at(int(t->x) - 3, int(t->y + t->h / 2));
    }
    // A menu in play covers the counters, the crosshair and the chat lines.
    EXPECT_FALSE(screen_ingame.first_person);
    EXPECT_EQ(text("100"), nullptr);
    // This point shows the crosshair's image when one is drawn, as the scope test checks, so the
    // background here means there is none.
    EXPECT_EQ(at(400, 292), BACKGROUND) << "no crosshair";
    hud_selection.menu = SELECTION_NONE;
    draw();
    EXPECT_TRUE(screen_ingame.first_person);
    EXPECT_EQ(text("Press 1 to select"), nullptr);
    EXPECT_NE(text("100"), nullptr);
}

TEST_F(IngameHud, HealthAndTheHeldToolsCounterWithTheirImages) {
    // The rows stand on both sides of the limits: 31 health is white and 30 is red, and an empty
    // magazine turns the counter red even with 48 in reserve. The spade shows the block count just
    // as the block does.
    struct Case {
        int tool, weapon;
        int health, magazine, reserve;
        const char* health_text;
        uint32_t health_colour;
        const char* counter;
        uint32_t counter_colour;
        Texture* icon;
        // 64 pixels is the width of the palette, which fills the corner from 736 to 800 while a
        // block is held. The counter then ends at 692 instead of 756.
        float offset; // the counter moves left while the block is held
    } cases[] = {
        {TOOL_GUN, WEAPON_RIFLE, 100, 10, 50, "100", WHITE, "10-50", YELLOW, &textures.semiammo, 0},
        {TOOL_GUN, WEAPON_SMG, 31, 30, 120, "31", WHITE, "30-120", YELLOW, &textures.smgammo, 0},
        {TOOL_GUN, WEAPON_SHOTGUN, 30, 0, 48, "30", RED, "0-48", RED, &textures.shotgunammo, 0},
        {TOOL_GRENADE, WEAPON_RIFLE, 100, 10, 50, "100", WHITE, "2", YELLOW, &textures.grenade, 0},
        {TOOL_BLOCK, WEAPON_RIFLE, 100, 10, 50, "100", WHITE, "44", YELLOW, &textures.block, 64},
        {TOOL_SPADE, WEAPON_RIFLE, 100, 10, 50, "100", WHITE, "44", YELLOW, &textures.block, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        Player& me = game.players[0];
        me.tool = uint8_t(c.tool);
        me.weapon = uint8_t(c.weapon);
        game.local.health = uint8_t(c.health);
        game.local.ammo = c.magazine;
        game.local.ammo_reserve = c.reserve;
        game.local.grenades = 2;
        game.local.blocks = 44;
        draw();
        const HudText* h = text(c.health_text);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->colour, c.health_colour);
        EXPECT_NEAR(h->x + h->w, 400, 1) << "right-aligned to the middle";
        EXPECT_GT(ink(*h), 60);
        // The images take their texts' colour.
        EXPECT_EQ(at(416, 572), tinted(0xE01010, c.health_colour)) << "the health image beside it";
        const HudText* n = text(c.counter);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->colour, c.counter_colour);
        EXPECT_NEAR(n->x + n->w, 756 - c.offset, 1);
        EXPECT_GT(ink(*n), 40);
        uint32_t icon = 0;
        // Finds the solid colour the fixture gave this icon, so the pixel check tells which image
        // was drawn and not just that there was one.
        for (const Image& i : images())
            if (i.texture == c.icon) icon = i.rgb;
        EXPECT_EQ(at(int(772 - c.offset), 572), tinted(icon, c.counter_colour));
    }
    // A spectator has neither.
    game.players[0].team = TEAM_SPECTATOR;
    draw();
    EXPECT_EQ(text("100"), nullptr);
}

TEST_F(IngameHud, ThePaletteBlinksRoundTheChosenColour) {
    Player& me = game.players[0];
    me.tool = TOOL_BLOCK;
    game.local.blocks = 50;
    struct Case {
        uint32_t colour; // game form
        // The frame changes four times a second: 100.25 * 4 is 401, odd and white, while 100.5 * 4
        // is 402, even and black. Both values are exact in binary, so rounding cannot tip the
        // floor.
        float now;
        uint32_t frame; // pixel just outside the cell's square
    } cases[] = {
        {palette_colour(3, 2), 100.25f, WHITE}, // floor(now * 4) odd
        {palette_colour(3, 2), 100.5f, 0x000000},
        {0x7F7F7F, 100.25f, BACKGROUND}, // not in the palette: no frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        // Splits the game form into the player's red, green and blue bytes, lowest first. The
        // frame is found by comparing this colour with the palette's.
        for (int i = 0; i < 3; i++) me.color[i] = uint8_t(c.colour >> (8 * i));
        g_now = c.now;
        draw();
        // Cell (3, 2) starts at (736 + 24, 536 + 16); its frame one pixel up and left.
        EXPECT_EQ(at(759, 551), c.frame) << std::hex << at(759, 551);
        uint32_t p = palette_colour(3, 2);
        // Two pixels inside the square, clear of the frame, where the palette shows its colour
        // whether or not it is chosen.
        EXPECT_EQ(at(762, 554), rgb_of(p & 255, p >> 8 & 255, p >> 16 & 255)) << "the palette";
    }
}

TEST_F(IngameHud, ChatLinesWithAndWithoutShadowAndTheKillFeed) {
    g_now = 50;
    // Pushed at 50 and drawn at 100, this line has long expired, while the lines pushed at 95 are
    // five seconds old and still show.
    chat_push(0x0000FF, "old line"); // red
    g_now = 95;
    chat_push(0xFFFFFF, "Bob (Green): hello");
    chat_push(0xB3752C, "Ann (Blue): push"); // the first team's colour
    killfeed_add(0x0000FF, "Ann killed Bob (SMG)");
    g_now = 100;
    for (int shadow : {0, 1}) {
        SCOPED_TRACE(shadow);
        // The setting only governs the box behind the chat. The shadow of the letters is expected
        // in both rounds.
        settings.chat_shadow = shadow;
        draw();
        const HudText* newest = text("Ann (Blue): push");
        const HudText* older = text("Bob (Green): hello");
        ASSERT_NE(newest, nullptr);
        ASSERT_NE(older, nullptr);
        EXPECT_EQ(text("old line"), nullptr) << "ten seconds old: gone";
        EXPECT_EQ(newest->colour, BLUE_TEAM);
        EXPECT_EQ(older->colour, WHITE);
        // Newest on top, above the counters at the bottom, as high as the HUD's small text.
        EXPECT_NEAR(newest->y, 600 - 178, 1);
        EXPECT_NEAR(older->y, 600 - 158, 1);
        EXPECT_NEAR(newest->x, 11, 1);
        EXPECT_GE(newest->h, 18);
        EXPECT_LE(older->y + older->h, 600 - 53) << "clear of the health figure";
        EXPECT_GT(ink(*newest), 20);
        const HudText* kill = text("Ann killed Bob (SMG)");
        ASSERT_NE(kill, nullptr);
        EXPECT_EQ(kill->colour, RED);
        EXPECT_NEAR(kill->y, 8, 1);
        EXPECT_GE(kill->h, 18);
        // Every line has its shadow: dark pixels beside the glyphs, as the background is
        // not.
        auto shade = [](uint32_t c) {
            // The limit of 10 lies below both the background's 32 and the 16 it is darkened to
            // behind the chat, so only the letters' own shadow is counted.
            return (c >> 16 & 255) < 10 && (c >> 8 & 255) < 10 && (c & 255) < 10;
        };
        // Two extra pixels in each direction take in the shadow where it sticks out beyond the
        // text's box.
        EXPECT_GT(count(newest->x, newest->y, newest->w + 2, newest->h + 2, shade), 20);
        EXPECT_GT(count(kill->x, kill->y, kill->w + 2, kill->h + 2, shade), 20);
        // The box behind the chat: from above the newest line down past the older.
        uint32_t under = at(6, int(newest->y + 2));
        // Column 6 is left of the text, which starts at 11, so no glyph can disturb the reading.
        // The box halves the background from 0x20 to 0x10.
        EXPECT_EQ(under, shadow ? 0x101010u : BACKGROUND) << std::hex << under;
        EXPECT_EQ(at(6, int(newest->y) - 10), BACKGROUND) << "outside the shadow";
    }
}

TEST_F(IngameHud, TheChatInputIsDrawnWithItsCursorFromACopyOfTheLine) {
    chat_mode = CHAT_TEAM;
    // The longest line that fits leaves no room for the cursor in its own buffer. Drawing must add
    // the underscore to a copy, or it would write past the end or change what the player typed.
    memset(chat_lines[0].text, 'x', CHAT_LINE_SIZE - 1);
    chat_lines[0].text[CHAT_LINE_SIZE - 1] = 0;
    draw();
    EXPECT_EQ(strlen(chat_lines[0].text), size_t(CHAT_LINE_SIZE - 1)) << "the line is unchanged";
    ASSERT_NE(text("Team:"), nullptr);
    EXPECT_NE(text(std::string(CHAT_LINE_SIZE - 1, 'x') + "_"), nullptr);
    chat_mode = CHAT_GLOBAL;
    strcpy(chat_lines[0].text, "/he");
    draw();
    EXPECT_NE(text("Global:"), nullptr);
    const HudText* input = text("/he_");
    ASSERT_NE(input, nullptr);
    // One row of 20 pixels above the newest chat line, which starts at 600 - 178.
    EXPECT_NEAR(input->y, 600 - 198, 1);
    // The mode is a global, so it is closed again for the tests that follow.
    chat_mode = CHAT_CLOSED;
}

TEST_F(IngameHud, TheCentredMessageShowsForItsDuration) {
    g_now = 10;
    center_message_show("Team Wins!", 0x0000FF, 5);
    // Shown at 10 for 5 seconds, the message is still there at 14.9 and gone at exactly 15: the
    // end does not belong to the duration.
    for (float now : {10.0f, 14.9f, 15.0f, 20.0f}) {
        SCOPED_TRACE(now);
        g_now = now;
        draw();
        const HudText* t = text("Team Wins!");
        if (now >= 15) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->colour, RED);
        EXPECT_NEAR(t->x + t->w / 2, 400, 1);
        EXPECT_NEAR(t->y, 300, 1);
        EXPECT_GT(ink(*t), 200);
    }
    center_message_show("RELOAD", 0x0000FF, 5);
    // The clock has not moved since the message was shown, so only the clearing can have removed
    // it.
    center_message_clear();
    draw();
    EXPECT_EQ(text("RELOAD"), nullptr);
}

TEST_F(IngameHud, TheScoreboardListsBothTeamsByScore) {
    // In this mode the heading reads captures, then the limit, hence "2-5" and "4-5".
    game.match.game_mode = MODE_CTF;
    game.match.team_scores[0] = 2;
    game.match.team_scores[1] = 4;
    game.match.capture_limit = 5;
    // Cid has more kills than Bob but is dead and has the higher slot, so his place above Bob can
    // only come from the score. Sam's 99 kills would be easy to spot if a spectator's score were
    // drawn.
    struct Slot {
        int id, team, kills;
        bool alive;
        const char* name;
    } slots[] = {{0, 0, 3, true, "Me"},
                 {1, 1, 7, true, "Bob"},
                 {2, 1, 9, false, "Cid"},
                 {3, -1, 99, true, "Sam"}};
    for (const Slot& s : slots) {
        Player& p = game.players[s.id];
        p.connected = 1;
        p.alive = s.alive;
        p.team = int8_t(s.team);
        p.kills = s.kills;
        strcpy(p.name, s.name);
    }
    // Bob carries the first team's intel.
    game.match.intel_flags = 1;
    game.match.intel[0].carrier = 1;
    window_key_down[WINDOW_KEY_TAB] = 1;
    draw();
    const HudText* first = text("2-5");
    const HudText* second = text("4-5");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->colour, BLUE_TEAM);
    EXPECT_EQ(second->colour, GREEN_TEAM);
    EXPECT_NEAR(first->x + first->w / 2, 200, 1);
    EXPECT_NEAR(second->x + second->w / 2, 600, 1);
    EXPECT_GT(ink(*first), 100);

    struct Row {
        const char* name;
        // A right of 0 means that the horizontal place is not checked. Rows are 18 pixels apart,
        // so the second of a team stands at 600 - 409. The player's own name is yellow and the
        // dead are grey.
        float right, top;
        uint32_t colour;
    } rows[] = {
        {"Me", 200, 600 - 427, YELLOW}, {"Cid", 600, 600 - 427, 0x999999},
        {"Bob", 600, 600 - 409, WHITE}, {"Sam", 400, 600 - 427, WHITE},
        {"#2", 0, 600 - 427, 0x999999}, {"9", 0, 600 - 427, 0x999999},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const HudText* t = text(r.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->colour, r.colour);
        EXPECT_NEAR(t->y, r.top, 1);
        if (r.right > 0) {
            EXPECT_NEAR(t->x + t->w, r.right, 1) << "names right-aligned to their column";
        }
    }
    EXPECT_EQ(text("99"), nullptr) << "spectators have no score";
    // The carried intel beside its carrier's name.
    const HudText* bob = text("Bob");
    // A point 18 pixels left of the name and 9 below its top, where the intel's image is drawn.
    EXPECT_EQ(at(int(bob->x - 27 + 9), int(bob->y + 9)), WHITE);

    // Territory control: owned territories of the count.
    game.match.game_mode = MODE_TC;
    game.match.territory_count = 16;
    // With every territory given to team 0, the headings must be "16-16" for the first team and
    // "0-16" for the second.
    for (TerritoryPlace& t : game.match.territories) t.team = 0;
    draw();
    EXPECT_NE(text("16-16"), nullptr);
    EXPECT_NE(text("0-16"), nullptr);
}

TEST_F(IngameHud, TheBigMapMarksTeamMatesAndTheCameraWhereTheyAre) {
    window_key_down[WINDOW_KEY_MAP] = 1;
    Player& mate = game.players[1];
    mate.connected = mate.alive = 1;
    mate.team = TEAM_FIRST;
    mate.pos = glm::vec3(100, 30, 200);
    mate.orientation = glm::vec3(1, 0, 0);
    Player& enemy = game.players[2];
    // The enemy is a copy of the mate except for team and place, so nothing but the team can be
    // the reason it is not drawn.
    enemy = mate;
    enemy.team = TEAM_SECOND;
    enemy.pos = glm::vec3(400, 30, 100);
    camera.pos = glm::vec3(300, 40, 350);
    // A shot in flight, through the program's own seam.
    hud_seams.tracers = tracers_each_on_map;
    tracers_reset();
    Tracer shot;
    shot.pos = glm::vec3(250, 30, 60);
    shot.dir = glm::vec3(0, 0, 1);
    tracers().add(shot);
    draw();
    // The frame is already drawn and its pixels stay readable, so the shot can go before the
    // checks and does not linger for other tests.
    tracers_reset();
    // The map's corner (143.5, 43.5): a position (x, z) is x and z pixels from it.
    auto place = [](float x, float z) {
        // The map is 512 pixels square and centred: (800 - 512) / 2 = 144 and (600 - 512) / 2 =
        // 44, less half a pixel. The mate at (100, 200) is thus looked for at pixel (243, 243).
        return std::pair<int, int>(int(143.5f + x), int(43.5f + z));
    };
    auto [mx, my] = place(100, 200);
    EXPECT_EQ(at(mx, my), BLUE_TEAM) << std::hex << at(mx, my);
    auto [ex, ey] = place(400, 100);
    EXPECT_EQ(at(ex, ey), 0x406040u) << "enemies are not shown";
    auto [tx, ty] = place(250, 60);
    EXPECT_EQ(at(tx, ty), 0xFFFF00u) << "the tracer where it flies";
    auto [cx, cy] = place(300, 350);
    EXPECT_EQ(at(cx, cy), 0x00FFFFu) << "the camera in cyan";
    EXPECT_EQ(at(450, 450), 0x406040u) << "the map's overview";
    EXPECT_EQ(at(140, 300), BACKGROUND);
    const HudText* a = text("A");
    ASSERT_NE(a, nullptr);
    // The letter stands over the middle of the first grid column: 512 pixels in 8 columns are 64
    // each, and half of that is 32.
    EXPECT_NEAR(a->x + a->w / 2, 143.5f + 32, 1);
    // Watching as a spectator in free flight, everyone on a team is shown.
    game.players[0].team = TEAM_SPECTATOR;
    camera.mode = CAM_FREE_FLY;
    draw();
    // The same pixel that showed the bare map before, now in the enemy's team colour.
    EXPECT_EQ(at(ex, ey), GREEN_TEAM);
}

TEST_F(IngameHud, TheNetworkGraphWithoutTrafficDrawsNoBars) {
    window_key_down[WINDOW_KEY_NETWORKSTATS] = 1;
    draw();
    auto bar = [](uint32_t c) { return c == 0x0000FFu || c == 0x00FF00u; };
    // The box is the inside of the graph. With no traffic the highest sum is 0, which must not
    // lead to bars of undefined height.
    EXPECT_EQ(count(8, 220, 160, 160, bar), 0);
    EXPECT_EQ(at(7, 300), 0x000000u) << "the frame";
    EXPECT_EQ(at(100, 300), BACKGROUND) << "inside it";
    ASSERT_NE(text("out: 0 b/s"), nullptr);
    // With the last second's traffic: one full bar, blue under green, at the right.
    connection.session.stats[1] = {100, 300, 50};
    draw();
    EXPECT_EQ(at(162, 300), 0x00FF00u);
    EXPECT_EQ(at(162, 225), 0x0000FFu);
    EXPECT_NE(text("in: 300 b/s"), nullptr);
}

TEST_F(IngameHud, HidingTheHudHidesAllOfItEvenTheFrameCounter) {
    settings.show_fps = 1;
    hud_seams.fps = [] { return 57; };
    // The first pass proves that the counter and the ping are drawn at all, without which the
    // empty frame below would show nothing.
    draw();
    EXPECT_NE(text("57"), nullptr);
    EXPECT_NE(text("0ms"), nullptr);
    window_key_down[WINDOW_KEY_HIDEHUD] = 1;
    draw();
    EXPECT_TRUE(hud_texts().empty());
    // Looking at every pixel also catches images and boxes, which do not appear in the list of
    // texts.
    EXPECT_EQ(count(0, 0, FW, FH, [](uint32_t c) { return c != BACKGROUND; }), 0);
}

TEST_F(IngameHud, TheScopeShowsWhileAimingAndAnImageThatFailedLeavesTheCrosshair) {
    Player& me = game.players[0];
    me.weapon = WEAPON_SMG;
    draw();
    EXPECT_EQ(at(400, 292), 0x00FF80u) << "the crosshair in the middle";
    me.buttons = PLAYER_BUTTON_SECONDARY;
    draw();
    // The scope image is as high as the window; its edge columns fill the sides.
    EXPECT_EQ(at(400, 300), 0x203010u);
    // The square image is 600 pixels wide here and covers 100 to 700, so columns 5 and 795 lie in
    // the side strips.
    EXPECT_EQ(at(5, 300), 0x203010u);
    EXPECT_EQ(at(795, 300), 0x203010u);
    me.input_keys = PLAYER_KEY_SPRINT;
    draw();
    EXPECT_EQ(at(400, 292), 0x00FF80u) << "no scope while sprinting";
    me.input_keys = 0;
    // A destroyed texture stands for an image that could not be loaded. The player is still
    // aiming, yet the crosshair must come back and the sides must stay clear.
    texture_destroy(&textures.smg);
    draw();
    EXPECT_EQ(at(400, 292), 0x00FF80u);
    EXPECT_EQ(at(5, 300), BACKGROUND);
}

TEST_F(IngameHud, TheRespawnCountdownBeepsOncePerSecondFromThree) {
    // The camera follows the player's own slot, which is the view after the local player's death.
    camera.mode = CAM_THIRD_PERSON;
    camera.follow_id = 0;
    game.players[0].alive = 0;
    game.local.death_time = 100;
    game.local.respawn_time = 5;
    std::vector<std::string> shown;
    // Quarter seconds are exact in a float, so the loop reaches 106 and draws 25 frames, one
    // second past the respawn time.
    for (float now = 100; now <= 106; now += 0.25f) {
        g_now = now;
        draw();
        // A text is noted only when it differs from the last one noted, so four frames of the same
        // second leave one entry.
        for (const HudText& t : hud_texts())
            if (t.text.rfind("INSERT COIN:", 0) == 0 && (shown.empty() || shown.back() != t.text))
                shown.push_back(t.text);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"INSERT COIN:5", "INSERT COIN:4", "INSERT COIN:3",
                                               "INSERT COIN:2", "INSERT COIN:1", "INSERT COIN:0"}));
    // Four sounds over 25 frames: further frames within the same second must not play the sound
    // again.
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"wav/beep2.wav", "wav/beep2.wav", "wav/beep1.wav",
                                                  "wav/beep2.wav"}));
    EXPECT_NE(text("Click to switch players"), nullptr);
}

TEST_F(IngameHud, TheOverviewShowsThePlayersOwnKeysAndTheTeamMenuItsPlayersTurnedInwards) {
    camera.mode = CAM_OVERVIEW;
    hud_selection.menu = SELECTION_TEAM;
    // Reload on F, the tools on 5 to 8.
    config_reload_text("[controls]\r\nreload = 70\r\ntool_spade = 53\r\ntool_block = 54\r\n"
                       "tool_gun = 55\r\ntool_grenade = 56\r\n");
    draw();
    EXPECT_NE(text("CONTROLS"), nullptr);
    const HudText* action = text("Reload");
    const HudText* movement = text("Movement");
    ASSERT_NE(action, nullptr);
    ASSERT_NE(movement, nullptr);
    EXPECT_NEAR(action->x + action->w, movement->x + movement->w, 1) << "actions right-aligned";
    struct Row {
        const char* action;
        const char* keys;
    } rows[] = {{"Reload", "F"},
                {"Weapons", "5 6 7 8/Wheel"},
                {"Movement", "W S A D"},
                {"Color Select", "Arrow Keys"},
                {"Quit", "Escape"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.action);
        const HudText* a = text(r.action);
        const HudText* k = text(r.keys);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(k, nullptr);
        EXPECT_NEAR(k->y, a->y, 1) << "on the action's row";
        EXPECT_GT(k->x, a->x + a->w);
    }
    EXPECT_EQ(text("R"), nullptr) << "not the default any more";
    MenuLayout l = hud_menu_layout(FW, FH);
    EXPECT_EQ(at(int(l.logo.x + l.logo.w / 2), int(l.logo.y + 4)), 0x3050A0u) << "the logo";
    EXPECT_EQ(text("100"), nullptr) << "no health while looking over the map";
    // The default bindings return before the figures are checked, so the custom keys do not
    // outlast this test.
    config_reload_text("");
    hud_ingame_render_3d();
    // An assertion and not an expectation, because the loop below indexes both entries.
    ASSERT_EQ(g_figures.size(), 2u);
    // Each figure faces +x in its own frame: turned by -67.5 and -112.5 degrees, both face
    // the camera, towards the middle, on either side of it.
    for (int i = 0; i < 2; i++) {
        const glm::mat4& m = g_figures[i].second;
        // The fourth component of 0 makes this a direction, so the matrix turns it without moving
        // it. The figure's place is read separately from the matrix's last column.
        glm::vec4 facing = m * glm::vec4(1, 0, 0, 0);
        EXPECT_EQ(g_figures[i].first, i);
        EXPECT_NEAR(facing.x, i == 0 ? 0.3827f : -0.3827f, 1e-3);
        EXPECT_NEAR(facing.z, 0.9239f, 1e-3);
        EXPECT_LT(i == 0 ? m[3].x : -m[3].x, 0) << "on its own side";
    }
    // The two stand at equal distances from the middle, as mirror images.
    EXPECT_NEAR(g_figures[0].second[3].x, -g_figures[1].second[3].x, 1e-3);
}

TEST_F(IngameHud, AHitIsMarkedAtTheCrosshairAndAKillMoreStrongly) {
    Player& enemy = game.players[3];
    enemy.connected = enemy.alive = 1;
    enemy.team = TEAM_SECOND;
    Player& mate = game.players[4];
    mate = enemy;
    mate.team = TEAM_FIRST;
    // The ticks lie on the diagonals round the middle, beyond the crosshair: a hit's near
    // it, a kill's reaching farther.
    const int near_tick[2] = {409, 291}, far_tick[2] = {413, 287};
    struct Case {
        const char* what;
        int victim;
        int part;
        // The moment is given as an age, so the table shows how long a mark lasts: a hit is
        // visible after 0.1 seconds and gone after 0.3, when a kill still shows.
        double hit_ago, kill_ago; // seconds, or < 0 for none
        uint32_t near, far;
    } cases[] = {
        {"nothing yet", 3, 0, -1, -1, BACKGROUND, BACKGROUND},
        {"a hit on an enemy", 3, 0, 0.1, -1, WHITE, BACKGROUND},
        {"a head shot", 3, 1, 0.1, -1, 0xFFD933, BACKGROUND},
        {"a hit a while ago", 3, 0, 0.3, -1, BACKGROUND, BACKGROUND},
        {"a team mate is no hit", 4, 0, 0.1, -1, BACKGROUND, BACKGROUND},
        {"a kill the server credits", 3, 0, -1, 0.3, 0xFF261A, 0xFF261A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the marks keeps one case's hit from showing in the next.
        game.match.marks = CombatMarks{};
        if (c.hit_ago >= 0)
            match_hit_reported(PacketHit{uint8_t(c.victim), uint8_t(c.part)}, g_now - c.hit_ago);
        if (c.kill_ago >= 0) game.match.marks.kill_time = g_now - c.kill_ago;
        draw();
        // The wider tolerance of 12 allows for blending of the thin tick, which need not reach its
        // pure colour.
        EXPECT_TRUE(near(at(near_tick[0], near_tick[1]), c.near, 12))
            << std::hex << at(near_tick[0], near_tick[1]);
        EXPECT_TRUE(near(at(far_tick[0], far_tick[1]), c.far, 12))
            << std::hex << at(far_tick[0], far_tick[1]);
        // All four diagonals alike.
        EXPECT_EQ(at(near_tick[0], near_tick[1]),
                  at(800 - near_tick[0] - 1, 600 - near_tick[1] - 1));
    }
}

TEST_F(IngameHud, DeadTheHudSaysWhoKilledWithWhatAndCountsDownClearOfEverything) {
    Player& killer = game.players[7];
    killer.connected = killer.alive = 1;
    killer.team = TEAM_SECOND;
    strcpy(killer.name, "Bob");
    struct Case {
        uint8_t kind;
        // Slot 0 is the player's own, so a grenade with killer 0 is the player's own grenade,
        // while the same kind with killer 7 names Bob.
        int killer;
        uint8_t weapon;
        const char* text;
    } cases[] = {
        {KILL_WEAPON, 7, WEAPON_SMG, "Killed by Bob (SMG)"},
        {KILL_HEADSHOT, 7, WEAPON_RIFLE, "Killed by Bob (Rifle, headshot)"},
        {KILL_MELEE, 7, WEAPON_RIFLE, "Killed by Bob (Spade)"},
        {KILL_GRENADE, 7, WEAPON_RIFLE, "Killed by Bob (Grenade)"},
        {KILL_GRENADE, 0, WEAPON_RIFLE, "Killed by your own grenade"},
        {KILL_FALL, 0, WEAPON_RIFLE, "You fell too far"},
        {KILL_TEAM_CHANGE, 0, WEAPON_RIFLE, "Changing teams"},
    };
    settings.show_fps = 1;
    hud_seams.fps = [] { return 57; };
    // The kill feed, a long chat line and the frame counter fill the places where the death text
    // could collide with something, which gives the overlap check below real neighbours.
    killfeed_add(0x0000FF, "Bob killed DEV_CLIENT (Headshot)"); // on the top left
    chat_push(0xFFFFFF, "Bob (Green): that one was easy, I have to say, really easy");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // As the kill message leaves it: dead, the camera thrown back, then behind the body.
        game.players[c.killer].weapon = c.weapon;
        game.local.respawn_time = 5;
        game.local.death_time = g_now;
        CombatMarks& d = game.match.marks;
        d.killer = c.killer;
        d.kind = c.kind;
        d.weapon = c.weapon;
        // The name is kept with the marks, as the weapon is, so the death text does not have to
        // read them from the killer's slot.
        strcpy(d.killer_name, game.players[c.killer].name);
        game.players[0].alive = 0;
        for (int mode : {CAM_KILLED, CAM_THIRD_PERSON}) {
            camera.mode = CameraMode(mode);
            camera.follow_id = 0;
            // The two frames fall one and two seconds after the death, both within the five
            // seconds of the countdown.
            g_now += 1;
            draw();
            const HudText* how = text(c.text);
            ASSERT_NE(how, nullptr);
            EXPECT_NEAR(how->x + how->w / 2, 400, 1);
            const HudText* count_down = nullptr;
            for (const HudText& t : hud_texts())
                if (t.text.rfind("INSERT COIN:", 0) == 0) count_down = &t;
            ASSERT_NE(count_down, nullptr);
            EXPECT_GT(count_down->y, how->y + how->h) << "under it";
            // The crosshair's top edge is 16 pixels above the middle, so the countdown has to end
            // before row 284.
            EXPECT_LT(count_down->y + count_down->h, 300 - 16) << "above the crosshair";
            EXPECT_EQ(text("0"), nullptr) << "no health figure while dead";
            for (const HudText& t : hud_texts())
                for (const HudText& u : hud_texts())
                    if (&t < &u) {
                        EXPECT_FALSE(overlaps(t, u)) << t.text << " over " << u.text;
                    }
        }
        g_now += 10;
    }
    // No death yet: nothing to say.
    game.match.marks = CombatMarks{};
    // Without a recorded death the text is empty, so a fresh connection does not name a killer.
    EXPECT_EQ(match_death_text(), "");
}

TEST_F(IngameHud, WatchingSomeoneShowsWhomAndNotTheirCountersOrPaletteAsOnesOwn) {
    Player& mate = game.players[2];
    mate.connected = mate.alive = 1;
    mate.team = TEAM_FIRST;
    // The watched mate holds a block in a palette colour, which is exactly the state that would
    // show the palette and block count for one's own player.
    mate.tool = TOOL_BLOCK;
    mate.color[0] = uint8_t(palette_colour(3, 2));
    mate.color[1] = uint8_t(palette_colour(3, 2) >> 8);
    mate.color[2] = uint8_t(palette_colour(3, 2) >> 16);
    strcpy(mate.name, "Ann");
    camera.mode = CAM_THIRD_PERSON;
    camera.follow_id = 2;
    // The player's own count is set to a value that would be recognised if it were drawn under
    // someone else's view.
    game.local.blocks = 44;
    struct Case {
        const char* what;
        int8_t team;
        bool alive;
    } cases[] = {{"dead, following a team mate", TEAM_FIRST, false},
                 {"a spectator following", TEAM_SPECTATOR, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game.players[0].team = c.team;
        game.players[0].alive = c.alive;
        game.local.death_time = g_now - 1;
        game.local.respawn_time = 5;
        draw();
        const HudText* whom = text("Watching Ann");
        ASSERT_NE(whom, nullptr);
        EXPECT_EQ(whom->colour, BLUE_TEAM);
        EXPECT_EQ(text("100"), nullptr) << "no health as if it were one's own";
        EXPECT_EQ(text("50"), nullptr);
        EXPECT_EQ(text("44"), nullptr) << "no block count";
        // No palette in the corner.
        uint32_t p = palette_colour(3, 2);
        // This pixel is inside cell (3, 2) of the palette when it is drawn, so any other colour
        // there means that it is absent.
        EXPECT_NE(at(762, 554), rgb_of(p & 255, p >> 8 & 255, p >> 16 & 255));
        EXPECT_NE(text("Click to switch players"), nullptr);
    }
}

TEST_F(IngameHud, TheNetworkGraphDrawsBarsAndItsFiguresClearOfTheFrameCounter) {
    window_key_down[WINDOW_KEY_NETWORKSTATS] = 1;
    settings.show_fps = 1;
    hud_seams.fps = [] { return 60; };
    // The same traffic every second: forty bars of one height.
    for (int i = 0; i < NET_STATS_SECONDS; i++) connection.session.stats[i] = {1000, 3000, 40};
    draw();
    int bars = 0, gaps = 0;
    // Forty seconds over 160 pixels give 4 columns each, bar and gap together. The limits below
    // are looser than the exact numbers, so a column blended at an edge does not fail the test.
    for (int x = 9; x < 168; x++) {
        uint32_t c = at(x, 300);
        bars += c == 0x00FF00u;
        gaps += c == BACKGROUND;
    }
    EXPECT_GT(bars, 80);
    EXPECT_GE(gaps, 35) << "a gap between every two seconds";
    std::vector<std::string> figures = {"in: 3000 b/s", "out: 1000 b/s", "ping: 40", "0ms", "60"};
    for (const std::string& a : figures) {
        const HudText* t = text(a);
        ASSERT_NE(t, nullptr) << a;
        EXPECT_GE(t->h, 18) << a;
        for (const std::string& b : figures) {
            const HudText* u = text(b);
            // A text missing from the inner search is skipped here because the outer loop reports
            // it by name when its turn comes.
            if (a == b || !u) continue;
            EXPECT_FALSE(overlaps(*t, *u)) << a << " over " << b;
        }
        if (a.rfind("ping", 0) == 0 || a.rfind("in", 0) == 0 || a.rfind("out", 0) == 0) {
            // Row 219 is just above the graph's inside, which begins at 220. Only the graph's own
            // figures are held to this, since the frame counter and its ping belong elsewhere.
            EXPECT_LT(t->y + t->h, 600 - 381) << a << " over the graph, not in it";
        }
    }
}
