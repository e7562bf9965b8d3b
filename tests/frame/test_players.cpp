// Players and objectives in the frame: remote players in their team's colour where they
// stand, name tags, the objectives of both modes, the first-person item, and a frame that
// leaves the game as it found it.
#include "../support/test_fonts.h"
#include "core/clock.h"
#include "frame/players.h"
#include "frame_fixture.h"
#include "game/grenades.h"
#include "game/local_input.h"
#include "game/particles.h"
#include "game/player_pose.h"
#include "game/seams.h"
#include "game/state.h"
#include "game/step.h"
#include "game/tracers.h"
#include "game/weapons.h"
#include "gfx/font.h"
#include "gfx/kv6_draw.h"
#include "gfx/sprites.h"
#include "gfx/texture.h"
#include "models_fixture.h"
#include "net/protocol.h"

#include <glm/ext/matrix_projection.hpp>

namespace {

constexpr uint8_t BLUE[3] = {40, 60, 230};
constexpr uint8_t RED[3] = {230, 50, 40};

// What a pixel shows, by its strongest channel.
bool is(uint32_t rgb, const uint8_t c[3]) {
    int r = int(rgb >> 16 & 255), g = int(rgb >> 8 & 255), b = int(rgb & 255);
    if (c[2] > c[0]) return b > 100 && b > 2 * r && b > 2 * g;
    return r > 100 && r > 2 * g && r > 2 * b;
}
bool hue(uint32_t rgb, uint32_t item) {
    int p[3] = {int(rgb >> 16 & 255), int(rgb >> 8 & 255), int(rgb & 255)};
    int want[3] = {int(item >> 16 & 255), int(item >> 8 & 255), int(item & 255)};
    int top = std::max({p[0], p[1], p[2]});
    if (top < 60) return false;
    for (int i = 0; i < 3; i++) {
        // Channels the item lacks stay dark; full ones stay near the brightest.
        float share = float(p[i]) / float(top), expect = want[i] / 255.0f;
        if (std::fabs(share - expect) > 0.3f) return false;
    }
    return true;
}

class PlayersTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        kv6_reset();
        textures.blank = Texture{};
        fonts_ = std::make_unique<TestFonts>();
        font_init();
        font_cache_clear();
        fixture_models();
        for (int c = 0; c < 3; c++) {
            game.match.team_colors[0][c] = BLUE[c];
            game.match.team_colors[1][c] = RED[c];
        }
        // Nothing in the air that an earlier test in this process left.
        particles_reset();
        tracers_reset();
        grenades_reset();
        // No objectives unless a test places them.
        game.match.game_mode = MODE_TC;
        game.match.territory_count = 0;
        game.local.slot = 0;
        screen_ingame.first_person = 0;
        // Faces pointing away are culled, as the program draws.
        glEnable(GL_CULL_FACE);
        // Level, looking along +z at a player 6 ahead.
        look_down_from(256.5f, 13.0f, 250.5f);
        camera.pitch = 1.5708f;
        camera.yaw = 0;
    }
    void TearDown() override {
        glDisable(GL_CULL_FACE);
        kv6_release_all();
        font_cache_clear();
        fonts_.reset();
        FrameTest::TearDown();
    }

    // Every slot free again (the match and the local slot stay).
    static void free_slots() {
        for (Player& p : game.players) p = Player{};
    }
    // A player standing on the floor (its top is at 11).
    Player& stand(int id, int team, glm::vec3 at = {256.5f, 12.25f, 256.5f}) {
        Player& p = game.players[id];
        player_spawn(p, team, WEAPON_RIFLE, at, "Tester");
        p.orientation = p.orientation_smooth = glm::vec3(0, 0, -1); // facing the camera
        p.item_show_time = -100;
        return p;
    }

    // The window pixel a world point is drawn at (x, y from the bottom).
    glm::ivec2 screen_of(glm::vec3 world) {
        glm::vec3 s =
            glm::project(world, camera_view_matrix(), camera_projection_matrix(float(W) / float(H)),
                         glm::vec4(0, 0, W, H));
        return {int(s.x), int(s.y)};
    }

    struct Found {
        int count = 0, x0 = W, y0 = H, x1 = -1, y1 = -1;
    };
    template <class Test> Found find(Test test) {
        std::vector<uint8_t> p(size_t(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        Found f;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const uint8_t* c = &p[(size_t(y) * W + x) * 4];
                if (!test(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2])) continue;
                f.count++;
                f.x0 = std::min(f.x0, x), f.x1 = std::max(f.x1, x);
                f.y0 = std::min(f.y0, y), f.y1 = std::max(f.y1, y);
            }
        return f;
    }
    Found team_pixels(const uint8_t c[3]) {
        return find([c](uint32_t rgb) { return is(rgb, c); });
    }

    // The frame with the players batched or drawn part by part, as read back.
    std::vector<uint8_t> players_picture(bool batched) {
        players_batch(batched);
        frame_render(game, W, H);
        std::vector<uint8_t> p(size_t(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    static size_t pixels_differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i + 4 <= a.size() && i + 4 <= b.size(); i += 4)
            n += memcmp(&a[i], &b[i], 4) != 0;
        return n;
    }

    std::unique_ptr<TestFonts> fonts_;
};

