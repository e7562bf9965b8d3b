#include "app/app.h"

#include "app/frame.h"
#include "app/keys.h"
#include "config/settings.h"
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "hud/render2d.h"
#include "hud/screen.h"
#include "hud/ui_glue.h"
#include "session/network.h"
#include "session/seams.h"
#include "window/input.h"
#include "window/window.h"
#include "world/collapse.h"
#include "world/debris.h"
#include "world/map.h"

#include <GL/glew.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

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
// "log_level" (trace, debug, info, warn, error or 0..4) sets the log threshold.

void read_debug_section() {
    static constexpr const char* LEVELS[] = {"trace", "debug", "info", "warn", "error"};
    for (const ConfigEntry& e : config_file) {
        if (strcmp(e.section, "debug") != 0) continue;
        if (strcmp(e.key, "log_level") != 0) continue;
        for (int i = 0; i < 5; i++)
            if (strcasecmp(e.value, LEVELS[i]) == 0 || (e.value[0] == '0' + i && !e.value[1]))
                log_set_threshold(i);
    }
}

void open_day_log() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char path[64];
    strftime(path, sizeof path, "logs/%m-%d-%Y.log", &local);
    log_open_file(path);
}

void sleep_seconds(double seconds) {
    if (!(seconds > 0.0)) return;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec > 999999999) ts.tv_nsec = 999999999;
    nanosleep(&ts, nullptr);
}

// Stands in for the world frame until the world renderer exists: clears to the
// menu background, then the active screen's 3D and 2D passes.
void render_frame() {
    glClearColor(0.09f, 0.11f, 0.15f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    HudScreen* screen = active_screen;
    if (!screen) return;
    if (screen->render_3d) screen->render_3d();
    screen_render_2d(screen, settings.xres, settings.yres);
    glEnable(GL_DEPTH_TEST);
}

int run_loop() {
    FrameClock clock;
    for (;;) {
        if (window_closed() || g_quit) return 0;
        double dt = static_cast<double>(window_time()) - clock.frame_start;
        clock.frame_start = static_cast<double>(window_time());

        HudScreen* screen = active_screen;
        FrameSteps steps = frame_advance(clock, dt, screen && screen->draws_world);
        for (int i = 0; i < steps.fixed; i++) {
            // Fixed step: player physics, then grenades, once those modules exist.
        }
        for (int i = 0; i < steps.variable; i++) {
            // Smoothing, camera, tracers and particles join here as they arrive.
            map_debris_accept();
            map_debris_update(static_cast<float>(steps.variable_step));
        }

        render_frame();
        // Sound updates here once sound exists.
        network_update();
        window_update();
        window_gamepad_poll();

        double elapsed = static_cast<double>(window_time()) - clock.frame_start;
        sleep_seconds(frame_cap_sleep(settings.vsync, elapsed));
        fps = frame_fps(dt);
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

    // The empty map and the collapse worker.
    map_init();
    collapse_start();
    keys_save_map = [](const char* path) { return map_save(path) > 0; };

    // As their modules arrive: gl_has_v2, fonts, matrix stack, particles and the
    // shared tesselator.

    session_seams.time = window_time;
    session_seams.show_server_list = [] { screen_switch(&screen_serverlist); };
    session_seams.map_replace = [](const uint8_t* data, size_t size) { map_replace(data, size); };
    network_init();

    // As their modules arrive: ping and LAN workers, KV6 models, textures, sound,
    // tracers.

    window_set_key_handler(keys);
    screen_serverlist.ui = hud_ui_create();
    screen_settings.ui = hud_ui_create();
    screen_controls.ui = hud_ui_create();
    screen_switch(&screen_serverlist);

    // Then: chunk grid and meshing workers, grenades, local player defaults.
}

void main_shutdown() {
    // Ping workers are stopped here once they exist.
    network_shutdown();
    collapse_stop();
    window_deinit();
    log_flush();
}

int main_run(int argc, char** argv) {
    settings = settings_default();
    for (const char* dir : MAIN_DIRECTORIES)
        if (!file_dir_exists(dir)) file_dir_create(dir);
    log_set_threshold(LOG_INFO);
    open_day_log();
    srand(static_cast<unsigned>(time(nullptr)));
    log_info("Game started!");

    config_reload();
    read_debug_section();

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

    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0) {
            log_info("Usage: client                     [server browser]");
            log_info("       client -kel://<ip>:<port>  [custom address]");
            exit(0);
        }
        // The leading character is the documented form's dash.
        const char* address = argv[1][0] ? argv[1] + 1 : argv[1];
        if (!network_connect_address(address)) {
            log_error("Error: Connection failed (use --help for instructions)");
            exit(1);
        }
        log_info("Connection to %s successful", text_printable(address).c_str());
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
