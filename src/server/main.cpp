// cubewright-server: the local game server.
#include "core/log.h"
#include "server/server.h"

#include <csignal>

static void on_signal(int) {
    server_request_stop();
}

int main(int argc, char** argv) {
    ServerConfig config;
    int r = server_parse_args(argc, argv, config);
    // A positive result ends the program with exit code 0, a negative one with 2.
    if (r != 0) return r > 0 ? 0 : 2;
    log_set_threshold(config.log_level);
    Server* server = server_create(config);
    if (!server) return 1;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A write to a closed connection then returns an error instead of ending the whole process.
    signal(SIGPIPE, SIG_IGN);
    server_run(server);
    server_destroy(server);
    log_flush();
    return 0;
}