TEST_F(PlayersTest, ARemotePlayerIsDrawnInItsTeamsColourWhereItStands) {
    struct Case {
        const char* what;
        int team;
        bool crouch, dead;
    } cases[] = {
        {"blue standing", 0, false, false},
        {"red standing", 1, false, false},
        {"blue crouching", 0, true, false},
        {"blue dead", 0, false, true},
    };
    Found standing;
    for (const Case& c : cases) {
        free_slots();
        Player& p = stand(5, c.team);
        if (c.crouch) {
            // Crouching lowers the eye by 0.9, as the movement rules do.
            p.input_keys = PLAYER_KEY_CROUCH;
            p.pos.y -= 0.9f;
            p.eye.y -= 0.9f;
        }
        if (c.dead) {
            p.alive = 0;
            p.orientation = p.orientation_smooth = glm::vec3(1, 0, 0); // lying across
        }
        frame_render(game, W, H);
        const uint8_t* colour = c.team == 0 ? BLUE : RED;
        const uint8_t* other = c.team == 0 ? RED : BLUE;
        Found f = team_pixels(colour);
        EXPECT_GT(f.count, 30) << c.what;
        EXPECT_EQ(team_pixels(other).count, 0) << c.what;
        // Centred on its place: the torso (0.5 below the part origin) or the body.
        glm::ivec2 at = screen_of(p.eye + glm::vec3(0, c.dead ? 0.5f : 0.35f, 0));
        EXPECT_NEAR((f.x0 + f.x1) / 2, at.x, 3) << c.what;
        EXPECT_LE(f.y0, at.y) << c.what;
        EXPECT_GE(f.y1, at.y) << c.what;
        glm::ivec2 feet = screen_of(glm::vec3(p.pos.x, 11, p.pos.z));
        if (!c.dead) {
            EXPECT_NEAR(f.y0, feet.y, 3) << c.what << ": stands on the floor";
        }
        if (c.team == 0 && !c.crouch && !c.dead) standing = f;
        if (c.crouch) {
            EXPECT_LT(f.y1, standing.y1 - 2) << "crouched heads are lower";
        }
        if (c.dead) {
            EXPECT_GT(f.x1 - f.x0, 2 * (f.y1 - f.y0)) << "lying down";
        }
    }
    // Out of the render distance, or where no map is (as a hostile server may say),
    // nobody is drawn.
    free_slots();
    stand(5, 0, glm::vec3(256.5f, 12.25f, 250.5f + 131));
    Player& lost = stand(6, 1);
    lost.pos = lost.eye = glm::vec3(1e30f, 12, 1e30f);
    stand(7, TEAM_SPECTATOR); // in view, but a spectator
    frame_render(game, W, H);
    EXPECT_EQ(players_drawn_last_frame(), 0);
}

TEST_F(PlayersTest, SpectatorsSeeTeamPlayersNamesAboveThemThroughWalls) {
    // A wall between the camera and the player hides its body but not its name.
    for (int x = 250; x < 264; x++)
        for (int y = FLOOR_Y + 1; y < FLOOR_Y + 8; y++) map_set(x, y, 253, 0x00808080);
    mesh_all();
    Player& p = stand(5, 1);
    snprintf(p.name, sizeof p.name, "%s", "WWWW");
    frame_render(game, W, H);
    Found name = team_pixels(RED);
    ASSERT_GT(name.count, 10);
    glm::ivec2 head = screen_of(p.eye + glm::vec3(0, 1.45f, 0));
    EXPECT_GT(name.y0, head.y) << "above the head";
    EXPECT_NEAR((name.x0 + name.x1) / 2, screen_of(p.eye).x, 3) << "centred";
    // Following through its eyes, or a spectator's body: no name.
    camera.follow_eyes = true;
    camera.follow_id = 6;
    frame_render(game, W, H);
    EXPECT_EQ(team_pixels(RED).count, 0);
}

