// Demos: what a recording weighs and what playing one costs. A match of 16 bots on the
// generated map, run in-process on a clock of its own as the server runs it, is recorded
// as a spectator receives it (the join with the map, then every message it hears and a
// world update ten times a second, the server's rate): the bytes per minute of the file.
// The ten-minute demo this makes is played through the client's handlers and sought to
// its end from the start, and back to just before the end (from the start again). And the
// frame's share of recording: handing one message to the writer, and the snapshot's map
// encoding when recording starts in the middle of a match.
#include "bench_summary.h"
#include "core/clock.h"
#include "core/log.h"
#include "demo/format.h"
#include "demo/playback.h"
#include "demo/writer.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/step.h"
#include "server/bots.h"
#include "server/match.h"
#include "game/match_state.h"
#include "session/handlers.h"
#include "session/map_transfer.h"
#include "session/network.h"
#include "session/seams.h"
#include "world/collapse.h"
#include "world/map.h"
#include "world/mapgen.h"

#include <libdeflate.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

constexpr double MINUTES = 10;
constexpr int BOTS = 16;
constexpr int SPECTATOR = 31; // the recording client's slot, not in the match

struct Recorded {
    std::vector<uint8_t> file; // header and records
    size_t join_bytes = 0;     // of the records up to the state and the players
    size_t messages = 0;
    long kills = 0, edits = 0;
};

void add(Recorded& r, double t, const Packet& p) {
    demo_record_append(r.file, uint32_t(t * 1000 + 0.5), packet_encode(PACKET_FROM_SERVER, p));
    r.messages++;
}

bool heard(const Outgoing& o) {
    switch (o.to) {
    case TO_ALL:
        return true;
    case TO_ONE:
        return o.id == SPECTATOR;
    case TO_OTHERS:
        return o.id != SPECTATOR;
    case TO_TEAM:
        return o.team == TEAM_SPECTATOR;
    }
    return false;
}

// The match as the spectator heard it, recorded.
const Recorded& recorded() {
    static const Recorded r = [] {
        log_set_threshold(LOG_WARN);
        Recorded r;
        DemoHeader h;
        h.client_version = "0.1.5";
        h.server_address = "kel://127.0.0.1:32887";
        h.map_name = "gen1";
        r.file = demo_header_encode(h);
        VxlMap map{};
        mapgen_build(&map, 1);
        std::vector<uint8_t> vxl = mapgen_generate(1);
        Match m;
        match_init(m, &map, MatchConfig{}, 32, 3);
        Bots bots;
        bots_init(bots, 5);
        for (int i = 0; i < BOTS; i++) bots_join(bots, m, i);
        m.out.clear();
        // The join: the map, the state, who is there.
        add(r, 0, PacketMapStart{0, true, libdeflate_crc32(0, vxl.data(), vxl.size()), "gen1"});
        for (const std::vector<uint8_t>& piece : demo_map_messages(vxl, false)) {
            demo_record_append(r.file, 0, piece);
            r.messages++;
        }
        PacketStateData state = m.state;
        state.player_id = SPECTATOR;
        add(r, 0, state);
        for (int i = 0; i < BOTS; i++) {
            const MatchPlayer& p = m.players[i];
            add(r, 0,
                PacketExistingPlayer{uint8_t(i), p.team, p.weapon, p.tool, p.kills, p.color,
                                     p.name});
        }
        r.join_bytes = r.file.size() - DEMO_HEADER_SIZE;
        double next_update = 0;
        for (double t = 0.05; t <= MINUTES * 60 + 1e-9; t += 0.05) {
            match_update(m, t, {bots_step, &bots});
            for (const Outgoing& o : m.out)
                if (heard(o)) add(r, t, o.packet);
            m.out.clear();
            if (t + 1e-9 < next_update) continue;
            next_update += 0.1;
            PacketWorldUpdate places;
            places.with_ids = true;
            for (int i = 0; i < BOTS; i++)
                if (match_alive(m, i))
                    places.entries.push_back(
                        {uint8_t(i), match_wire_position(m.players[i]),
                         client_direction_to_wire(m.players[i].body.orientation)});
            if (!places.entries.empty()) add(r, t, places);
        }
        r.kills = m.counts.kills;
        r.edits = m.counts.edits;
        vxl_free(&map);
        return r;
    }();
    return r;
}

