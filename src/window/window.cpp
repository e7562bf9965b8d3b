/*
 * Owns the single GLFW window and its OpenGL context, and connects them to the input layer and the
 * settings. The order is window_init, window_create, then window_update once per frame, and
 * window_deinit at the end. GLFW callbacks forward their arguments to the window_on_ functions,
 * except for a framebuffer resize, which updates the viewport and settings here before going to
 * window_seams. Screenshot requests are only counted when made; the next window_update reads the
 * back buffer for them before it swaps.
 */
#include "window/window.h"

#include "config/keys.h"
#include "config/settings.h"
#include "core/file.h"
#include "core/log.h"
#include "core/paths.h"
#include "window/input.h"
#include "window/screenshot.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

namespace {

// Null before window_create and after window_deinit; the functions that can be called in those
// phases test it first.
GLFWwindow* g_window = nullptr;
// Doubles as the flag that a screenshot is due. There is one slot, so the latest request's
// callback receives all shots of that frame.
void (*g_screenshot_done)(const std::string& name) = nullptr;
// Presses since the last frame: each gets its own file, even within one frame.
int g_screenshots_pending = 0;
// Requests beyond this in one frame write no file: ten requests give eight screenshots.
constexpr int SCREENSHOTS_PENDING_MAX = 8;

void on_error(int code, const char* text) {
    // Logged at FATAL but the game goes on: most window-system errors are recoverable.
    log_message(LOG_FATAL, __FILE_NAME__, __LINE__, "Major error occured: [%i] %s", code,
                text ? text : "");
}

void on_joystick(int id, int event) {
    if (event == GLFW_CONNECTED)
        window_on_joystick_connected(id, glfwGetJoystickName(id));
    else if (event == GLFW_DISCONNECTED)
        window_on_joystick_disconnected(glfwGetJoystickName(gamepad_id));
}

void on_framebuffer_size(GLFWwindow*, int w, int h) {
    glViewport(0, 0, w, h);
    settings.xres = w;
    settings.yres = h;
    // Any vsync value other than 1 turns waiting off. This also replaces an interval set earlier
    // through window_swapping.
    glfwSwapInterval(settings.vsync == 1 ? 1 : 0);
    // Text sizes follow the height, so the glyph cache starts again.
    window_seams.resized(w, h);
}

void on_cursor(GLFWwindow*, double x, double y) {
    window_on_cursor(x, y);
}
void on_scroll(GLFWwindow*, double dx, double dy) {
    window_on_scroll(dx, dy);
}
void on_char(GLFWwindow*, unsigned int codepoint) {
    window_on_char(codepoint);
}
void on_mouse_button(GLFWwindow*, int button, int action, int mods) {
    window_on_mouse_button(button, action, mods);
}
void on_key(GLFWwindow*, int key, int scancode, int action, int mods) {
    window_on_key(key, scancode, action, mods);
}

} // namespace

void window_init() {
    // Set before glfwInit, which GLFW permits, so that errors during initialisation are reported
    // too.
    glfwSetErrorCallback(on_error);
    if (!glfwInit()) log_fatal("GLFW3 init failed");
    glfwSetJoystickCallback(on_joystick);
    // The window stays hidden until window_create has positioned it, so it does not appear in one
    // place and then jump.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    if (settings.multisamples > 0) glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
    // On macOS this keeps the framebuffer at the window's own size instead of a scaled-up one.
    glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_FALSE);
    // The desktop entry names this class (StartupWMClass), so docks and task bars show the
    // window under the program's name and icon rather than under its title.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, WINDOW_CLASS);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, WINDOW_CLASS);
}

