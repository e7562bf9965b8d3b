// cubewright-server: a small, honest game server speaking the server side of the protocol.
// One thread: ENet, the LAN answer socket and the HTTP services are all polled from
// server_run's loop.
#pragma once

#include <cstdint>
#include <string>

struct VxlMap;

struct ServerConfig {
    uint16_t port = 32887; // 0: any free port (the log says which)
    std::string bind;      // address to bind every socket to; empty: any
    std::string map_path;  // a VXL file; empty: generated from seed
    uint64_t seed = 1;
    uint8_t mode = 0; // 0 capture the intel, 1 territory control
    std::string name = "Cubewright server";
    int max_players = 32;
    int max_per_address = 4; // connections from one address; 0: no limit
    uint32_t protocol = 3;   // the version accepted as connect data
    bool short_map_start = false;
    // 0: no LAN answers, no HTTP services; SERVICES_PORT_ANY (-1): any free port, the
    // socket's alone (the log says which).
    int lan_port = 32882;
    int http_port = 32886;
    int respawn_time = 5; // seconds
    int capture_limit = 10;
    int bots = 0;          // bots the server runs itself
    uint64_t bot_seed = 0; // their choices; 0 draws one
    int log_level = 2;     // LOG_INFO; refused actions show at debug
    std::string write_map; // with a seed: write the generated map and exit
    bool hostile = false;
    uint64_t hostile_seed = 0;
    // Every spawn of each team on one wire column (tests, demonstrations); x < 0: none.
    int spawn[2][2] = {{-1, -1}, {-1, -1}};
};

// Parses the command line. Returns 0 to run, 1 when the program should exit with status 0
// (help printed, map written), -1 on an error (message printed).
int server_parse_args(int argc, char** argv, ServerConfig& config);
const char* server_usage();

// The server's clock, seconds: tests drive it to pass its time limits at once.
struct ServerSeams {
    double (*time)();
};
extern ServerSeams server_seams;
void server_seams_reset();

struct Server;
// Loads or generates the map and opens every socket; null (and logged) on failure.
Server* server_create(const ServerConfig& config);
void server_destroy(Server* server);
// Serves until server_request_stop (safe from a signal handler), then disconnects every
// client with "Server shutdown".
void server_run(Server* server);
void server_request_stop();
// One pass of the loop, waiting at most timeout_ms for network traffic (for tests).
void server_step(Server* server, int timeout_ms);
// The server's own map (for tests, between steps).
const VxlMap* server_map(const Server* server);
// Holds the match still (no steps, no bots) while the network goes on: a test that
// compares what clients have with the server's state lets the last messages arrive so.
// Safe to call from another thread.
void server_hold_match(Server* server, bool hold);
// Ports actually bound (useful with port 0).
uint16_t server_game_port(const Server* server);
uint16_t server_lan_port(const Server* server);
uint16_t server_http_port(const Server* server);
