// One logger for the whole program and all its threads: console (stderr) and the
// day's log file. Whole messages are serialised by one mutex.
#pragma once

#include <cstdio>

enum LogLevel {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
};

// file is the source file's base name, as __FILE_NAME__ gives it.
void log_message(int level, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

void log_set_threshold(int level);
int log_threshold();
// Opens (appends to) the log file; a file that cannot be opened only suppresses file output.
bool log_open_file(const char* path);
void log_close_file();
// The file is not flushed per message; the frame loop and the exit paths flush it.
void log_flush();
// Console colours are escape sequences, used only when stderr is a terminal.
// Tests force them off or on.
void log_set_console_colours(bool on);

// Flushes the file and ends the process with status 1: through the exit handlers when
// called on the main thread, at once on any other.
[[noreturn]] void log_exit_fatal();

#define log_trace(...) log_message(LOG_TRACE, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_message(LOG_DEBUG, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_info(...) log_message(LOG_INFO, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_message(LOG_WARN, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_error(...) log_message(LOG_ERROR, __FILE_NAME__, __LINE__, __VA_ARGS__)
// FATAL always ends the process with status 1 after the line is written.
#define log_fatal(...)                                                                             \
    (log_message(LOG_FATAL, __FILE_NAME__, __LINE__, __VA_ARGS__), log_exit_fatal())

// The allocation-failure convention: names the allocating function and line, then exits.
#define CW_ALLOC_FAILED()                                                                          \
    log_fatal("Critical error: memory allocation failed (%s:%d)", __func__, __LINE__)
