// The agreement table: the client's game and the server's match in one process, one
// fixture map, the same scripted player at 10 to 144 frames a second and 0 to 150 ms of
// one-way lag. Every honest action the client shows must be one the server applies.
#include "agreement_world.h"
#include "game/state.h"

#include "game/local_input.h"
#include "game/player_pose.h"
#include "game/step.h"
#include "game/tools.h"
#include "hud/ingame_input.h"
#include "hud/menus.h"
#include "session/connection.h"
#include "window/input.h"

#include "core/clock.h"
#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace agreement;

namespace {

// ---- What the player does ---------------------------------------------------------------

enum ActKind { PRESS, RELEASE, TOOL, KEY_DOWN, KEY_UP, AIM, PICK };
enum Key { KEY_FORWARD, KEY_SPRINT, KEY_COUNT };

struct Act {
    double at;
    ActKind kind;
    int arg = 0;        // button, tool or key
    glm::vec3 point{0}; // AIM: where the crosshair goes
};

struct Scene {
    int weapon = WEAPON_RIFLE;
    int tool = TOOL_GUN;
    glm::vec3 shooter{300.5f, standing(PLATEAU_TOP), 300.5f};
    glm::vec3 target{310.5f, standing(PLATEAU_TOP), 300.5f};
    std::vector<Act> acts;
    // The player keeps the crosshair on this point (against the recoil) unless AIM moves it.
    bool track = true;
    double length = 4; // seconds of script; the run goes on a little for the echoes
};

glm::vec3 head_of(glm::vec3 pos) {
    return pos + glm::vec3(0, 1.2f, 0);
}
glm::vec3 chest_of(glm::vec3 pos) {
    return pos + glm::vec3(0, 0.3f, 0);
}

// ---- The client as the program's frame drives it -----------------------------------------

struct Client {
    double frame_start = 0;
    bool keys[KEY_COUNT] = {};
};

PlayerControls controls(const Client& c) {
    PlayerControls k{};
    k.forward = c.keys[KEY_FORWARD];
    k.sprint = c.keys[KEY_SPRINT];
    return k;
}

void aim(glm::vec3 at) {
    glm::vec3 d = glm::normalize(at - camera.pos);
    camera.pitch = std::acos(std::clamp(d.y, -1.0f, 1.0f));
    float yaw = std::atan2(d.x, d.z);
    if (yaw < 0) yaw += 6.283f;
    camera.yaw = yaw;
}

double g_clock = 0;

glm::vec3 g_tracked{0};
bool g_tracking = false;

void poll(Client& c, std::vector<Act>& acts, size_t& next, double s) {
    g_clock = s;
    if (g_tracking) aim(g_tracked);
    while (next < acts.size() && acts[next].at <= s) {
        const Act& a = acts[next++];
        switch (a.kind) {
        case PRESS:
        case RELEASE:
            hud_ingame_mouse_button(0, 0, WindowMouseButton(a.arg),
                                    a.kind == PRESS ? WINDOW_PRESS : WINDOW_RELEASE, 0);
            break;
        case TOOL:
            hud_ingame_tool_key(WINDOW_KEY_TOOL1 + a.arg);
            break;
        case KEY_DOWN:
        case KEY_UP:
            c.keys[a.arg] = a.kind == KEY_DOWN;
            break;
        case AIM:
            aim(a.point);
            g_tracked = a.point;
            break;
        case PICK:
            hud_ingame_play_key(WINDOW_KEY_PICK, s);
            break;
        }
    }
}

// One frame at clock s, in the program's order: the input command, the game's fixed steps,
// the effects' variable steps, then the network update (the drawing changes nothing).
void frame(Client& c, World& w, double s) {
    const MapQuery map = map_query_live();
    double dt = s - c.frame_start;
    c.frame_start = s;
    PlayerControls keys = controls(c);
    game_advance(game, s, game_command_sample(keys, false), map);
    // The effects and the camera in one step of the frame's length (they decide nothing).
    camera_update(float(std::min(dt, GAME_STEP)), keys, map, s);
    tracers_update(float(dt), s);
    particles_update(float(dt), s, map);
    client_network(w, s);
}

// ---- One run ----------------------------------------------------------------------------

void place_both(World& w, int id, glm::vec3 pos, glm::vec3 facing) {
    Player& p = game.players[id];
    p.pos = p.eye = pos;
    p.velocity = glm::vec3(0);
    p.orientation = p.orientation_smooth = glm::normalize(facing);
    Body& b = w.m.players[id].body;
    b.pos = b.eye = pos;
    b.velocity = glm::vec3(0);
    b.orientation = b.orientation_smooth = glm::normalize(facing);
}

Figures run(const Scene& scene, int fps, double lag) {
    World w;
    g_world = &w;
    w.lag = lag;
    build_maps(w);

    MatchConfig config;
    match_init(w.m, &w.server_map, config, 4, 1);
    match_join(w.m, 0, "shooter", TEAM_FIRST, uint8_t(scene.weapon), {111, 111, 111}, false);
    match_join(w.m, 1, "target", TEAM_SECOND, WEAPON_RIFLE, {111, 111, 111}, false);
    w.m.players[0].lag = lag;
    w.m.players[0].health = w.m.players[1].health = 1 << 30;
    w.m.out.clear();

    session_seams_reset();
    clock_set_source([] { return g_clock; });
    session_seams.send = [](const uint8_t* m, size_t n) { g_world->outbox.emplace_back(m, m + n); };
    session_seams.local_state = network_local_from_players;
    menu_seams_reset();
    game_seams_reset();
    game_seams.send = network_send_packet;
    game_seams.shot = [](uint8_t buttons, glm::vec3 d) {
        const float dir[3] = {d.x, d.y, d.z};
        network_send_shot(0, buttons, dir);
    };
    game_seams.buttons = [](uint8_t buttons) { network_send_buttons(0, buttons); };
    game_seams.sound = [](const GameSound& s) {
        std::string f = s.file;
        if (f == "wav/whack.wav" || f == "wav/hitplayer.wav") g_world->fig.hits_shown++;
        if (f == "wav/explode.wav" || f == "wav/waterexplode.wav")
            g_world->fig.client_blasts.push_back(s.pos);
    };
    connection_reset();
    connection.session.connected = connection.session.joined = true;
    session_handlers_install(w.handlers);
    ingame_input_reset();
    game.local.slot = 0;
    player_spawn(game.players[0], TEAM_FIRST, scene.weapon, scene.shooter, "shooter");
    player_spawn(game.players[1], TEAM_SECOND, WEAPON_RIFLE, scene.target, "target");
    local_player_spawn(game.local, scene.weapon);
    camera_local_spawn(TEAM_FIRST, scene.shooter);
    place_both(w, 0, scene.shooter, scene.target - scene.shooter);
    place_both(w, 1, scene.target, scene.shooter - scene.target);
    game.players[0].tool = w.m.players[0].tool = w.m.players[0].body.tool = uint8_t(scene.tool);

    // The first second settles both sides; the script starts after it.
    // Off the frames' beat, so a quick click falls between two frames.
    const double start = 1.0137;
    std::vector<Act> acts = scene.acts;
    for (Act& a : acts) a.at += start;
    std::stable_sort(acts.begin(), acts.end(),
                     [](const Act& a, const Act& b) { return a.at < b.at; });
    acts.insert(acts.begin(), Act{0.5, AIM, 0, chest_of(scene.target)});
    g_tracking = scene.track;
    const double end = start + scene.length + 1.5;
    Client c;
    size_t next = 0;
    long refusals = w.m.counts.refusals;
    bool counting = false;
    for (int k = 1; k / double(fps) <= end; k++) {
        double s = k / double(fps);
        if (!counting && s >= start) {
            counting = true;
            refusals = w.m.counts.refusals;
            w.fig.hits_sent = w.fig.hits_applied = w.fig.hits_shown = 0;
            w.fig.edits_sent = w.fig.edits_applied = 0;
        }
        // The server keeps running between the client's frames; the window's events of the
        // last frame are polled at its end.
        server_run(w, s);
        poll(c, acts, next, s);
        frame(c, w, s);
    }
    server_run(w, end + 2 * lag + 0.1);
    w.fig.refusals = w.m.counts.refusals - refusals;
    const MatchPlayer& sp = w.m.players[0];
    w.fig.blocks_client = game.local.blocks;
    w.fig.blocks_server = sp.blocks;
    w.fig.magazine_client = game.local.ammo;
    w.fig.magazine_server = sp.ammo.magazine;
    w.fig.grenades_client = game.local.grenades;
    w.fig.grenades_server = sp.grenades;
    for (int x = 290; x < 330; x++)
        for (int z = 280; z < 320; z++)
            for (int y = PLATEAU_TOP - 4; y < 64; y++)
                w.fig.cells_differ +=
                    map_get(x, y, z) !=
                    color_store_to_game(vxl_get_color(&w.server_map, x, z, 63 - y));
    vxl_free(&w.server_map);
    g_world = nullptr;
    return w.fig;
}

// ---- The cases --------------------------------------------------------------------------

Scene gun_held(int weapon) {
    Scene s;
    s.weapon = weapon;
    const WeaponSpec* w = weapon_spec(weapon);
    double hold = w->delay * w->magazine + 0.5;
    s.acts = {{0, PRESS, WINDOW_MOUSE_LMB}, {hold, RELEASE, WINDOW_MOUSE_LMB}};
    s.length = hold;
    return s;
}

Scene gun_tapped(int weapon) {
    Scene s;
    s.weapon = weapon;
    const WeaponSpec* w = weapon_spec(weapon);
    double every = w->delay + 0.1;
    for (int i = 0; i < w->magazine; i++) {
        s.acts.push_back({i * every, PRESS, WINDOW_MOUSE_LMB});
        s.acts.push_back({i * every + 0.03, RELEASE, WINDOW_MOUSE_LMB});
    }
    s.length = every * w->magazine;
    return s;
}

Scene tool_change_held() {
    Scene s;
    s.weapon = WEAPON_SMG;
    s.tool = TOOL_SPADE;
    s.acts = {
        {0, PRESS, WINDOW_MOUSE_LMB}, {0.3, TOOL, TOOL_GUN}, {4.5, RELEASE, WINDOW_MOUSE_LMB}};
    s.length = 4.5;
    return s;
}

Scene sprint_release_held() {
    Scene s;
    s.weapon = WEAPON_SMG;
    s.shooter = {290.5f, standing(PLATEAU_TOP), 300.5f};
    s.target = {310.5f, standing(PLATEAU_TOP), 300.5f};
    s.acts = {{0, KEY_DOWN, KEY_SPRINT},      {0, KEY_DOWN, KEY_FORWARD},
              {0.1, PRESS, WINDOW_MOUSE_LMB}, {0.6, KEY_UP, KEY_FORWARD},
              {0.6, KEY_UP, KEY_SPRINT},      {4.8, RELEASE, WINDOW_MOUSE_LMB}};
    s.length = 4.8;
    return s;
}

glm::vec3 cell_top(int x, int z, int top = PLATEAU_TOP) {
    return {x + 0.5f, float(top) - 0.02f, z + 0.5f};
}

Scene single_blocks() {
    Scene s;
    s.tool = TOOL_BLOCK;
    for (int i = 0; i < 3; i++) {
        double t = i * 0.7;
        s.acts.push_back({t, AIM, 0, cell_top(302, 299 + i)});
        s.acts.push_back({t + 0.02, PRESS, WINDOW_MOUSE_LMB});
        s.acts.push_back({t + 0.05, RELEASE, WINDOW_MOUSE_LMB});
    }
    s.length = 2.5;
    return s;
}

Scene line_after_build() {
    Scene s;
    s.tool = TOOL_BLOCK;
    s.acts = {{0, AIM, 0, cell_top(302, 298)},   {0.05, PRESS, WINDOW_MOUSE_RMB},
              {0.2, AIM, 0, cell_top(303, 300)}, {0.25, PRESS, WINDOW_MOUSE_LMB},
              {0.29, RELEASE, WINDOW_MOUSE_LMB}, {0.35, AIM, 0, cell_top(302, 302)},
              {0.45, RELEASE, WINDOW_MOUSE_RMB}};
    s.length = 1.5;
    return s;
}

Scene spade_hit() {
    Scene s;
    s.tool = TOOL_SPADE;
    s.target = {302.5f, standing(PLATEAU_TOP), 300.5f};
    s.acts = {{0, PRESS, WINDOW_MOUSE_LMB}, {1.5, RELEASE, WINDOW_MOUSE_LMB}};
    s.length = 1.5;
    return s;
}

Scene spade_destroy() {
    Scene s;
    s.tool = TOOL_SPADE;
    s.acts = {{0, AIM, 0, cell_top(302, 300)},  {0.05, PRESS, WINDOW_MOUSE_LMB},
              {0.5, RELEASE, WINDOW_MOUSE_LMB}, {0.8, AIM, 0, cell_top(302, 301)},
              {0.85, PRESS, WINDOW_MOUSE_LMB},  {0.88, RELEASE, WINDOW_MOUSE_LMB},
              {1.2, PRESS, WINDOW_MOUSE_LMB},   {1.23, RELEASE, WINDOW_MOUSE_LMB}};
    s.length = 2;
    return s;
}

Scene spade_dig() {
    Scene s;
    s.tool = TOOL_SPADE;
    s.acts = {{0, AIM, 0, cell_top(302, 300)},
              {0.05, PRESS, WINDOW_MOUSE_RMB},
              {3.2, RELEASE, WINDOW_MOUSE_RMB}};
    s.length = 3.2;
    return s;
}

Scene colour_pick() {
    Scene s;
    s.tool = TOOL_BLOCK;
    s.acts = {{0, AIM, 0, cell_top(305, 303)},
              {0.2, PICK},
              {0.3, AIM, 0, cell_top(302, 300)},
              {1.2, PRESS, WINDOW_MOUSE_LMB},
              {1.25, RELEASE, WINDOW_MOUSE_LMB}};
    s.length = 1.8;
    return s;
}

Scene grenade(double hold, glm::vec3 towards) {
    Scene s;
    s.tool = TOOL_GRENADE;
    s.acts = {{0, AIM, 0, towards},
              {0.1, PRESS, WINDOW_MOUSE_LMB},
              {0.1 + hold, RELEASE, WINDOW_MOUSE_LMB}};
    s.length = hold + 3.5;
    return s;
}

// Held past the fuse: it goes off in the hand; let go and thrown again at once.
Scene grenade_in_hand_again(glm::vec3 towards) {
    Scene s = grenade(3.05, towards);
    s.acts.push_back({3.25, PRESS, WINDOW_MOUSE_LMB});
    s.acts.push_back({3.45, RELEASE, WINDOW_MOUSE_LMB});
    s.length = 7;
    return s;
}

// The crosshair flicks onto the target from aside, and the trigger follows at once.
Scene flick_shots() {
    Scene s;
    for (int i = 0; i < 3; i++) {
        double t = 0.8 * i;
        s.acts.push_back({t, AIM, 0, chest_of(s.target) + glm::vec3(0, 0, 4)});
        s.acts.push_back({t + 0.4, AIM, 0, chest_of(s.target)});
        s.acts.push_back({t + 0.42, PRESS, WINDOW_MOUSE_LMB});
        s.acts.push_back({t + 0.55, RELEASE, WINDOW_MOUSE_LMB});
    }
    s.length = 2.5;
    return s;
}

Scene spade_far_below() {
    Scene s;
    s.tool = TOOL_SPADE;
    s.shooter = {SHAFT_X0 + 0.2f, standing(PLATEAU_TOP), SHAFT_Z0 + 0.2f};
    s.target = {SHAFT_X0 + 2.0f, standing(SHAFT_BOTTOM), SHAFT_Z0 + 2.0f};
    s.acts = {{0, AIM, 0, head_of(s.target)},
              {0.1, PRESS, WINDOW_MOUSE_LMB},
              {0.8, RELEASE, WINDOW_MOUSE_LMB}};
    s.length = 1;
    return s;
}

Scene shot_beyond_reach() {
    Scene s;
    s.weapon = WEAPON_RIFLE;
    s.shooter = {PLATEAU_X + 1.5f, standing(PLATEAU_TOP), 300.5f};
    s.target = {PLATEAU_X + 1.5f - 125.5f, standing(LOWLAND_TOP), 300.5f};
    for (int i = 0; i < 5; i++) {
        s.acts.push_back({0.7 * i, AIM, 0, chest_of(s.target)});
        s.acts.push_back({0.7 * i + 0.1, PRESS, WINDOW_MOUSE_LMB});
        s.acts.push_back({0.7 * i + 0.3, RELEASE, WINDOW_MOUSE_LMB});
    }
    s.length = 3.5;
    return s;
}

// What the honest player of a row must get besides no refusals.
enum Expect : unsigned {
    EMPTIES = 1, // the magazine is emptied (every shot asked for is fired)
    NO_HITS = 2, // nothing is shown or sent as a hit
    EDITS = 4,   // every block change sent is applied, and both maps end alike
    HITS = 8,    // every shot fired hits the target under the crosshair
};

struct Row {
    std::string name;
    std::function<Scene()> scene;
    unsigned expect = 0;
    int edits = -1; // block changes the player asked for, when it is clear how many
};

std::vector<Row> rows() {
    glm::vec3 ahead{306.5f, PLATEAU_TOP + 3.0f, 300.5f};
    glm::vec3 up{304.5f, PLATEAU_TOP + 8.0f, 300.5f};
    return {
        {"rifle held", [] { return gun_held(WEAPON_RIFLE); }, EMPTIES},
        {"smg held", [] { return gun_held(WEAPON_SMG); }, EMPTIES},
        {"shotgun held", [] { return gun_held(WEAPON_SHOTGUN); }, EMPTIES},
        {"rifle tapped", [] { return gun_tapped(WEAPON_RIFLE); }, EMPTIES},
        {"smg tapped", [] { return gun_tapped(WEAPON_SMG); }, EMPTIES},
        {"shotgun tapped", [] { return gun_tapped(WEAPON_SHOTGUN); }, EMPTIES},
        {"tool change held", tool_change_held, EMPTIES},
        {"sprint release held", sprint_release_held, EMPTIES},
        {"flick shots", flick_shots, HITS},
        {"single blocks", single_blocks, EDITS, 3},
        {"line after build", line_after_build, EDITS},
        {"spade hit", spade_hit},
        {"spade destroy", spade_destroy, EDITS, 2},
        {"spade dig", spade_dig, EDITS},
        {"colour pick", colour_pick, EDITS},
        {"grenade thrown", [=] { return grenade(0.3, ahead); }},
        {"grenade held", [=] { return grenade(2.4, up); }, 0},
        {"grenade in hand", [=] { return grenade(3.4, ahead); }},
        {"grenade in hand, again", [=] { return grenade_in_hand_again(ahead); }, 0},
        {"spade far below", spade_far_below, NO_HITS},
        {"shot beyond reach", shot_beyond_reach, NO_HITS},
    };
}

float blast_gap(const Figures& f) {
    if (f.client_blasts.size() != f.server_blasts.size()) return INFINITY;
    float worst = 0;
    for (size_t i = 0; i < f.client_blasts.size(); i++)
        worst = std::max(worst, glm::length(f.client_blasts[i] - f.server_blasts[i]));
    return worst;
}

// Where the run and its row part ways, as letters: h hits shown or sent that the server did
// not apply, f shots asked for but not fired, a shots that missed the crosshair's target, m
// magazines, b blocks, g grenades differ, e edits sent but not applied, c the maps differ, x the
// blasts lie apart (by how much).
std::string verdict(const Row& row, const Figures& f) {
    std::string v;
    if (f.hits_shown != f.hits_applied || f.hits_sent != f.hits_applied) v += "h";
    if ((row.expect & NO_HITS) && (f.hits_shown || f.hits_sent)) v += "h";
    if ((row.expect & EMPTIES) && f.magazine_client != 0) v += "f";
    if (f.magazine_client != f.magazine_server) v += "m";
    if (f.blocks_client != f.blocks_server) v += "b";
    if (f.grenades_client != f.grenades_server) v += "g";
    if ((row.expect & EDITS) && f.edits_sent != f.edits_applied) v += "e";
    if (row.edits >= 0 && f.edits_applied != row.edits) v += "e";
    if ((row.expect & HITS) && f.hits_shown != 10 - f.magazine_client) v += "a";
    if (f.cells_differ) v += "c";
    float gap = blast_gap(f);
    if (gap > 0.5f) {
        char g[16];
        snprintf(g, sizeof g, "x%.1f", gap);
        v += g;
    }
    return v;
}

// One row of the table in detail: AGREEMENT_CASE="smg held" AGREEMENT_FPS=10 AGREEMENT_LAG=0.05
// (and AGREEMENT_LOG=1 for the debug log of both sides).
void show(const Row& row, int fps, double lag) {
    if (getenv("AGREEMENT_LOG")) log_set_threshold(LOG_DEBUG);
    Figures f = run(row.scene(), fps, lag);
    printf("%s at %d fps, %.3f s: %ld refused; hits %ld sent, %ld applied, %ld shown; edits %ld "
           "sent, %ld applied; magazine %d / %d, blocks %d / %d, grenades %d / %d; %d cells "
           "differ\n",
           row.name.c_str(), fps, lag, f.refusals, f.hits_sent, f.hits_applied, f.hits_shown,
           f.edits_sent, f.edits_applied, f.magazine_client, f.magazine_server, f.blocks_client,
           f.blocks_server, f.grenades_client, f.grenades_server, f.cells_differ);
    for (const glm::vec3& b : f.client_blasts)
        printf("client blast %.2f %.2f %.2f\n", b.x, b.y, b.z);
    for (const glm::vec3& b : f.server_blasts)
        printf("server blast %.2f %.2f %.2f\n", b.x, b.y, b.z);
}

TEST(Agreement, Table) {
    if (const char* name = getenv("AGREEMENT_CASE")) {
        for (const Row& row : rows())
            if (row.name == name)
                show(row, atoi(getenv("AGREEMENT_FPS") ? getenv("AGREEMENT_FPS") : "60"),
                     atof(getenv("AGREEMENT_LAG") ? getenv("AGREEMENT_LAG") : "0"));
        return;
    }
    const int FPS[] = {10, 20, 30, 60, 144};
    const double LAG[] = {0, 0.05, 0.15};
    printf("%-24s", "case");
    for (int fps : FPS)
        for (double lag : LAG) printf(" %3d/%-3d", fps, int(lag * 1000));
    printf("\n");
    for (const Row& row : rows()) {
        printf("%-24s", row.name.c_str());
        for (int fps : FPS)
            for (double lag : LAG) {
                Figures f = run(row.scene(), fps, lag);
                std::string v = verdict(row, f);
                std::string cell = std::to_string(f.refusals) + v;
                printf(" %7s", cell.c_str());
                fflush(stdout);
                EXPECT_EQ(f.refusals, 0) << row.name << " at " << fps << " fps, " << lag << " s";
                EXPECT_EQ(v, "") << row.name << " at " << fps << " fps, " << lag << " s";
            }
        printf("\n");
    }
}

} // namespace
