#include "demo/playback.h"
#include "game/state.h"

#include "core/clock.h"
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "demo/recording.h"
#include "game/camera.h"
#include "game/grenades.h"
#include "game/particles.h"
#include "game/player.h"
#include "game/tracers.h"
#include "net/protocol.h"
#include "session/connection.h"
#include "session/network.h"
#include "session/seams.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr uint32_t RED = 0x0000FF;

struct Playback {
    DemoPlayState state;
    std::vector<uint8_t> file;
    DemoIndex index;
    size_t next = 0;   // the next record to run
    double offset = 0; // the clock's reading at the demo's start
    SessionSeams live; // the session's seams as they were before the playback
};
Playback g;

void no_send(const uint8_t*, size_t) {}
void no_sound_at(const char*, float, float, float, int) {}
void no_sound(const char*) {}
void no_particles(float, float, float, uint32_t, float, float) {}
void no_grenade(int, float, const float*, const float*, double) {}

// The viewer is no player of the match: no local slot, a spectator's view.
void viewer_is_nobody() {
    game.local.slot.reset();
    if (camera.mode == CAM_OVERVIEW || camera.mode == CAM_FIRST_PERSON) camera.mode = CAM_FREE_FLY;
}

void run(const DemoRecordRef& r) {
    const uint8_t* m = g.file.data() + r.offset;
    const uint8_t id = m[0];
    // The recording player's own place and view as the server corrected them: in the demo
    // that player is one of the others, placed by the world updates.
    if (id == PACKET_POSITION_DATA || id == PACKET_ORIENTATION_DATA) return;
    NetHandler handler = net_host.handlers[id];
    if (!handler) {
        log_error("Invalid packet id %i, length: %u", id, r.size - 1);
        return;
    }
    handler(game, m + 1, r.size - 1);
    if (id == PACKET_STATE_DATA) viewer_is_nobody();
}

double position_ms() {
    double ms = (clock_now() - g.offset) * 1000.0;
    return std::clamp(ms, 0.0, double(g.index.length_ms));
}

// Runs the records up to `limit_ms`, each at its own time on the clock.
void run_until(double limit_ms) {
    const std::vector<DemoRecordRef>& records = g.index.records;
    if (g.next >= records.size() || records[g.next].time_ms > limit_ms) return;
    while (g.next < records.size() && records[g.next].time_ms <= limit_ms) {
        const DemoRecordRef& r = records[g.next++];
        clock_hold(g.offset + r.time_ms / 1000.0);
        run(r);
    }
    clock_release();
}

void apply_rate() {
    clock_set_rate(g.state.paused || g.state.ended ? 0 : DEMO_SPEEDS[g.state.speed]);
}

void reach_end() {
    if (g.state.ended) return;
    g.state.ended = true;
    apply_rate();
    if (g.state.damaged) {
        log_error("demo %s is damaged at byte %zu: the playback ends there",
                  text_printable(g.state.path).c_str(), g.index.damaged_at);
        session_seams.center_message("The demo is damaged: it ends here", RED, 10.0f);
    } else {
        log_info("Demo ended at %.1f s", g.state.length);
    }
}

// What a seek passes over is not heard or seen.
struct Muted {
    SessionSeams kept = session_seams;
    Muted() {
        session_seams.sound_at = no_sound_at;
        session_seams.sound_local = no_sound;
        session_seams.particles = no_particles;
        session_seams.grenade_add = no_grenade;
    }
    ~Muted() {
        session_seams.sound_at = kept.sound_at;
        session_seams.sound_local = kept.sound_local;
        session_seams.particles = kept.particles;
        session_seams.grenade_add = kept.grenade_add;
    }
};

} // namespace

const DemoPlayState& demo_play_state() {
    return g.state;
}

bool demo_playing() {
    return g.state.active;
}

double demo_play_position() {
    return g.state.active ? position_ms() / 1000.0 : 0.0;
}

