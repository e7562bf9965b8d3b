#include "server/server.h"

#include "server/services.h"

#include "world/mapgen.h"
#include "world/vxl.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char* server_usage() {
    return "usage: cubewright-server [options]\n"
           "  --port N|any        game port (32887); any: a free port, named in the log\n"
           "  --bind ADDR         address to bind every socket to (any)\n"
           "  --map FILE.vxl      serve this map\n"
           "  --seed N            serve a generated map (1)\n"
           "  --write-map FILE    with --seed: write the generated map and exit\n"
           "  --mode ctf|tc       game mode (ctf)\n"
           "  --name TEXT         server name\n"
           "  --max-players N     player slots, 1..256 (32)\n"
           "  --max-per-address N connections from one address, 0 for no limit (4)\n"
           "  --protocol 3|4      protocol version to accept (3)\n"
           "  --short-map-start   announce the map by size only\n"
           "  --lan-port N|any    answer LAN discovery here, 0 for none (32882)\n"
           "  --http-port N|any   serve the server list, version and news, 0 for none (32886)\n"
           "  --respawn-time N    seconds before a respawn (5)\n"
           "  --capture-limit N   captures that win capture the intel, 1..255 (10)\n"
           "  --bots N            bots the server runs, named \"[bot] ...\" (0)\n"
           "  --bot-seed N        fixes the bots' choices (drawn afresh by default)\n"
           "  --log-level LEVEL   debug, info, warn or error (info)\n"
           "  --hostile SEED      after the join, send malformed traffic (robustness tests)\n"
           "  --spawn X,Y[,X2,Y2] every spawn on this column (the second team's on X2,Y2)\n"
           "  --version           the program's name and version\n"
           "  --help              this text\n";
}

// Base 0 lets strtoll read prefixes: 0x10 is 16 and 010 is 8. On failure out keeps its old value.
static bool number(const char* text, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale error would
    // reject a good number.
    errno = 0;
    long long v = strtoll(text, &end, 0);
    // The whole text must be a number: "12x" stops at the x, and an empty text leaves end at the
    // start.
    if (errno || !end || *end || end == text || v < lo || v > hi) return false;
    out = v;
    return true;
}

// A port number, or "any" for a free one the system picks (stored as `any`).
static bool port(const char* text, long long any, long long& out) {
    if (strcmp(text, "any") == 0) {
        out = any;
        return true;
    }
    return number(text, 0, 65535, out);
}

// Up to four comma-separated numbers of 0..511 (wire columns); how many, or -1.
static int columns(const char* text, long long out[4]) {
    std::string rest = text;
    int n = 0;
    for (size_t at = 0; n < 4; n++) {
        size_t comma = rest.find(',', at);
        std::string part = rest.substr(at, comma == std::string::npos ? comma : comma - at);
        if (!number(part.c_str(), 0, 511, out[n])) return -1;
        if (comma == std::string::npos) return n + 1;
        at = comma + 1;
    }
    return -1;
}

int server_parse_args(int argc, char** argv, ServerConfig& c) {
    bool seed_given = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(server_usage(), stdout);
            return 1;
        }
        if (a == "--version") {
            printf("cubewright-server %s\n", CW_VERSION);
            return 1;
        }
        if (a == "--short-map-start") {
            c.short_map_start = true;
            continue;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "cubewright-server: %s needs a value or is unknown\n%s", a.c_str(),
                    server_usage());
            return -1;
        }
        const char* v = argv[++i];
        long long n = 0;
        bool ok = true;
        if (a == "--port") {
            ok = port(v, 0, n);
            c.port = uint16_t(n);
        } else if (a == "--bind") {
            c.bind = v;
        } else if (a == "--map") {
            c.map_path = v;
        } else if (a == "--seed") {
            ok = number(v, 0, INT64_MAX, n);
            c.seed = uint64_t(n);
            seed_given = true;
        } else if (a == "--write-map") {
            c.write_map = v;
        } else if (a == "--mode") {
            ok = !strcmp(v, "ctf") || !strcmp(v, "tc");
            c.mode = strcmp(v, "tc") == 0 ? 1 : 0;
        } else if (a == "--name") {
            c.name = std::string(v).substr(0, 64);
        } else if (a == "--max-players") {
            ok = number(v, 1, 256, n);
            c.max_players = int(n);
        } else if (a == "--max-per-address") {
            ok = number(v, 0, 256, n);
            c.max_per_address = int(n);
        } else if (a == "--protocol") {
            ok = number(v, 3, 4, n);
            c.protocol = uint32_t(n);
        } else if (a == "--lan-port") {
            ok = port(v, SERVICES_PORT_ANY, n);
            c.lan_port = int(n);
        } else if (a == "--http-port") {
            ok = port(v, SERVICES_PORT_ANY, n);
            c.http_port = int(n);
        } else if (a == "--respawn-time") {
            ok = number(v, 0, 255, n);
            c.respawn_time = int(n);
        } else if (a == "--capture-limit") {
            ok = number(v, 1, 255, n);
            c.capture_limit = int(n);
        } else if (a == "--bots") {
            ok = number(v, 0, 255, n);
            c.bots = int(n);
        } else if (a == "--bot-seed") {
            ok = number(v, 1, UINT32_MAX, n);
            c.bot_seed = uint64_t(n);
        } else if (a == "--log-level") {
            const char* levels[] = {"trace", "debug", "info", "warn", "error"};
            ok = false;
            for (int l = 0; l < 5; l++) {
                if (strcmp(v, levels[l]) == 0) {
                    c.log_level = l;
                    ok = true;
                }
            }
        } else if (a == "--spawn") {
            long long xy[4];
            int count = columns(v, xy);
            ok = count == 2 || count == 4;
            if (count == 2) {
                xy[2] = xy[0];
                xy[3] = xy[1];
            }
            for (int team = 0; ok && team < 2; team++) {
                c.spawn[team][0] = int(xy[2 * team]);
                c.spawn[team][1] = int(xy[2 * team + 1]);
            }
        } else if (a == "--hostile") {
            ok = number(v, 0, INT64_MAX, n);
            c.hostile = true;
            c.hostile_seed = uint64_t(n);
        } else {
            fprintf(stderr, "cubewright-server: unknown option %s\n%s", a.c_str(), server_usage());
            return -1;
        }
        if (!ok) {
            fprintf(stderr, "cubewright-server: bad value for %s: %s\n", a.c_str(), v);
            return -1;
        }
    }
    if (!c.write_map.empty()) {
        if (!seed_given) {
            fprintf(stderr, "cubewright-server: --write-map needs --seed\n");
            return -1;
        }
        VxlMap map{};
        mapgen_build(&map, c.seed);
        size_t bytes = vxl_write_file(&map, c.write_map.c_str());
        vxl_free(&map);
        if (!bytes) {
            fprintf(stderr, "cubewright-server: cannot write %s\n", c.write_map.c_str());
            return -1;
        }
        printf("%s: %zu bytes, seed %llu\n", c.write_map.c_str(), bytes,
               (unsigned long long)c.seed);
        return 1;
    }
    if (seed_given && !c.map_path.empty()) {
        fprintf(stderr, "cubewright-server: give --map or --seed, not both\n");
        return -1;
    }
    return 0;
}
