#include "core/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

struct LevelInfo {
    const char* name;
    const char* colour; // escape sequence for the level name
};

constexpr LevelInfo LEVELS[] = {
    {"TRACE", "\033[92m"}, // bright green
    {"DEBUG", "\033[96m"}, // bright cyan
    {"INFO", "\033[92m"},  // bright green
    {"WARN", "\033[33m"},  // dark yellow
    {"ERROR", "\033[91m"}, // bright red
    {"FATAL", "\033[91m"}, // bright red
};

constexpr const char* WHITE = "\033[37m";
constexpr const char* GREY = "\033[90m";
constexpr const char* RESET = "\033[0m";

std::mutex g_lock;
std::atomic<int> g_threshold{LOG_INFO};
FILE* g_file = nullptr;
bool g_dirty = false;
int g_colours = -1; // -1: decide from isatty on first use
// Static initialisation runs on the thread that enters main.
const std::thread::id g_main_thread = std::this_thread::get_id();

bool use_colours() {
    if (g_colours < 0) g_colours = isatty(STDERR_FILENO) ? 1 : 0;
    return g_colours == 1;
}

} // namespace

void log_set_threshold(int level) {
    g_threshold = level;
}
int log_threshold() {
    return g_threshold;
}

void log_set_console_colours(bool on) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_colours = on ? 1 : 0;
}

bool log_open_file(const char* path) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_file) fclose(g_file);
    g_file = fopen(path, "a");
    g_dirty = false;
    return g_file != nullptr;
}

void log_close_file() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_file) fclose(g_file);
    g_file = nullptr;
}

void log_flush() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_file && g_dirty) fflush(g_file);
    g_dirty = false;
    fflush(stderr);
}

void log_exit_fatal() {
    log_flush();
    // On the main thread the exit handlers run (they stop the workers and close the
    // connection); a worker, or a fatal error inside a handler, ends at once.
    static std::atomic<bool> exiting{false};
    if (std::this_thread::get_id() == g_main_thread && !exiting.exchange(true)) std::exit(1);
    std::_Exit(1);
}

void log_message(int level, const char* file, int line, const char* fmt, ...) {
    if (level < g_threshold) return;
    if (level < LOG_TRACE) level = LOG_TRACE;
    if (level > LOG_FATAL) level = LOG_FATAL;
    const LevelInfo& info = LEVELS[level];

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char clock[16];
    char stamp[32];
    strftime(clock, sizeof clock, "%H:%M:%S", &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);

    // Text after the level name always starts six columns after the name's start.
    const char* pad = info.name[4] ? " " : "  ";

    std::lock_guard<std::mutex> guard(g_lock);
    if (use_colours())
        fprintf(stderr, "%s%s %s%s%s%s%s:%d: %s%s\n", WHITE, clock, info.colour, info.name, pad,
                GREY, file, line, RESET, text);
    else
        fprintf(stderr, "%s %s%s%s:%d: %s\n", clock, info.name, pad, file, line, text);
    if (g_file) {
        fprintf(g_file, "%s %-5s %s:%d: %s\n", stamp, info.name, file, line, text);
        g_dirty = true;
    }
}
