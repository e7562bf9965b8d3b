// The server's soak run: the real cubewright-server with 16 bots and 4 scripted players on
// loopback for several minutes (180 s; --soak-seconds=N for another length). Reports the
// server's CPU per second of game (its own user and system time) and what each player
// receives per second, in message bytes and in bytes on the wire.
#include "bench_summary.h"
#include "floods.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <unistd.h>

namespace {

// Runs a server process with bots, joins four scripted clients to it and measures a stretch of
// play of this many seconds. BM_Soak notes the CPU time and byte counts once all have joined, then
// keeps reading each client's messages and letting play() send its input, and reports the
// differences as rates. main has to set this length from the command line before bench_main starts
// the benchmark.
int g_seconds = 180;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A player as a client plays: walks, looks round, fires now and then, reports its position.
struct Player {
    TestClient client;
    uint8_t id = 0;
    double next_turn = 0, next_fire = 0, next_position = 0;
    bool firing = false;
    float yaw = 0;
    WireVec3 position;
};

// Sends whatever is due at time t, in seconds since the measurement began. The three due times
// start at 0, so the first call sends one packet of each kind. The caller keeps p.position up to
// date from the server's updates.
void play(Player& p, std::mt19937& rng, double t) {
    std::uniform_real_distribution<float> u(0, 1);
    if (t >= p.next_turn) {
        // A turn is at most one radian either way, made about twenty times a second.
        p.yaw += (u(rng) - 0.5f) * 2.0f;
        p.client.send(PacketOrientationData{{std::cos(p.yaw), std::sin(p.yaw), 0}});
        p.next_turn = t + 0.05;
    }
    if (t >= p.next_fire) {
        p.firing = !p.firing;
        p.client.send(PacketWeaponInput{p.id, uint8_t(p.firing ? 1 : 0)});
        // The state was just flipped, so this is how long the new one lasts: 0.5 s of fire, then
        // 2.5 s of rest, a cycle of about 3 s.
        p.next_fire = t + (p.firing ? 0.5 : 2.5);
    }
    if (t >= p.next_position) {
        p.client.send(PacketPositionData{p.position});
        p.next_position = t + 1.0;
    }
}

void BM_Soak(benchmark::State& state) {
    for (auto _ : state) {
        // Declared before the players, so on every way out of this scope the clients are destroyed
        // before the server object.
        ServerProcess server;
        if (!server.start({"--seed", "1", "--bots", "16", "--bot-seed", "3"})) {
            state.SkipWithError("the server did not start");
            return;
        }
        std::vector<std::unique_ptr<Player>> players;
        for (int i = 0; i < 4; i++) {
            auto p = std::make_unique<Player>();
            if (!p->client.connect(server.port, 3)) {
                state.SkipWithError("a player could not connect");
                return;
            }
            auto created =
                join(p->client, int8_t(i % 2), uint8_t(i % 3), "Soak" + std::to_string(i));
            if (!created) {
                state.SkipWithError("a player could not join");
                return;
            }
            // The server assigns the id; it goes into the input packets and picks this player's
            // own entry out of world updates.
            p->id = created->player_id;
            p->position = created->position;
            p->yaw = i % 2 ? 3.14159f : 0;
            p->client.send(PacketInputData{p->id, 0x01}); // forward, all the way
            players.push_back(std::move(p));
        }
        std::mt19937 rng(11);
        // From here on: the match, not the joins and map downloads.
        std::vector<size_t> seen(players.size()), bytes(players.size(), 0);
        std::vector<uint64_t> wire(players.size());
        // Starting marks: seen skips the messages of the join, and wire is subtracted from the
        // host's running total at the end.
        for (size_t i = 0; i < players.size(); i++) {
            seen[i] = players[i]->client.received.size();
            wire[i] = players[i]->client.host->totalReceivedData;
        }
        double cpu0 = process_cpu_seconds(server.pid), t0 = now();
        long kills = 0;
        // The time is checked once per round over all players, so a run can last slightly longer
        // than asked; the rates divide by the measured wall time instead of g_seconds.
        while (now() - t0 < g_seconds) {
            for (size_t i = 0; i < players.size(); i++) {
                Player& p = *players[i];
                p.client.pump(2);
                for (size_t k = seen[i]; k < p.client.received.size(); k++) {
                    const Bytes& m = p.client.received[k];
                    // Counted before decoding, so a message that fails to decode still adds to the
                    // traffic.
                    bytes[i] += m.size();
                    Packet packet;
                    if (packet_decode(PACKET_FROM_SERVER, m, packet, false) != DECODE_OK) continue;
                    if (auto w = std::get_if<PacketWorldUpdate>(&packet)) {
                        for (const WorldUpdateEntry& e : w->entries)
                            if (e.player_id == p.id) p.position = e.position;
                    }
                    // Only the first player's stream is counted, so a kill announced to all four
                    // clients is not counted four times.
                    if (i == 0 && std::holds_alternative<PacketKillAction>(packet)) kills++;
                }
                // What was read is counted; the record of it is not needed any more.
                p.client.received.clear();
                p.client.cursor = 0;
                // The list is empty again, so the next round must start at its first message and
                // no longer at the mark from the join.
                seen[i] = 0;
                play(p, rng, now() - t0);
            }
        }
        double wall = now() - t0, cpu = process_cpu_seconds(server.pid) - cpu0;
        double per_player = 0, wire_per_player = 0;
        for (size_t i = 0; i < players.size(); i++) {
            // Adds up to the mean over the players: four that each got 1,800,000 bytes in 180 s
            // add 2,500 apiece, which gives 10,000 bytes per second.
            per_player += double(bytes[i]) / wall / double(players.size());
            wire_per_player += double(players[i]->client.host->totalReceivedData - wire[i]) / wall /
                               double(players.size());
        }
        state.counters["seconds"] = wall;
        // The same ratio in two units: 9 s of CPU in 180 s of play is 5 percent, or 50 ms per
        // second.
        state.counters["server_cpu_percent"] = 100.0 * cpu / wall;
        state.counters["server_cpu_ms_per_game_second"] = 1000.0 * cpu / wall;
        state.counters["message_bytes_per_second_per_player"] = per_player;
        state.counters["wire_bytes_per_second_per_player"] = wire_per_player;
        state.counters["kills"] = double(kills);
        for (auto& p : players) p->client.disconnect();
    }
}
// One iteration is a whole run. Without the fixed count the library would choose the number of
// iterations itself.
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = bench_seconds_flag(argc, argv, "--soak-seconds=", &g_seconds);
    return bench_main(int(rest.size()), rest.data(), [](const BenchResults& r) {
        std::vector<std::pair<std::string, double>> out;
        // The run is named after its fixed iteration count.
        for (const auto& [name, counters] : r.counters) {
            if (name.rfind("BM_Soak", 0) != 0) continue;
            for (const char* key : {"server_cpu_percent", "server_cpu_ms_per_game_second",
                                    "message_bytes_per_second_per_player",
                                    "wire_bytes_per_second_per_player", "seconds", "kills"})
                out.push_back({std::string("soak_16_bots_4_players_") + key, r.counter(name, key)});
        }
        return out;
    });
}
