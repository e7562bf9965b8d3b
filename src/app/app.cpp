#include "app/app.h"

#include "app/args.h"
#include "app/keys.h"
#include "app/timing.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/file.h"
#include "core/heap.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "demo/playback.h"
#include "demo/recording.h"
#include "frame/frame.h"
#include "frame/players.h"
#include "front/fetch.h"
#include "front/open_url.h"
#include "front/ping.h"
#include "front/saved.h"
#include "front/serverlist.h"
#include "game/camera.h"
#include "game/grenades.h"
#include "game/live_map.h"
#include "game/match_state.h"
#include "game/particles.h"
#include "game/player.h"
#include "game/seams.h"
#include "game/state.h"
#include "game/step.h"
#include "game/tracers.h"
#include "game/weapons.h"
#include "gfx/chunk_gl.h"
#include "gfx/font.h"
#include "gfx/gpu_buffer.h"
#include "gfx/kv6_draw.h"
#include "gfx/texture.h"
#include "hud/browser.h"
#include "hud/connecting.h"
#include "hud/demo_screen.h"
#include "hud/hud_seams.h"
#include "hud/hud_session.h"
#include "hud/ingame_input.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "hud/ui_glue.h"
#include "mesh/chunk.h"
#include "session/connection.h"
#include "session/map_transfer.h"
#include "session/network.h"
#include "session/seams.h"
#include "sound/events.h"
#include "sound/sound.h"
#include "window/input.h"
#include "window/window.h"
#include "world/collapse.h"
#include "world/debris.h"
#include "world/map.h"
#include "world/seams.h"

#include <GL/glew.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

int fps = 0;

namespace {

// SIGINT and SIGTERM end the loop like closing the window, so the exit handler runs
// and the log is complete.
volatile sig_atomic_t g_quit = 0;
void on_quit_signal(int) {
    g_quit = 1;
}

const char* gl_text(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

// Section "debug" of config.ini, for developers and the end-to-end tests:
// "log_level" (trace, debug, info, warn, error or 0..4) lowers or raises the log
// threshold; "start_screen" = "ingame" opens the game screen at start; "asset_root"
// reads the assets from that folder, relative to the working directory or absolute (a sanitizer
// build without its own asset tree); "join_team" (-1 spectator, 0 or 1) answers the team
// menu as soon as it opens (the first team's and the second's with the rifle), through the
// menu's own keys; "url_opener" is the program that opens web addresses instead of xdg-open;
// "log_ui" = 1 logs where the menus' and the HUD's texts are drawn (for tests that read them);
// "still_background" = 1 holds the menus' background still (tests that compare pictures);
// "effects_scene" = "T,G,P,S[,E]" keeps T tracers, G grenades and P particles in front of the
// camera from S seconds after start-up on, on and off every E seconds when E is given (for
// measuring what they cost).
bool g_start_ingame = false;
std::optional<int> g_join_team; // TEAM_FIRST, TEAM_SECOND or TEAM_SPECTATOR

struct EffectsScene {
    int tracers = 0, grenades = 0, particles = 0;
    double start = -1; // none
    double every = 0;  // seconds on, then as many off; 0: on for good
    int shown = -1;    // the phase last logged
};
EffectsScene g_scene;

void read_debug_section() {
    static constexpr const char* LEVELS[] = {"trace", "debug", "info", "warn", "error"};
    for (const ConfigEntry& e : config_file) {
        if (strcmp(e.section, "debug") != 0) continue;
        if (strcmp(e.key, "log_level") == 0) {
            for (int i = 0; i < 5; i++)
                if (strcasecmp(e.value, LEVELS[i]) == 0 || (e.value[0] == '0' + i && !e.value[1]))
                    log_set_threshold(i);
        } else if (strcmp(e.key, "start_screen") == 0) {
            g_start_ingame = strcmp(e.value, "ingame") == 0;
        } else if (strcmp(e.key, "asset_root") == 0) {
            asset_set_root(e.value);
        } else if (strcmp(e.key, "log_ui") == 0) {
            hud_ui_log_layout = atoi(e.value) != 0;
        } else if (strcmp(e.key, "still_background") == 0) {
            menu_background_still = atoi(e.value) != 0;
        } else if (strcmp(e.key, "url_opener") == 0) {
            open_url_set_program(e.value);
        } else if (strcmp(e.key, "effects_scene") == 0) {
            EffectsScene sc;
            if (sscanf(e.value, "%d,%d,%d,%lf,%lf", &sc.tracers, &sc.grenades, &sc.particles,
                       &sc.start, &sc.every) >= 4 &&
                sc.start >= 0 && sc.every >= 0)
                g_scene = sc;
        } else if (strcmp(e.key, "join_team") == 0) {
            int team = atoi(e.value);
            if (team == TEAM_SPECTATOR || team_is_playing(team)) g_join_team = team;
        }
    }
}

void open_day_log() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[64];
    strftime(name, sizeof name, "logs/%m-%d-%Y.log", &local);
    log_open_file(user_path(USER_DIR_STATE, name).c_str());
}

const char* env_lookup(const char* name) {
    return getenv(name);
}

// The build tree (and --portable) keeps the player's files in the working directory; an
// installed program uses the per-user folders.
void choose_user_dirs(bool portable) {
    user_dirs_set(portable || !program_installed() ? user_dirs_portable()
                                                   : user_dirs_xdg(env_lookup));
    for (const MainDirectory& d : MAIN_DIRECTORIES) user_dir_make(d.kind, d.name);
    user_dir_make(USER_DIR_CONFIG, nullptr);
    map_cache_set_root(user_base(USER_DIR_CACHE));
}

void log_user_dirs() {
    const UserDirs& d = user_dirs();
    if (d.portable) return;
    log_info("Settings in %s, logs in %s, map cache in %s, screenshots and maps in %s",
             text_printable(d.dir[USER_DIR_CONFIG]).c_str(),
             text_printable(d.dir[USER_DIR_STATE]).c_str(),
             text_printable(d.dir[USER_DIR_CACHE]).c_str(),
             text_printable(d.dir[USER_DIR_DATA]).c_str());
}

void sleep_seconds(double seconds) {
    if (!(seconds > 0.0)) return;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec > 999999999) ts.tv_nsec = 999999999;
    nanosleep(&ts, nullptr);
}

