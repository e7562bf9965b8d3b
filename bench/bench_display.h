// A private Xvfb server for the benchmarks that draw: started on a free display (Xvfb picks
// it and says which), DISPLAY pointed at it, stopped at the end.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

inline pid_t g_bench_xvfb = -1;

inline bool bench_xvfb_start(const char* screen = "1024x768x24") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    g_bench_xvfb = fork();
    if (g_bench_xvfb < 0) return false;
    if (g_bench_xvfb == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten",
               "tcp", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {0};
    ssize_t n = 0;
    while (n < (ssize_t)sizeof buf - 1 && read(fds[0], buf + n, 1) == 1 && buf[n] != '\n') n++;
    close(fds[0]);
    if (n <= 0) return false;
    buf[n] = 0;
    setenv("DISPLAY", (std::string(":") + buf).c_str(), 1);
    return true;
}

inline void bench_xvfb_stop() {
    if (g_bench_xvfb > 0) {
        kill(g_bench_xvfb, SIGTERM);
        waitpid(g_bench_xvfb, nullptr, 0);
        g_bench_xvfb = -1;
    }
}
