// The HTTP fixture (http_fixture.py) as a child process on a loopback port, and a poll loop
// that drives a request as the frame loop does, recording the longest single poll.
#pragma once

#include "front/http.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct HttpFixture {
    pid_t pid = -1;
    int stdin_fd = -1;
    int port = 0;

    HttpFixture() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execlp("python3", "python3", CW_SOURCE_DIR "/tests/front/http_fixture.py", nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_fd = in[1];
        FILE* f = fdopen(out[0], "r");
        if (f && fscanf(f, "%d", &port) != 1) port = 0;
        if (f) fclose(f);
    }
    ~HttpFixture() {
        if (stdin_fd >= 0) close(stdin_fd); // the fixture ends when its stdin closes
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

struct PollOutcome {
    int status = HTTP_PENDING;
    // Seconds. Blocking shows in wall time (a blocked poll waits for a time-out, a second
    // or more); work shows in the thread's CPU time, which a busy machine does not inflate.
    double longest_poll = 0;
    double longest_poll_cpu = 0;
    double total = 0;
};

inline double thread_cpu() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Polls every 5 ms until the request ends or limit seconds pass.
inline PollOutcome poll_until_done(HttpRequest* r, double limit = 20.0) {
    using clock = std::chrono::steady_clock;
    PollOutcome o;
    auto start = clock::now();
    while (o.status == HTTP_PENDING) {
        auto t0 = clock::now();
        double c0 = thread_cpu();
        o.status = http_process(r);
        double c1 = thread_cpu();
        auto t1 = clock::now();
        o.longest_poll = std::max(o.longest_poll, std::chrono::duration<double>(t1 - t0).count());
        o.longest_poll_cpu = std::max(o.longest_poll_cpu, c1 - c0);
        o.total = std::chrono::duration<double>(t1 - start).count();
        if (o.total > limit) break;
        if (o.status == HTTP_PENDING) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return o;
}