// The logical keys that drive the local player and the free camera.
PlayerControls controls_from_keys() {
    PlayerControls c{};
    c.forward = window_key_down[WINDOW_KEY_UP];
    c.backward = window_key_down[WINDOW_KEY_DOWN];
    c.left = window_key_down[WINDOW_KEY_LEFT];
    c.right = window_key_down[WINDOW_KEY_RIGHT];
    c.jump = window_key_down[WINDOW_KEY_SPACE];
    c.crouch = window_key_down[WINDOW_KEY_CROUCH];
    c.sneak = window_key_down[WINDOW_KEY_SNEAK];
    c.sprint = window_key_down[WINDOW_KEY_SPRINT];
    c.chat_open = keys_chat_open();
    c.hold_down_sights = settings.hold_down_sights != 0;
    return c;
}

// The team menu opened (the HUD opened it first): "[debug] join_team" answers it with the
// menu's keys, as a player would, once per run.
void team_menu_opened(const Event&, void*) {
    static bool answered = false;
    if (!g_join_team || answered || demo_playing()) return;
    answered = true;
    int team = *g_join_team;
    int key = team == TEAM_SPECTATOR ? WINDOW_KEY_SELECT3 : WINDOW_KEY_SELECT1 + team;
    hud_selection_menu_key(key);
    if (hud_selection.menu == SELECTION_WEAPON) hud_selection_menu_key(WINDOW_KEY_SELECT1);
}

// Keeps the measuring scene's tracers, grenades and particles alive ahead of the camera.
void effects_scene_top_up(double now, const MapQuery& map) {
    if (g_scene.start < 0 || now < g_scene.start) return;
    int phase = g_scene.every > 0 ? int((now - g_scene.start) / g_scene.every) % 2 : 0;
    if (phase != g_scene.shown) {
        g_scene.shown = phase;
        if (phase) {
            tracers().clear();
            grenades().clear();
            particles().clear();
            log_info("Effects scene off");
        } else {
            log_info("Effects scene on: %d tracers, %d grenades, %d particles", g_scene.tracers,
                     g_scene.grenades, g_scene.particles);
        }
    }
    if (phase) return;
    Rand15& r = particles_random();
    // The overview looks straight down from just above the highest blocks: the scene keeps
    // to the nearer half, above the ground.
    const bool overview = camera.mode == CAM_OVERVIEW;
    const glm::vec3 f = overview ? glm::vec3(0, -1, 0) : camera_view_direction();
    const glm::vec3 flat(-f.z, 0, f.x);
    const glm::vec3 side = glm::length(flat) > 1e-3f ? glm::normalize(flat) : glm::vec3(1, 0, 0);
    const glm::vec3 up = glm::cross(side, f);
    const float reach = overview ? 0.5f : 1.0f;
    auto ahead = [&](float near, float far) {
        return camera.pos + f * rand15_range(r, near * reach, far * reach) +
               side * rand15_range(r, -6, 6) + up * rand15_range(r, -2, 2);
    };
    for (size_t i = tracers().size(); i < size_t(g_scene.tracers); i++)
        tracer_add(int(i % 3), ahead(8, 30), side * 8.0f, map, {}, now);
    for (size_t i = grenades().size(); i < size_t(g_scene.grenades); i++)
        grenade_add_flight(int(i % 2), 1e6f, ahead(6, 12), glm::vec3(0), now);
    for (size_t i = particles().size(); i < size_t(g_scene.particles); i++)
        particles_cubes(1, 0x3050A0 + uint32_t(i % 64) * 0x020201, ahead(6, 25), 2, 0.1f, 0.4f, 1,
                        now);
}