TEST_F(PlayersTest, ObjectivesOfBothModesStandOnTheirPlaces) {
    // Map positions (x, y, z down) on the floor top (z = 63 - 10 = 53) ahead.
    auto place = [](float* pos, float x, float y) { pos[0] = x, pos[1] = y, pos[2] = 53; };
    game.match.game_mode = MODE_CTF;
    place(game.match.intel[0].pos, 254.5f, 258);
    place(game.match.bases[1], 258.5f, 258);
    frame_render(game, W, H);
    Found intel = team_pixels(BLUE), base = team_pixels(RED);
    EXPECT_GT(intel.count, 10);
    EXPECT_GT(base.count, 10);
    // Looking along +z, +x is to the left.
    EXPECT_LT(base.x1, intel.x0) << "the tent left, the intel right";
    // A carried intel stays off the ground; a base the server never placed is not drawn.
    game.match.intel_flags = 1;
    game.match.bases[1][0] = game.match.bases[1][1] = 0;
    frame_render(game, W, H);
    EXPECT_EQ(team_pixels(BLUE).count, 0);
    EXPECT_EQ(team_pixels(RED).count, 0);
    // Carried by a red player (seen from its back): the blue intel rides on it.
    Player& carrier = stand(5, 1);
    carrier.orientation = carrier.orientation_smooth = glm::vec3(0, 0, 1);
    game.match.intel[0].carrier = 5;
    frame_render(game, W, H);
    Found on_back = team_pixels(BLUE), body = team_pixels(RED);
    EXPECT_GT(on_back.count, 10);
    EXPECT_GE(on_back.x0, body.x0 - 2);
    EXPECT_LE(on_back.x1, body.x1 + 2);
    free_slots();

    game.match.game_mode = MODE_TC;
    game.match.territory_count = 3;
    place(game.match.territories[0].pos, 252.5f, 262);
    place(game.match.territories[1].pos, 256.5f, 262);
    place(game.match.territories[2].pos, 260.5f, 262);
    game.match.territories[0].team = 0;
    game.match.territories[1].team = 1;
    game.match.territories[2].team = 255; // nobody's: black
    frame_render(game, W, H);
    Found blue = team_pixels(BLUE), red = team_pixels(RED);
    EXPECT_GT(blue.count, 10);
    EXPECT_GT(red.count, 10);
    EXPECT_LT(red.x1, blue.x0);
    glm::ivec2 unowned = screen_of(glm::vec3(260.5f, 12, 262));
    uint32_t c = pixel(unowned.x, unowned.y);
    EXPECT_LT((c >> 16 & 255) + (c >> 8 & 255) + (c & 255), 60u) << std::hex << c;
}

TEST_F(PlayersTest, TheFirstPersonItemShowsTheHeldToolAndNothingForAnUnknownWeapon) {
    Player& me = stand(0, 0, glm::vec3(256.5f, 12.25f, 250.5f));
    me.orientation = me.orientation_smooth = glm::vec3(0, 0, 1);
    me.sprint_time = -100;
    me.color[0] = 255, me.color[1] = 128, me.color[2] = 0; // an orange block
    camera.mode = CAM_FIRST_PERSON;
    camera.pos = me.eye + glm::vec3(0, 1.1f, 0); // where the eyes are
    game.local.eye_height = me.eye.y;
    screen_ingame.first_person = 1;
    struct Case {
        int tool, weapon;
        uint32_t colour;
    } cases[] = {
        {TOOL_GUN, WEAPON_RIFLE, MAGENTA}, {TOOL_GUN, WEAPON_SMG, YELLOW},
        {TOOL_GUN, WEAPON_SHOTGUN, CYAN},  {TOOL_SPADE, 0, ORANGE},
        {TOOL_GRENADE, 0, PURPLE},         {TOOL_BLOCK, 0, ORANGE},
    };
    for (const Case& c : cases) {
        me.tool = uint8_t(c.tool);
        me.weapon = uint8_t(c.weapon);
        frame_render(game, W, H);
        Found f = find([&](uint32_t rgb) { return hue(rgb, c.colour); });
        EXPECT_GT(f.count, 40) << "tool " << c.tool << " weapon " << c.weapon;
        EXPECT_GT(f.x1, W / 2) << "held on the right";
        EXPECT_LT(f.y0, H / 2) << "below the centre";
    }
    // The arms (in the team colour) only with show_player_arms.
    EXPECT_EQ(team_pixels(BLUE).count, 0);
    settings.show_player_arms = 1;
    frame_render(game, W, H);
    EXPECT_GT(team_pixels(BLUE).count, 20);
    settings.show_player_arms = 0;
    // A weapon number we do not know: no gun at all, the same picture as no item.
    me.tool = TOOL_GUN;
    me.weapon = 7;
    frame_render(game, W, H);
    std::vector<uint8_t> unknown(size_t(W) * H * 4), none(unknown.size());
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, unknown.data());
    screen_ingame.first_person = 0;
    frame_render(game, W, H);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, none.data());
    EXPECT_EQ(unknown, none);
    // Just after sprinting the item is down.
    screen_ingame.first_person = 1;
    me.weapon = WEAPON_RIFLE;
    me.sprint_time = clock_now();
    frame_render(game, W, H);
    EXPECT_EQ(find([](uint32_t rgb) { return hue(rgb, MAGENTA); }).count, 0);
}

