/*
 * Decides which messages of a live connection reach the demo writer, and at what time.
 * demo_record_received keeps g_connection up to date even while nothing is recorded, so a
 * recording begun later knows the map's name and whether a snapshot can be taken at once. A
 * recording exists exactly as long as g_recording holds a writer. demo_record_update has to run
 * regularly, as it ends the recording once the connection is gone or the writer has failed.
 */
#include "demo/recording.h"

#include "core/clock.h"
#include "core/file.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "demo/snapshot.h"
#include "demo/writer.h"
#include "net/protocol.h"
#include "session/connection.h"
#include "session/map_transfer.h"
#include "session/network.h"
#include "session/seams.h"
#include "world/map.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>

DemoRecordOptions demo_record_options;

namespace {

constexpr uint32_t RED = 0x0000FF;

// What the connection has told us so far.
struct Connection {
    std::string address, server_name, map_name;
    bool state_seen = false; // a map and its state are in place
};
Connection g_connection;

struct Recording {
    // Null while nothing is recorded; the functions that use it test this first.
    DemoWriterPtr writer;
    std::string name;            // "demos/....cwdemo", relative to the data folder
    double start = 0;            // the clock at time 0
    bool awaiting_state = false; // begins once the map now coming is in place
};
Recording g_recording;

void chat(const std::string& text) {
    log_info("%s", text_printable(text).c_str());
    session_seams.chat_add(RED, text.c_str());
}

// Milliseconds since the recording's start, rounded: started at 10.0, a message at 12.3456 gets
// 2346. The negated test also sends NaN to 0, and a time too large for 32 bits stays at the
// maximum instead of wrapping, since a record earlier than the one before counts as damage when
// read.
uint32_t time_of(double now) {
    double ms = (now - g_recording.start) * 1000.0;
    if (!(ms > 0)) return 0;
    return ms >= 4294967295.0 ? UINT32_MAX : uint32_t(std::lround(ms));
}

// Drops the sizes demo_index would take for damage, so one odd message cannot end the playback
// there. Needs a running writer.
void add(const uint8_t* message, size_t size, double now) {
    if (size == 0 || size > DEMO_MESSAGE_MAX) return;
    demo_writer_add(*g_recording.writer, time_of(now), {message, size});
}

// The match as it stands: the map first, then the state, the players and the bar.
void snapshot(double now) {
    demo_writer_add_map(*g_recording.writer, time_of(now), map_encode(), true);
    for (const std::vector<uint8_t>& m : demo_snapshot_messages(now)) add(m.data(), m.size(), now);
}

// With a snapshot, the recording opens with the match as it stands, or waits for the state if none
// is in place yet. Without one it takes messages from the very next, which suits a connection's
// first message, as the map and state are still to come. Returns false, with nothing recording, if
// no file could be made.
bool start(double now, bool with_snapshot) {
    time_t wall = time(nullptr);
    std::string dir = user_base(USER_DIR_DATA);
    user_dir_make(USER_DIR_DATA, "demos");
    std::string name;
    // The name that comes back may be numbered, so the chat lines and a later removal use it
    // rather than the one asked for.
    int fd = file_create_unique(dir, demo_record_name(int64_t(wall)), &name);
    if (fd < 0) {
        log_error("could not create a demo file in %s: %s",
                  text_printable(user_path(USER_DIR_DATA, "demos")).c_str(), strerror(errno));
        session_seams.chat_add(RED, "Could not record a demo");
        return false;
    }
    DemoHeader h;
    h.protocol = uint8_t(connection.session.version);
    h.start_time = int64_t(wall);
    h.client_version = demo_record_options.client_version;
    h.server_address = g_connection.address;
    h.server_name = g_connection.server_name;
    h.map_name = g_connection.map_name;
    g_recording.writer = demo_writer_start(fd, h);
    g_recording.name = name;
    g_recording.start = now;
    g_recording.awaiting_state = with_snapshot && !g_connection.state_seen;
    chat("Recording demo to " + name);
    if (with_snapshot && g_connection.state_seen) snapshot(now);
    return true;
}

// The player's own doings that the server passes on to the others: in the demo they show
// that player as the others saw it.
bool relayed(uint8_t id) {
    // These ids are stored from the sending side by demo_record_sent; other sent messages stay out
    // of the demo.
    switch (id) {
    case PACKET_INPUT_DATA:
    case PACKET_WEAPON_INPUT:
    case PACKET_GRENADE:
    case PACKET_SET_TOOL:
    case PACKET_SET_COLOR:
        return true;
    default:
        return false;
    }
}

} // namespace