void window_create() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    int w = settings.xres > 0 ? settings.xres : 800;
    int h = settings.yres > 0 ? settings.yres : 600;
    // A window larger than the screen cannot be shown whole, and the window system
    // fails (and ends the program) on sizes far beyond it.
    if (mode && !settings.fullscreen && (w > mode->width || h > mode->height)) {
        log_warn("Window %ix%i does not fit the screen, using at most %ix%i", w, h, mode->width,
                 mode->height);
        // Each side is limited on its own, so the aspect ratio may change: 2560x1000 on a
        // 1920x1080 screen becomes 1920x1000.
        w = std::min(w, mode->width);
        h = std::min(h, mode->height);
    }
    g_window =
        glfwCreateWindow(w, h, WINDOW_TITLE, settings.fullscreen ? monitor : nullptr, nullptr);
    if (!g_window) {
        log_message(LOG_FATAL, __FILE_NAME__, __LINE__, "Could not open window");
        glfwTerminate();
        log_exit_fatal();
    }
    // Centres the window: 800x600 on a 1920x1080 screen goes to 560, 240.
    if (mode && !settings.fullscreen)
        glfwSetWindowPos(g_window, static_cast<int>((mode->width - w) * 0.5f),
                         static_cast<int>((mode->height - h) * 0.5f));
    glfwShowWindow(g_window);
    glfwMakeContextCurrent(g_window);
    // The size the window system gave, which is not always the size asked for.
    glfwGetFramebufferSize(g_window, &settings.xres, &settings.yres);
    // Installed once the context is current, because on_framebuffer_size makes OpenGL calls. The
    // starting size is read directly above and does not go through window_seams.resized.
    glfwSetFramebufferSizeCallback(g_window, on_framebuffer_size);
    glfwSetCursorPosCallback(g_window, on_cursor);
    glfwSetKeyCallback(g_window, on_key);
    glfwSetMouseButtonCallback(g_window, on_mouse_button);
    glfwSetScrollCallback(g_window, on_scroll);
    glfwSetCharCallback(g_window, on_char);
    // GLFW applies raw motion only while the cursor is disabled, so the normal cursor keeps the
    // system's acceleration.
    if (glfwRawMouseMotionSupported()) glfwSetInputMode(g_window, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
}

void window_apply_mode() {
    // Hints persist between windows, so 0 is set explicitly to undo an earlier sample count. It
    // comes before the window test so that it also counts for a window not yet created.
    glfwWindowHint(GLFW_SAMPLES, settings.multisamples > 0 ? settings.multisamples : 0);
    if (!g_window) return;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return;
    // GLFW rejects sizes below 1.
    int w = std::max(settings.xres, 1), h = std::max(settings.yres, 1);
    if (settings.fullscreen) {
        glfwSetWindowMonitor(g_window, monitor, 0, 0, w, h, mode->refreshRate);
        return;
    }
    // As at creation: never larger than the screen.
    w = std::min(w, mode->width);
    h = std::min(h, mode->height);
    glfwSetWindowMonitor(g_window, nullptr, (mode->width - w) / 2, (mode->height - h) / 2, w, h, 0);
}

void window_deinit() {
    if (g_window) glfwDestroyWindow(g_window);
    // Cleared so that later calls see no window and a second window_deinit does not destroy it
    // twice.
    g_window = nullptr;
    glfwTerminate();
}

bool window_closed() {
    // Having no window counts as closed, so a loop that waits on this ends.
    return !g_window || glfwWindowShouldClose(g_window);
}

void window_update() {
    if (!g_window) return;
    if (g_screenshot_done) {
        // The request is taken out and cleared before the callbacks run, so a new request made
        // inside done is kept for the next frame instead of being wiped.
        auto done = g_screenshot_done;
        int count = g_screenshots_pending;
        g_screenshot_done = nullptr;
        g_screenshots_pending = 0;
        for (int i = 0; i < count; i++) done(window_screenshot());
    }
    glfwSwapBuffers(g_window);
    glfwPollEvents();
}

void window_swapping(int interval) {
    if (g_window) glfwSwapInterval(interval);
}

void window_title(const char* title) {
    if (g_window) glfwSetWindowTitle(g_window, title);
}