// The picture of a busy moment changes nothing of the game: players (with guns firing,
// spade swings under way, a sprint just ended), the camera, the crosshair target, the local
// input, grenades, particles, tracers and block damage are byte for byte what they were,
// and no sound or message comes of it.
TEST_F(PlayersTest, DrawingChangesNoGameState) {
    static double now = 50;
    clock_set_source([] { return now; });
    // The HUD's passes too: the item bar, the scope, the maps read the same state.
    screen_ingame.render_3d = hud_3d_;
    screen_ingame.render_2d = hud_2d_;
    Player& me = stand(0, 0, glm::vec3(256.5f, 12.25f, 250.5f));
    me.orientation = me.orientation_smooth = glm::vec3(0, 0, 1);
    // Sprinting with the gun raised to the eye, the item bar up.
    me.buttons = PLAYER_BUTTON_PRIMARY | PLAYER_BUTTON_SECONDARY;
    me.input_keys = PLAYER_KEY_SPRINT;
    me.item_show = 1;
    me.item_show_time = now;
    me.sprint_time = now - 0.1;
    me.tool_time = me.primary_time = now - 1;
    camera.mode = CAM_FIRST_PERSON;
    camera.pos = me.eye + glm::vec3(0, 1.1f, 0);
    game.local.eye_height = me.eye.y;
    screen_ingame.first_person = 1;
    Player& gunner = stand(5, 1);
    gunner.buttons = PLAYER_BUTTON_PRIMARY;
    gunner.ammo = 10;
    Player& digger = stand(6, 1, glm::vec3(258.5f, 12.25f, 256.5f));
    digger.tool = TOOL_SPADE;
    digger.buttons = PLAYER_BUTTON_PRIMARY;
    grenade_add_flight(1, 3, {256.5f, 14, 254.5f}, {0.2f, 0.3f, 0}, now);
    particles_burst(0x0080FF, {256.5f, 13, 253.5f}, 2, 0.3f, now);
    map_damage().put(map_key(256, FLOOR_Y, 252), BlockDamage{50, now - 30, -1e30});
    local_input.block_line_pending = true;
    game_seams.sound = [](const GameSound& s) { ADD_FAILURE() << "a sound: " << s.file; };
    game_seams.send = [](const Packet&) { ADD_FAILURE() << "a message"; };

    struct State {
        std::vector<uint8_t> bytes;
        void add(const void* p, size_t n) {
            auto* b = static_cast<const uint8_t*>(p);
            bytes.insert(bytes.end(), b, b + n);
        }
    };
    auto state = [] {
        State s;
        s.add(game.players, sizeof game.players);
        s.add(&game.local, sizeof game.local);
        s.add(&camera, sizeof camera);
        s.add(&game.crosshair, sizeof game.crosshair);
        s.add(&local_input, sizeof local_input);
        s.add(&game.grenade_hand, sizeof game.grenade_hand);
        s.add(&game.gun, sizeof game.gun);
        grenades().foreach ([&](Grenade& g) {
            s.add(&g, sizeof g);
            return false;
        });
        particles().foreach ([&](Particle& p) {
            s.add(&p, sizeof p);
            return false;
        });
        s.add(&game_clock, sizeof game_clock);
        map_damage().foreach ([&](uint32_t k, const BlockDamage& d) {
            s.add(&k, sizeof k);
            s.add(&d, sizeof d);
        });
        return s.bytes;
    };
    const std::vector<uint8_t> before = state();
    for (int i = 0; i < 3; i++) {
        now += 0.25;
        frame_render(game, W, H);
    }
    EXPECT_TRUE(state() == before);
    game_seams_reset();
    clock_set_source(nullptr);
}