void demo_note_server(const char* address, const char* name) {
    g_connection.address = address ? address : "";
    g_connection.server_name = name ? name : "";
}

// The fields run from year to second with leading zeros, so sorting by name sorts by local time,
// which demo_library_list relies on when it cuts a long folder. Time 0 in a UTC zone gives
// "demos/1970-01-01_00-00-00.cwdemo".
std::string demo_record_name(int64_t time) {
    time_t t = time_t(time);
    struct tm local;
    localtime_r(&t, &local);
    char name[64];
    if (strftime(name, sizeof name, "demos/%Y-%m-%d_%H-%M-%S.cwdemo", &local) == 0) return {};
    return name;
}

bool demo_recording() {
    return g_recording.writer != nullptr;
}

void demo_record_toggle(double now) {
    if (demo_recording()) {
        demo_record_stop();
        return;
    }
    if (!connection.session.connected) {
        log_info("Not connected: no demo to record");
        return;
    }
    start(now, true);
}

void demo_record_stop() {
    if (!g_recording.writer) return;
    DemoWriterResult r = demo_writer_finish(std::move(g_recording.writer));
    // Copied out before the reset below clears it; the removal and the messages still need it.
    std::string name = g_recording.name;
    g_recording = Recording{};
    std::string path = user_path(USER_DIR_DATA, name);
    // Only an empty recording without a write error is removed; after a failure the file stays,
    // whatever it holds.
    if (r.records == 0 && !r.failed) {
        unlink(path.c_str());
        log_info("Demo %s holds nothing: removed", text_printable(name).c_str());
        return;
    }
    if (r.failed) {
        log_error("Demo %s could not be written in full (%zu records kept)",
                  text_printable(name).c_str(), r.records);
        session_seams.chat_add(RED, ("Could not write all of " + name).c_str());
        return;
    }
    log_info("Demo of %.1f s, %zu records, %zu bytes", r.length_ms / 1000.0, r.records, r.bytes);
    chat("Saved demo as " + name);
}

void demo_record_update() {
    if (!g_recording.writer) return;
    if (!connection.session.connected || demo_writer_failed(*g_recording.writer))
        demo_record_stop();
}

void demo_record_received(const uint8_t* message, size_t size) {
    if (size == 0) return;
    const double now = clock_now();
    const uint8_t id = message[0];
    // A connection's first message: what is known of the last one is forgotten.
    if (connection.session.packets_received == 0) {
        // The address and server name stay, as they come from demo_note_server and not from
        // messages.
        g_connection.map_name.clear();
        g_connection.state_seen = false;
        // Started before the message is handled further down, so this first message is recorded
        // too.
        if (demo_record_options.auto_record && !demo_recording()) start(now, false);
    }
    if (id == PACKET_MAP_START) {
        PacketMapStart m;
        // The id byte is not part of the packet's fields, hence the read from the second byte.
        if (packet_read(std::span<const uint8_t>(message + 1, size - 1), m, false) == DECODE_OK &&
            m.has_crc) {
            g_connection.map_name = m.name;
            if (demo_recording()) demo_writer_set_map_name(*g_recording.writer, m.name);
        }
        // A new map makes the old state worthless: until the next state arrives, a recording
        // started by key has to wait.
        g_connection.state_seen = false;
    }
    // A state that comes while the map is still loading does not count, as a snapshot needs both.
    const bool state = id == PACKET_STATE_DATA && !connection.transfer.loading;
    if (state) g_connection.state_seen = true;
    // What is noted above is wanted by later recordings too, so this return must come after it.
    if (!demo_recording()) return;
    // While waiting, messages are dropped: the snapshot taken at the state stands for them. The
    // state itself is not added again.
    if (g_recording.awaiting_state) {
        // The snapshot holds this state.
        if (state) {
            g_recording.awaiting_state = false;
            snapshot(now);
        }
        return;
    }
    // Goes in ahead of the cached map, so that the map start precedes the map's data in the file.
    add(message, size, now);
    // The server sends no map to a client that has it: the demo gets it from the cache.
    if (id == PACKET_MAP_START && connection.transfer.from_cache)
        demo_writer_add_map_file(*g_recording.writer, time_of(now),
                                 map_cache_path(connection.transfer.crc));
}

// Nothing is stored while the snapshot is awaited, as the demo has no players yet for these
// messages to apply to.
void demo_record_sent(const uint8_t* message, size_t size) {
    if (size == 0 || !demo_recording() || g_recording.awaiting_state || !relayed(message[0]))
        return;
    add(message, size, clock_now());
}