void camera_settings_from(const Settings& s) {
    camera_settings.mouse_sensitivity = s.mouse_sensitivity;
    camera_settings.invert_y = s.inverty != 0;
    camera_settings.fov = s.camera_fov;
    camera_settings.hold_down_sights = s.hold_down_sights != 0;
}

// "Apply changes" of the settings screen, with settings already holding the new values.
void apply_settings(const Settings& before) {
    window_apply_mode();
    window_swapping(frame_swap_interval(settings.vsync));
    config_seams.gain(static_cast<float>(settings.volume) / 10.0f);
    camera_settings_from(settings);
    demo_record_options.auto_record = settings.auto_record != 0;
    if (before.ambient_occlusion != settings.ambient_occlusion ||
        before.greedy_meshing != settings.greedy_meshing) {
        // The meshing workers take the options at once; every chunk is meshed anew.
        chunk_set_options(settings.ambient_occlusion != 0, settings.greedy_meshing != 0);
        chunk_rebuild_all();
    }
}

// Offline (a map file, the in-game screen at start) the local player is slot 0, with a
// player's supplies.
void offline_local_player() {
    game.local.slot = 0;
    local_player_spawn(game.local, WEAPON_RIFLE);
}

// A map file opened from the server browser: the map, the player over its centre, first
// person.
bool load_map_file(const uint8_t* data, size_t size) {
    if (map_replace(data, size) <= 0) return false;
    game_map_reset();
    hud_selection_reset();
    chunk_rebuild_all();
    frame_map_rebuilt();
    offline_local_player();
    camera.mode = CAM_FIRST_PERSON;
    camera.pos = glm::vec3(256.0f, 63.0f, 256.0f);
    game.players[0].pos = glm::vec3(256.0f, 63.0f, 256.0f);
    log_info("Map file loaded (%zu bytes)", size);
    return true;
}

void wire_menus() {
    menu_seams.connect = [](const char* address) {
        frame_connect_started(clock_now());
        return network_connect_start(address);
    };
    menu_seams.connect_cancel = network_connect_cancel;
    menu_seams.disconnect = network_disconnect;
    menu_seams.connected = [] { return connection.session.connected; };
    menu_seams.load_map = load_map_file;
    menu_seams.apply_settings = apply_settings;
    menu_seams.title = window_title;
    menu_seams.release_cursor = [] {
        if (window_get_mousemode() == WINDOW_CURSOR_DISABLED)
            window_mousemode(WINDOW_CURSOR_NORMAL);
    };
    menu_seams.key_name = window_keyname;
    hud_session_install();
    event_listen(EVENT_MAP_READY, team_menu_opened);
    // Demos: what the connection gets and sends goes into a running recording.
    session_seams.message_received = demo_record_received;
    session_seams.message_sent = demo_record_sent;
    demo_record_options.auto_record = settings.auto_record != 0;
    demo_record_options.client_version = CW_VERSION;
    keys_seams.record_demo = [] {
        if (!demo_playing()) demo_record_toggle(clock_now());
    };
}

void command_line_join_failed(const char*) {
    log_error("Error: Connection failed (use --help for instructions)");
    exit(1);
}