// Players drawn model by model show exactly what drawing them part by part shows: both
// teams, every tool, crouching, dead, carrying the intel, near and far, in both model
// forms and both fog forms, with their names.
TEST_F(PlayersTest, BatchedPlayersLookExactlyAsDrawnOneByOne) {
    game.match.game_mode = MODE_CTF;
    game.match.intel_flags = 2;
    game.match.intel[1].carrier = 3;
    const glm::vec3 places[] = {{256.5f, 12.25f, 256.5f}, {255.2f, 12.25f, 258.0f},
                                {257.9f, 12.25f, 259.5f}, {256.0f, 12.25f, 262.0f},
                                {254.0f, 12.25f, 266.0f}, {259.0f, 12.25f, 270.0f},
                                {256.7f, 12.25f, 257.2f}, {253.5f, 12.25f, 280.0f}};
    for (int i = 0; i < 8; i++) {
        Player& p = stand(i + 1, i % 2, places[i]);
        p.tool = uint8_t(i % 4);
        p.weapon = uint8_t(i % 3);
        p.color[0] = uint8_t(40 * i), p.color[1] = 200, p.color[2] = uint8_t(255 - 30 * i);
        p.orientation = p.orientation_smooth = glm::normalize(glm::vec3(0.3f * (i - 3), 0, -1));
        if (i == 2) {
            p.input_keys = PLAYER_KEY_CROUCH;
            p.pos.y -= 0.9f, p.eye.y -= 0.9f;
        }
        if (i == 5) p.alive = 0;
    }
    for (bool lists : {false, true})
        for (int points : {0, 1})
            for (int smooth : {0, 1}) {
                SCOPED_TRACE(std::string(form_name(lists)) + (points ? " points" : " cubes") +
                             (smooth ? " smooth fog" : ""));
                kv6_release_all();
                gpu_init(lists);
                settings.voxlap_models = points;
                settings.smooth_fog = smooth;
                std::vector<uint8_t> one = players_picture(false), many = players_picture(true);
                EXPECT_GT(players_drawn_last_frame(), 6);
                EXPECT_GT(team_pixels(BLUE).count + team_pixels(RED).count, 200);
                EXPECT_EQ(pixels_differing(one, many), 0u);
            }
    players_batch(true);
}