void window_mousemode(int mode) {
    if (!g_window) return;
    glfwSetInputMode(g_window, GLFW_CURSOR,
                     mode == WINDOW_CURSOR_DISABLED ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

int window_get_mousemode() {
    if (!g_window) return WINDOW_CURSOR_NORMAL;
    return glfwGetInputMode(g_window, GLFW_CURSOR) == GLFW_CURSOR_DISABLED ? WINDOW_CURSOR_DISABLED
                                                                           : WINDOW_CURSOR_NORMAL;
}

void window_mouseloc(double* x, double* y) {
    *x = 0.0;
    *y = 0.0;
    if (g_window) glfwGetCursorPos(g_window, x, y);
}

const char* window_clipboard() {
    // GLFW owns the returned text, and it lasts only until the next clipboard call or the
    // library's termination; copy it to keep it.
    return g_window ? glfwGetClipboardString(g_window) : nullptr;
}

void window_keyname(int raw_key, char* buffer, size_t size) {
    // A size of 0 would wrap around in size - 1 below.
    if (!buffer || size == 0) return;
    // Null for keys that print nothing, such as Escape; those take their name from
    // config_key_name.
    const char* name = g_window ? glfwGetKeyName(raw_key, 0) : nullptr;
    if (name && *name) {
        // Printable keys: the layout's character, upper case like the key caps.
        size_t n = strnlen(name, size - 1);
        for (size_t i = 0; i < n; i++) {
            char c = name[i];
            buffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        buffer[n] = 0;
        return;
    }
    config_key_name(raw_key, buffer, size);
}

// Toggles between the monitor's current mode and a centred 800x600 window. The earlier window size
// is not remembered, and the new size reaches settings through the framebuffer callback.
void window_fullscreen() {
    if (!g_window) return;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return;
    if (!settings.fullscreen) {
        glfwSetWindowMonitor(g_window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
        settings.fullscreen = 1;
    } else {
        glfwSetWindowMonitor(g_window, nullptr, (mode->width - 800) / 2, (mode->height - 600) / 2,
                             800, 600, 0);
        settings.fullscreen = 0;
    }
}

void window_gamepad_poll() {
    // With no gamepad nothing is fed at all, since even an empty poll would clear the direction
    // keys in window_key_down.
    if (!gamepad_active || !glfwJoystickIsGamepad(gamepad_id)) return;
    GLFWgamepadstate raw;
    if (!glfwGetGamepadState(gamepad_id, &raw)) {
        window_gamepad_feed(nullptr);
        return;
    }
    WindowGamepadState state;
    // The arrays are copied whole, so a size that differs from GLFW's must stop the build.
    static_assert(sizeof state.buttons == sizeof raw.buttons);
    static_assert(sizeof state.axes == sizeof raw.axes);
    memcpy(state.buttons, raw.buttons, sizeof state.buttons);
    memcpy(state.axes, raw.axes, sizeof state.axes);
    window_gamepad_feed(&state);
}

void window_screenshot_request(void (*done)(const std::string& name)) {
    g_screenshot_done = done;
    if (g_screenshots_pending < SCREENSHOTS_PENDING_MAX) g_screenshots_pending++;
}

std::string window_screenshot() {
    std::string path = screenshot_path(time(nullptr));
    // Drops the folder: "screenshots/a.png" gives "a.png". Without a slash, npos + 1 wraps to 0
    // and the whole path stays.
    std::string name = path.substr(path.find('/') + 1);
    int w = settings.xres, h = settings.yres;
    if (w <= 0 || h <= 0) return name;
    std::vector<uint8_t> pixels;
    try {
        // Widened before multiplying, because 32768 x 32768 x 4 would overflow an int.
        pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    } catch (const std::bad_alloc&) {
        log_fatal("Critical error: memory allocation failed (%s:%d)", "keys", __LINE__);
    }
    // Rows are packed without padding, to match the w * h * 4 bytes allocated.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<uint8_t> png = screenshot_encode(pixels, w, h);
    if (png.empty()) return name;
    // Names have one-second resolution: a second shot in the same second gets "-1".
    std::string written = file_write_unique(user_base(USER_DIR_DATA), path,
                                            std::span<const uint8_t>(png.data(), png.size()));
    // Taken from the path really written, which may carry a suffix; if writing failed, the
    // intended name is returned.
    return written.empty() ? name : written.substr(written.find('/') + 1);
}
