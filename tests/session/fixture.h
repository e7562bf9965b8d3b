// Shared by the session tests: a recorder behind every seam, the messages the client
// sends, and the log as a player would read it.
#pragma once

#include "core/clock.h"
#include "core/events.h"
#include "core/log.h"
#include "session/connection.h"
#include "session/network.h"
#include "session/seams.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

struct Recorded {
    struct Line {
        std::string text;
        uint32_t color;
        float seconds;
    };
    struct Sound {
        std::string file;
        float pos[3];
        int player; // -2 local
    };
    struct Particles {
        float pos[3];
        uint32_t color;
        float speed, size;
    };
    std::vector<Line> center;
    std::vector<Line> chat;
    std::vector<Line> feed;
    int reload_cancels = 0;
    struct Grenade {
        int team;
        float fuse, pos[3], velocity[3], time;
    };
    std::vector<Grenade> grenades;
    int center_clears = 0;
    int server_list = 0;
    int team_select = 0;
    int chunks_flushed = 0;
    int rebuild_all = 0;
    int map_loading = 0;                    // new maps announced
    std::vector<std::vector<uint8_t>> maps; // bytes handed to map_replace
    std::vector<Sound> sounds;
    std::vector<Particles> particles;
    std::vector<std::vector<uint8_t>> sent; // id byte first
    struct Join {
        int result;
        std::string reason;
    };
    std::vector<Join> joins; // connect_done
    // The session's clock. The time seam reads it at each call, so a test moves time forward by
    // assigning to it.
    float now = 100.0f;
};

// Inline, so all source files of one test program that include this header share a single record.
inline Recorded rec;

inline void install_recorder() {
    rec = Recorded{};
    session_seams_reset();
    events_reset();
    event_listen(EVENT_DISCONNECTED, [](const Event&, void*) { rec.server_list++; });
    event_listen(EVENT_MAP_READY, [](const Event&, void*) { rec.team_select++; });
    event_listen(EVENT_MAP_LOADING, [](const Event&, void*) { rec.map_loading++; });
    event_listen(EVENT_PLAYER_KILLED, [](const Event& e, void*) {
        if (e.text[0]) rec.feed.push_back({e.text, e.colour, 0});
    });
    clock_set_source([] { return double(rec.now); });
    session_seams.center_message = [](const char* t, uint32_t c, float s) {
        rec.center.push_back({t, c, s});
    };
    session_seams.center_message_clear = [] { rec.center_clears++; };
    session_seams.chunks_flush = [] { rec.chunks_flushed++; };
    session_seams.chunk_rebuild_all = [] { rec.rebuild_all++; };
    session_seams.map_replace = [](const uint8_t* d, size_t n) { rec.maps.emplace_back(d, d + n); };
    session_seams.sound_at = [](const char* f, float x, float y, float z, int p) {
        rec.sounds.push_back({f, {x, y, z}, p});
    };
    session_seams.sound_local = [](const char* f) { rec.sounds.push_back({f, {0, 0, 0}, -2}); };
    session_seams.chat_add = [](uint32_t c, const char* t) { rec.chat.push_back({t, c, 0}); };
    session_seams.reload_cancel = [] { rec.reload_cancels++; };
    session_seams.grenade_add = [](int team, float fuse, const float* p, const float* v, double t) {
        rec.grenades.push_back({team, fuse, {p[0], p[1], p[2]}, {v[0], v[1], v[2]}, float(t)});
    };
    session_seams.particles = [](float x, float y, float z, uint32_t c, float sp, float sz) {
        rec.particles.push_back({{x, y, z}, c, sp, sz});
    };
    session_seams.connect_done = [](int result, const char* reason) {
        rec.joins.push_back({result, reason});
    };
}

// Steps a join as the frame loop does until it ends, the recorder's clock running at
// speed times the real one (a server's refusal takes real time, silence does not); true
// when it joined. The longest single update goes to *longest.
inline bool join_server(const std::string& address, double speed = 1.0, double* longest = nullptr) {
    using clock = std::chrono::steady_clock;
    size_t before = rec.joins.size();
    if (!network_connect_start(address.c_str())) return false;
    auto last = clock::now(), end = last + std::chrono::minutes(2);
    while (net_connect.phase != NET_CONNECT_IDLE && clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto t = clock::now();
        rec.now += float(std::chrono::duration<double>(t - last).count() * speed);
        last = t;
        network_update(game);
        double took = std::chrono::duration<double>(clock::now() - t).count();
        if (longest) *longest = std::max(*longest, took);
    }
    return rec.joins.size() > before && rec.joins.back().result == NET_CONNECT_JOINED;
}

// Messages go to rec.sent as if connected, the local player's state from the slots.
inline void capture_sends() {
    connection.session.connected = true;
    session_seams.send = [](const uint8_t* m, size_t n) { rec.sent.emplace_back(m, m + n); };
    session_seams.local_state = network_local_from_players;
}

inline void release_sends() {
    connection.session.connected = false;
    session_seams.send = session_seams_defaults().send;
}

// The log file's text written while it is open.
class LogCapture {
  public:
    LogCapture() {
        // A writable array, because mkstemp fills in the Xs in place. It also creates and opens
        // the file; that descriptor is closed at once, as the log opens the file by its path.
        char name[] = "/tmp/cw_session_log_XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        path_ = name;
        log_open_file(path_.c_str());
    }
    ~LogCapture() {
        log_close_file();
        unlink(path_.c_str());
    }
    std::string text() {
        // Without the flush, lines still held in the log's buffer could be absent from the file.
        // The file is read from its start, so a later call returns the earlier text again.
        log_flush();
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::string path_;
};