int run_loop() {
    FrameClock clock, view_clock;
    int frames = 0;
    double counted_since = 0.0;
    // The frame rate and the frame cap are the window's, in real time: a demo's playback
    // runs the clock slower, faster or not at all.
    double real_start = clock_real();
    for (;;) {
        if (window_closed() || g_quit) return 0;
        const double now = clock_now();
        double dt = now - clock.frame_start;
        clock.frame_start = now;
        const double real_now = clock_real();
        const double real_dt = real_now - real_start;
        real_start = real_now;

        // The frame's input, then the game in its fixed steps, then the network (what the
        // steps made leaves now, what arrived is drawn), then the picture.
        HudScreen* screen = active_screen;
        const bool world = screen && screen->draws_world;
        MapQuery map = map_query_live();
        PlayerControls controls = controls_from_keys();
        game_advance(game, now, game_command_sample(controls, hud_selection.menu != SELECTION_NONE),
                     map, world);
        // Effects and the free cameras move in steps of the frame's length (at most 1/60 s).
        FrameSteps steps = frame_advance(clock, dt, world);
        float step = static_cast<float>(steps.variable_step);
        // A demo's viewer flies in real time, also while the demo holds still or hurries.
        const bool viewer = demo_playing();
        for (int i = 0; i < steps.variable; i++) {
            if (!viewer) camera_update(step, controls, map, now);
            tracers_update(step, now);
            particles_update(step, now, map);
            effects_scene_top_up(now, map);
            map_debris_accept();
            map_debris_update(step);
        }
        if (viewer) {
            FrameSteps view = frame_advance(view_clock, real_dt, world);
            for (int i = 0; i < view.variable; i++)
                camera_update(static_cast<float>(view.variable_step), controls, map, now);
        }
        network_update(game);
        demo_play_update();
        demo_record_update();

        frame_render(game, settings.xres, settings.yres);
        sound_update(camera_listener());
        window_update();
        window_gamepad_poll();

        double elapsed = clock_real() - real_start;
        // The menus are capped whatever vsync says for the game.
        sleep_seconds(frame_cap_sleep(menu_frame_cap(settings.vsync, active_screen), elapsed));
        fps = frame_fps(real_dt);
        // Frames counted over each whole second, for developers (debug level).
        frames++;
        if (clock.frame_start - counted_since >= 1.0) {
            log_debug("frames in the last second: %i", frames);
            frames = 0;
            counted_since = clock.frame_start;
        }
        log_flush();
    }
}

} // namespace

void main_init() {
    // OpenGL fixed state.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);

    // The empty map and the collapse worker; edited cells reach the chunk mesher.
    map_init();
    world_seams.block_changed = chunk_block_update;
    world_seams.air_opened = chunk_mark;
    collapse_start();
    keys_seams.save_map = [](const std::string& name) {
        std::vector<uint8_t> bytes = map_encode();
        std::string written = file_write_unique(user_base(USER_DIR_DATA), name, bytes);
        if (written.empty()) log_error("could not write map file %s", name.c_str());
        return written;
    };

    font_init();
    window_seams.resized = [](int, int) { font_cache_clear(); };
    gpu_init(settings.force_displaylist != 0);
    particles_reset();
    world_seams.debris_particle = [](const DebrisParticle& d) {
        Particle p;
        p.pos = d.position;
        p.velocity = d.velocity;
        p.size = d.size;
        p.color = d.color;
        p.created = clock_now();
        particles_add(p);
    };
    session_seams.particles = [](float x, float y, float z, uint32_t color, float speed,
                                 float size) {
        particles_burst(color, glm::vec3(x, y, z), speed, size, clock_now());
    };
    frame_init();

    session_seams.chunk_rebuild_all = [] {
        chunk_rebuild_all();
        frame_map_rebuilt();
    };
    session_seams.chunks_flush = chunk_queue_blocks;
    session_seams_install_live();
    network_init();

    PingConfig ping;
    ping.lan_broadcast = settings.lan_broadcast;
    ping_start(ping, serverlist_add_or_update, serverlist_lan_end);
    fetch_configure(settings.serverlist_host, settings.service_host);
    saved_load();
    wire_menus();
    kv6_models_init();
    // A changed drawing setting takes effect on the next draw.
    config_seams.saving = kv6_release_all;
    texture_init();
    chunk_set_overview_texture(textures.minimap.id);
    browser_news_image = hud_news_image;
    sound_init(settings.volume);
    config_seams.gain = sound_set_gain;
    session_seams.sound_at = sound_event_at;
    session_seams.sound_local = sound_event_local;
    game_seams.player_sound = sound_event_player;
    game_seams.sound = sound_event_game;
    hud_seams.sound_local = sound_event_local;
    world_seams.sound = sound_event_point;
    tracers_reset();

    window_seams.key = keys;
    screen_input_install();
    screen_serverlist.ui = hud_ui_create();
    screen_settings.ui = hud_ui_create();
    screen_controls.ui = hud_ui_create();
    screen_connecting.ui = hud_ui_create();
    screen_demos.ui = hud_ui_create();
    screen_switch(&screen_serverlist);

    chunk_set_options(settings.ambient_occlusion != 0, settings.greedy_meshing != 0);
    chunk_init(chunk_map_source);

    grenades_reset();
    session_seams.grenade_add = [](int team, float fuse, const float* p, const float* v,
                                   double now) {
        grenade_add_flight(team, fuse, glm::vec3(p[0], p[1], p[2]), glm::vec3(v[0], v[1], v[2]),
                           now);
    };
    // The local player's actions reach the server and the HUD.
    local_gun_reset();
    session_seams.reload_cancel = weapon_reload_cancel;
    game_seams.send = [](const Packet& p) {
        if (auto hit = std::get_if<PacketHit>(&p)) match_hit_reported(*hit, clock_now());
        network_send_packet(p);
    };
    game_seams.shot = [](uint8_t buttons, glm::vec3 d) {
        const float dir[3] = {d.x, d.y, d.z};
        if (game.local.slot) network_send_shot(*game.local.slot, buttons, dir);
    };
    game_seams.buttons = [](uint8_t buttons) {
        if (game.local.slot) network_send_buttons(*game.local.slot, buttons);
    };
    game_seams.center_message = [](const char* text, uint32_t color, float seconds) {
        log_debug("Centre message: %s", text);
        session_seams.center_message(text, color, seconds);
    };
    camera_settings_from(settings);
    hud_seams.fps = [] { return fps; };
    hud_seams.tracers = tracers_each_on_map;
    hud_seams.player_figure = frame_player_figure;
}