// Parts that the world drawn before them hides are left out, and the picture is the one
// every part drawn gives: a player wholly behind a wall, one seen through a hole in it,
// one behind a low wall seen from heights that cut it in turn, in both model forms; in
// the open nothing is left out.
TEST_F(PlayersTest, PlayersBehindTheWorldAreLeftOutAndThePictureStaysTheSame) {
    // Enough faces in view for the world's two passes: a field of cells behind it all.
    for (int z = 262; z < 288; z++)
        for (int x = 224; x < 290; x++)
            for (int y = FLOOR_Y + 1; y < FLOOR_Y + 4; y++)
                if ((x + y + z) % 2 == 0) map_set(x, y, z, 0x00C0C0C0);
    auto wall = [](uint32_t colour) {
        for (int x = 246; x < 268; x++)
            for (int y = FLOOR_Y + 1; y < FLOOR_Y + 8; y++)
                if (!(x >= 258 && x < 261 && y >= 12 && y < 15)) map_set(x, y, 254, colour);
        mesh_all();
    };
    auto low_wall = [](uint32_t colour) {
        for (int x = 246; x < 268; x++)
            for (int y = FLOOR_Y + 1; y < FLOOR_Y + 3; y++) map_set(x, y, 254, colour);
        mesh_all();
    };
    // Nameless: names show through walls.
    auto place = [&](int id, int team, glm::vec3 at) { stand(id, team, at).name[0] = 0; };
    gpu_init(false); // as the program: the renderer's name decides the two passes
    for (int points : {0, 1}) {
        SCOPED_TRACE(points ? "points" : "cubes");
        kv6_release_all();
        settings.voxlap_models = points;
        wall(0x00808080);
        place(1, 0, {252.5f, 12.25f, 258.5f}); // behind the wall
        place(2, 1, {262.5f, 12.25f, 258.5f}); // through the hole, at the picture's edge
        std::vector<uint8_t> one = players_picture(false), many = players_picture(true);
        EXPECT_EQ(players_drawn_last_frame(), 2);
        const int hidden = players_parts_hidden_last_frame();
        EXPECT_GE(hidden, 6) << "the player behind the wall: head, torso, legs, arms, gun";
        EXPECT_LT(hidden, 12) << "the one seen through the hole";
        EXPECT_GT(team_pixels(RED).count, 20);
        EXPECT_EQ(team_pixels(BLUE).count, 0);
        EXPECT_EQ(pixels_differing(one, many), 0u);

        // A low wall, the camera raised step by step: each part's box decides at the line
        // where the wall's top cuts the body.
        wall(MAP_REMOVE);
        game.players[1] = Player{};
        low_wall(0x00808080);
        place(2, 1, {256.5f, 12.25f, 258.5f});
        int cut = 0;
        for (float eye = 12.0f; eye < 14.01f; eye += 0.125f) {
            camera.pos.y = eye;
            one = players_picture(false);
            many = players_picture(true);
            EXPECT_EQ(pixels_differing(one, many), 0u) << "eye at " << eye;
            cut += players_parts_hidden_last_frame() > 0 && team_pixels(RED).count > 0;
        }
        EXPECT_GT(cut, 0) << "some heights show the player in part, some parts left out";
        camera.pos.y = 13.0f;
        low_wall(MAP_REMOVE);

        // In the open and wholly in the picture: every part drawn.
        place(1, 0, {252.5f, 12.25f, 258.5f});
        game.players[2] = Player{};
        players_picture(true);
        EXPECT_EQ(players_parts_hidden_last_frame(), 0);
        EXPECT_GT(team_pixels(BLUE).count, 20);
    }
    players_batch(true);
}

TEST_F(PlayersTest, ParticlesTracersCasingsAndGrenadesAreDrawnWhereTheyAre) {
    // Each in a colour of its own, about 6 ahead of the camera (which looks along +z).
    model_box(&kv6_models.semitracer, 4, 24, 4, 2, 12, 2, 0.05f, CYAN);
    model_box(&kv6_models.semicasing, 4, 12, 4, 2, 6, 2, 0.05f, YELLOW);
    particles_reset();
    tracers_reset();
    grenades_reset();
    struct Case {
        const char* what;
        glm::vec3 at;
        uint32_t colour;
    } cases[] = {
        {"a cube particle", {255.5f, 13.0f, 256.5f}, ORANGE},
        {"a tracer", {256.5f, 13.5f, 256.5f}, CYAN},
        {"a casing", {257.5f, 13.0f, 256.5f}, YELLOW},
        {"a grenade", {256.5f, 11.5f, 256.5f}, PURPLE},
    };
    sprites_reset(); // the last context's program is gone
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            particles().clear();
            tracers().clear();
            grenades().clear();
            frame_render(game, W, H);
            EXPECT_EQ(find([&](uint32_t rgb) { return hue(rgb, c.colour); }).count, 0);
            // Made just before the frame: particles shrink and casings lie down as they age,
            // and a slow frame (a sanitizer build) must not age them.
            const double now = clock_now();
            if (c.colour == ORANGE) {
                Particle p;
                p.pos = c.at;
                p.size = 0.4f;
                p.created = now;
                p.color = 0x0080FF; // orange, red in the low byte
                particles_add(p);
            } else if (c.colour == CYAN) {
                Tracer t;
                t.pos = t.start = c.at;
                t.dir = {8, 0, 0};
                t.hit.kind = HIT_NOTHING;
                t.created = now;
                tracers().add(t);
            } else if (c.colour == YELLOW) {
                particles_casing(WEAPON_RIFLE, c.at, {0, 0, 0}, {1, 0, 0}, now);
            } else {
                grenade_add_flight(0, 100, c.at, {0, 0, 0}, now);
            }
            frame_render(game, W, H);
            Found f = find([&](uint32_t rgb) { return hue(rgb, c.colour); });
            EXPECT_GT(f.count, 10);
            glm::ivec2 at = screen_of(c.at);
            EXPECT_LE(f.x0, at.x + 2);
            EXPECT_GE(f.x1, at.x - 2);
        }
    }
}

} // namespace