DemoStatus demo_play_start(const std::string& path) {
    std::string shown = text_printable(path);
    if (!file_exists(path)) {
        log_warn("Demo %s could not be read", shown.c_str());
        return DEMO_UNREADABLE;
    }
    if (file_size(path) > DEMO_FILE_MAX) {
        log_warn("Demo %s is too large to play", shown.c_str());
        return DEMO_TOO_LARGE;
    }
    std::optional<std::string> bytes = file_try_load(path, DEMO_FILE_MAX);
    if (!bytes) {
        log_warn("Demo %s could not be read", shown.c_str());
        return DEMO_UNREADABLE;
    }
    std::vector<uint8_t> file(bytes->begin(), bytes->end());
    bytes.reset();
    DemoIndex index = demo_index(file);
    bool damaged = index.status == DEMO_DAMAGED;
    if (index.status != DEMO_OK && !(damaged && !index.records.empty())) {
        log_warn("%s is %s: not played", shown.c_str(), demo_status_text(index.status));
        return index.status;
    }
    if (g.state.active) demo_play_stop();
    if (demo_recording()) demo_record_stop();
    if (connection.session.connected) network_disconnect();

    connection_reset();
    g.live = session_seams;
    session_seams.send = no_send;
    g.file = std::move(file);
    g.index = std::move(index);
    g.next = 0;
    g.state = DemoPlayState{};
    g.state.active = true;
    g.state.path = path;
    g.state.header = g.index.header;
    g.state.length = g.index.length_ms / 1000.0;
    g.state.damaged = damaged;
    g.state.records = g.index.records.size();
    camera.mode = CAM_FREE_FLY;
    viewer_is_nobody();
    clock_release();
    apply_rate();
    g.offset = clock_now();
    const DemoHeader& h = g.state.header;
    std::string server =
        h.server_name.empty() ? h.server_address : h.server_name + " (" + h.server_address + ")";
    log_info("Playing demo %s: %s on %s, %.1f s, %zu messages%s", shown.c_str(),
             text_printable(server).c_str(), text_printable(h.map_name).c_str(), g.state.length,
             g.state.records, damaged ? ", damaged after that" : "");
    demo_play_update();
    return g.index.status;
}

void demo_play_stop() {
    if (!g.state.active) return;
    session_seams = g.live;
    clock_release();
    clock_set_rate(1);
    g = Playback{};
    connection_reset();
    log_info("Demo playback stopped");
}

void demo_play_update() {
    if (!g.state.active) return;
    double at = position_ms();
    run_until(at);
    if (g.next >= g.index.records.size() && at >= g.index.length_ms) reach_end();
}

void demo_play_toggle_pause() {
    if (!g.state.active) return;
    if (g.state.ended) {
        g.state.paused = false;
        demo_play_seek(0);
        return;
    }
    g.state.paused = !g.state.paused;
    apply_rate();
}

void demo_play_speed_step(int step) {
    if (!g.state.active) return;
    int last = int(std::size(DEMO_SPEEDS)) - 1;
    g.state.speed = std::clamp(g.state.speed + (step > 0 ? 1 : step < 0 ? -1 : 0), 0, last);
    apply_rate();
}

void demo_play_seek(double seconds) {
    if (!g.state.active) return;
    double target = std::isfinite(seconds) ? seconds * 1000.0 : 0.0;
    target = std::clamp(target, 0.0, double(g.index.length_ms));
    if (g.state.ended && target >= position_ms()) return; // no further than the end
    // The viewer keeps its place and view whatever the messages passed over do to the camera.
    const CameraState view = camera;
    if (target < position_ms()) {
        // Back: from the start, after the reset, as the first records build it all again.
        // The clock goes on; the demo's start moves instead.
        connection_reset();
        g.next = 0;
        g.offset = clock_now() - target / 1000.0;
        Muted muted;
        run_until(target);
    } else {
        // On: the messages at their own times, then the clock where they leave it, so that
        // what came before is as old as it would be. What was flying belongs to the time
        // passed over.
        grenades_reset();
        particles_reset();
        tracers_reset();
        {
            Muted muted;
            run_until(target);
        }
        clock_skip(g.offset + target / 1000.0 - clock_now());
    }
    camera = view;
    viewer_is_nobody();
    g.state.ended = false;
    apply_rate();
    if (g.next >= g.index.records.size() && target >= g.index.length_ms) reach_end();
    log_debug("Demo at %.1f s", target / 1000.0);
}