void main_shutdown() {
    // A recording gets its last messages and its length before the connection goes.
    demo_record_stop();
    demo_play_stop();
    ping_stop();
    fetch_reset();
    network_disconnect(); // the goodbye goes out now
    chunk_shutdown();
    collapse_stop();
    // The device closes so that its mixer stops before the process ends (and a
    // file-writing backend finishes its file).
    sound_shutdown();
    window_deinit();
    // The server's answer is waited for with the window gone: only the process waits.
    network_shutdown();
    log_flush();
}

int main_run(int argc, char** argv) {
    bool heap_warm = heap_keep_warm();
    AppArgs args = app_parse_args(argc, argv);
    // Answered before anything needs a display or touches the disk.
    if (args.version) {
        printf("cubewright %s\n", CW_VERSION);
        return 0;
    }
    log_set_threshold(LOG_INFO);
    if (args.help) {
        log_info("Usage: client                     [server browser]");
        log_info("       client -kel://<ip>:<port>  [custom address]");
        log_flush();
        return 0;
    }

    settings = settings_default();
    choose_user_dirs(args.portable);
    open_day_log();
    srand(static_cast<unsigned>(time(nullptr)));
    log_info("Game started!");
    if (!heap_warm) log_warn("heap settings refused; frames may run slower");
    log_user_dirs();

    config_reload();
    read_debug_section();
    log_info("Assets from %s", text_printable(asset_root()).c_str());

    window_init();
    window_create();

    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) log_error("Could not load extended OpenGL functions!");
    log_info("Vendor: %s", gl_text(GL_VENDOR));
    log_info("Renderer: %s", gl_text(GL_RENDERER));
    log_info("Version: %s", gl_text(GL_VERSION));
    if (settings.multisamples > 0) {
        glEnable(GL_MULTISAMPLE);
        log_info("MSAAx%i on", settings.multisamples);
    }
    // A lost context reports errors forever, so the drain is bounded.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {}

    main_init();
    atexit(main_shutdown);
    window_swapping(frame_swap_interval(settings.vsync));

    if (!args.demo.empty()) {
        if (!hud_demo_play(args.demo)) screen_switch(&screen_demos);
    } else if (args.join) {
        demo_note_server(args.address.c_str(), "");
        // Drawn like a join from the list; a failure ends the program.
        if (!hud_connect({args.address, "", false, command_line_join_failed}))
            command_line_join_failed(nullptr);
    } else if (g_start_ingame) {
        offline_local_player();
        screen_switch(&screen_ingame);
    }
    struct sigaction quit = {};
    quit.sa_handler = on_quit_signal;
    sigemptyset(&quit.sa_mask);
    sigaction(SIGINT, &quit, nullptr);
    sigaction(SIGTERM, &quit, nullptr);
    log_flush();
    return run_loop();
}