void BM_RecordedMatch(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(recorded().file.size());
    const Recorded& r = recorded();
    double after_join = double(r.file.size() - DEMO_HEADER_SIZE - r.join_bytes);
    state.counters["bytes_per_minute"] = after_join / MINUTES;
    state.counters["join_bytes"] = double(r.join_bytes);
    state.counters["file_bytes"] = double(r.file.size());
    state.counters["messages_per_minute"] = double(r.messages) / MINUTES;
    state.counters["kills"] = double(r.kills);
    state.counters["edits"] = double(r.edits);
}
BENCHMARK(BM_RecordedMatch)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string demo_path() {
    static const std::string path = [] {
        std::string p = "/tmp/cw_bench_demo_" + std::to_string(getpid()) + ".cwdemo";
        const std::vector<uint8_t>& f = recorded().file;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
        return p;
    }();
    return path;
}

void client() {
    static bool ready = [] {
        // The demo's map comes inflated from its stream each time, as on a machine that has
        // not cached it; the cache's complaint about that is not the figure.
        log_set_threshold(LOG_ERROR);
        session_seams_install_live();
        map_init();
        session_handlers_install(net_host.handlers);
        return true;
    }();
    (void)ready;
}

// From the start to the end: every message after the join, at full speed.
void BM_SeekToTheEnd(benchmark::State& state) {
    client();
    std::string path = demo_path();
    for (auto _ : state) {
        state.PauseTiming();
        demo_play_start(path);
        state.ResumeTiming();
        demo_play_seek(1e9);
        state.PauseTiming();
        demo_play_stop();
        collapse_run_pending();
        state.ResumeTiming();
    }
    state.counters["messages"] = double(recorded().messages);
}
BENCHMARK(BM_SeekToTheEnd)->Unit(benchmark::kMillisecond)->MinTime(2);

// From the end back to 10 s before it: the reset, the map again, and everything else.
void BM_SeekBackFromTheEnd(benchmark::State& state) {
    client();
    demo_play_start(demo_path());
    demo_play_seek(1e9);
    for (auto _ : state) {
        demo_play_seek(MINUTES * 60 - 10);
        state.PauseTiming();
        demo_play_seek(1e9);
        collapse_run_pending();
        state.ResumeTiming();
    }
    demo_play_stop();
}
BENCHMARK(BM_SeekBackFromTheEnd)->Unit(benchmark::kMillisecond)->MinTime(2);

// What the frame pays per message while recording: a copy into the writer's buffer.
void BM_RecordOneMessage(benchmark::State& state) {
    std::string path = "/tmp/cw_bench_writer_" + std::to_string(getpid()) + ".cwdemo";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    DemoWriterPtr w = demo_writer_start(fd, DemoHeader{});
    // A world update of 16 players, the commonest and largest message.
    PacketWorldUpdate places;
    places.with_ids = true;
    for (int i = 0; i < BOTS; i++) places.entries.push_back({uint8_t(i), {1, 2, 3}, {1, 0, 0}});
    std::vector<uint8_t> m = packet_encode(PACKET_FROM_SERVER, places);
    uint32_t t = 0;
    for (auto _ : state) demo_writer_add(*w, t++, m);
    demo_writer_finish(std::move(w));
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}
BENCHMARK(BM_RecordOneMessage);

// A recording started in the middle of a match copies the map on the main thread (the
// worker compresses it).
void BM_SnapshotMapEncode(benchmark::State& state) {
    client();
    std::vector<uint8_t> vxl = mapgen_generate(1);
    map_replace(vxl.data(), vxl.size());
    for (auto _ : state) benchmark::DoNotOptimize(map_encode().size());
}
BENCHMARK(BM_SnapshotMapEncode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    int status = bench_main(argc, argv, [](const BenchResults& r) {
        return std::vector<std::pair<std::string, double>>{
            {"demo_bytes_per_minute_16_bots",
             r.counter("BM_RecordedMatch/iterations:1", "bytes_per_minute")},
            {"demo_join_bytes", r.counter("BM_RecordedMatch/iterations:1", "join_bytes")},
            {"demo_10min_file_bytes", r.counter("BM_RecordedMatch/iterations:1", "file_bytes")},
            {"demo_seek_to_end_10min_ms", r.time("BM_SeekToTheEnd/min_time:2.000") * 1e3},
            {"demo_seek_back_from_end_10min_ms",
             r.time("BM_SeekBackFromTheEnd/min_time:2.000") * 1e3},
            {"demo_record_message_ns", r.time("BM_RecordOneMessage") * 1e9},
            {"demo_snapshot_map_encode_ms", r.time("BM_SnapshotMapEncode") * 1e3},
        };
    });
    unlink(demo_path().c_str());
    return status;
}
