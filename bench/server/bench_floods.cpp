// The server under attack: the real cubewright-server on loopback, four honest players
// from machines of their own, and one flood at a time (then all of them at once, the soak)
// from others. Each run reports what the flood achieved (slots held, newcomers refused,
// lines relayed, log lines, map encodes) beside what the honest players got (the fewest
// world updates in any second, the longest gap), the server's CPU and its log's growth.
// --soak-seconds=N sets the length of the soak (60 s).
#include "bench_summary.h"
#include "floods.h"

#include "world/vxl.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace {

int g_soak_seconds = 60;

double file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? double(st.st_size) : 0;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// A server with four honest players on their own thread; a window measures what the
// server spent and what the players got meanwhile.
struct Rig {
    ServerProcess server;
    std::vector<std::unique_ptr<HonestPlayer>> honest;
    std::thread thread;
    std::atomic<bool> stop{false};
    double t0 = flood_now();
    double window_from = 0, cpu0 = 0, log0 = 0;

    bool start(std::vector<std::string> args, int players = 4) {
        std::vector<std::string> all = {"--seed", "1", "--bot-seed", "3"};
        all.insert(all.end(), args.begin(), args.end());
        if (!server.start(all)) return false;
        for (int i = 0; i < players; i++) {
            auto p = std::make_unique<HonestPlayer>(flood_address(1, i + 1));
            if (!p->join(server.port, int8_t(i % 2), uint8_t(i % 3), "Honest" + std::to_string(i)))
                return false;
            honest.push_back(std::move(p));
        }
        thread = std::thread([this] {
            while (!stop)
                for (auto& p : honest) p->play(t0, 2);
        });
        return true;
    }
    double now() const { return flood_now() - t0; }
    void begin() {
        window_from = now();
        cpu0 = process_cpu_seconds(server.pid);
        log0 = file_size(server.log_path);
    }
    // Ends the window: figures into the benchmark's counters.
    void end(benchmark::State& state) {
        double to = now(), seconds = to - window_from;
        stop = true;
        if (thread.joinable()) thread.join();
        double gap = 0;
        int fewest = 1 << 30;
        for (auto& p : honest) {
            UpdateFigures f = update_figures(p->updates, window_from, to);
            gap = std::max(gap, f.max_gap);
            fewest = std::min(fewest, f.min_per_second);
        }
        state.counters["seconds"] = seconds;
        state.counters["server_cpu_percent"] =
            100.0 * (process_cpu_seconds(server.pid) - cpu0) / seconds;
        state.counters["log_bytes_per_second"] = (file_size(server.log_path) - log0) / seconds;
        state.counters["honest_fewest_updates_in_a_second"] = honest.empty() ? 0 : fewest;
        state.counters["honest_longest_update_gap_s"] = gap;
        state.counters["server_up"] = server.running() ? 1 : 0;
    }
    ~Rig() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// Does a newcomer get in (a challenge within 3 s)?
bool newcomer_gets_in(uint16_t port, const std::string& from) {
    TestClient c(from);
    if (!c.connect(port, 3, 3000)) return false;
    return bool(as<PacketHandshakeInit>(c.next(3000)));
}

// Runs `fn` on its own thread with its own clients; joins on destruction.
struct Attacker {
    std::thread thread;
    template <class F> explicit Attacker(F fn) : thread(fn) {}
    ~Attacker() {
        if (thread.joinable()) thread.join();
    }
};

// A joined player of its own address, for the floods that come from inside the match.
// cached: it says it has the map (as a flooder that comes back does) and downloads none.
std::unique_ptr<TestClient> joined(uint16_t port, const std::string& from, int8_t team,
                                   const std::string& name, uint8_t* id, bool cached = false) {
    auto c = std::make_unique<TestClient>(from);
    if (!c->connect(port, 3) || !join_until_state(*c, true, cached).ok) return nullptr;
    c->send(PacketExistingPlayer{0, team, 0, TOOL_GUN, 0, {}, name});
    auto created = as<PacketCreatePlayer>(c->next_with_id(PACKET_CREATE_PLAYER));
    if (!created) return nullptr;
    *id = created->player_id;
    return c;
}

// ---- Slots ------------------------------------------------------------------------------------

// 32 clients that fetch the state and never join, first from one machine, then from 32.
void BM_LobbySquatters(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.start({"--bots", "8"}, 1)) return state.SkipWithError("no server");
        rig.begin();
        for (int phase = 0; phase < 2; phase++) {
            std::vector<std::unique_ptr<TestClient>> squatters;
            double from = rig.now();
            int got = 0;
            for (int i = 0; i < 32; i++) {
                auto c = squat(rig.server.port, flood_address(phase ? 20 : 21, phase ? i + 1 : 1));
                got += c != nullptr;
                if (c) squatters.push_back(std::move(c));
            }
            bool newcomer = newcomer_gets_in(rig.server.port, flood_address(22, phase + 1));
            // How long they hold their slots (at most 60 s watched).
            while (rig.now() - from < 60) {
                size_t up = 0;
                for (auto& c : squatters) {
                    c->pump(1);
                    up += !c->disconnected;
                }
                if (up == 0) break;
            }
            double held = rig.now() - from;
            std::string p = phase ? "many_machines_" : "one_machine_";
            state.counters[p + "squatters_with_state"] = got;
            state.counters[p + "newcomer_got_in"] = newcomer;
            state.counters[p + "slots_held_s"] = held;
        }
        rig.end(state);
    }
}

// Clients that stop reading during the download, from four machines on slow lines (the
// server has measured round trips of about 0.3 s); the server has four slots. How long
// until a newcomer gets in.
void BM_StalledDownloads(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.start({"--max-players", "4"}, 0)) return state.SkipWithError("no server");
        rig.begin();
        std::vector<std::unique_ptr<TestClient>> stalled;
        std::vector<std::thread> dialing;
        std::mutex lock;
        for (int i = 0; i < 4; i++)
            dialing.emplace_back([&, i] {
                auto c = stall_download(rig.server.port, flood_address(23, i + 1), 300);
                std::lock_guard<std::mutex> hold(lock);
                if (c) stalled.push_back(std::move(c));
            });
        for (auto& t : dialing) t.join();
        double from = rig.now();
        while (rig.now() - from < 60 && !newcomer_gets_in(rig.server.port, flood_address(24, 1)))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state.counters["stalled"] = double(stalled.size());
        state.counters["slots_held_s"] = rig.now() - from;
        rig.end(state);
    }
}

// 10,000 datagrams, then a newcomer every half second: how long until one gets in. Once
// random bytes, once connection requests with random contents.
void BM_RandomDatagrams(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.start({"--bots", "8"})) return state.SkipWithError("no server");
        rig.begin();
        for (int phase = 0; phase < 2; phase++) {
            if (phase)
                flood_connect_datagrams(rig.server.port, 10000, 64, flood_address(25, 2), 78);
            else
                flood_random_datagrams(rig.server.port, 10000, 64, flood_address(25, 1), 77);
            double from = rig.now();
            int tries = 0, in = 0;
            double first_in = -1;
            while (rig.now() - from < 40 && (first_in < 0 || tries < 10)) {
                bool ok =
                    newcomer_gets_in(rig.server.port, flood_address(26, phase * 100 + tries + 1));
                tries++;
                in += ok;
                if (ok && first_in < 0) first_in = rig.now() - from;
                if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            std::string p = phase ? "connect_requests_" : "random_bytes_";
            state.counters[p + "newcomers"] = tries;
            state.counters[p + "newcomers_in"] = in;
            state.counters[p + "locked_out_s"] = first_in < 0 ? rig.now() - from : first_in;
        }
        rig.end(state);
    }
}

// 44 connection requests never completed every 4 s, a newcomer after each burst; once
// from one machine, once from 44.
void BM_ForgedConnects(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.start({"--bots", "8"})) return state.SkipWithError("no server");
        rig.begin();
        for (int phase = 0; phase < 2; phase++) {
            HalfOpenFlood flood;
            int failed = 0;
            for (int round = 0; round < 7; round++) {
                double from = rig.now();
                flood.send(rig.server.port, 44, phase ? 1 : 4, 27 + phase, round * 44 + 1,
                           phase ? 44 : 1);
                failed +=
                    !newcomer_gets_in(rig.server.port, flood_address(29, phase * 8 + round + 1));
                while (rig.now() - from < 4)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            state.counters[std::string(phase ? "many_machines_" : "one_machine_") +
                           "newcomers_failed_of_7"] = failed;
        }
        rig.end(state);
    }
}

// ---- Floods from players ------------------------------------------------------------------------

// One joined flooder sends `count` messages as fast as they go (`message(id, i)`), beside
// a spectator who counts those with id byte `counted` from it (and their bytes), until the
// flooder is kicked or done.
template <class Make>
void flood_beside_a_spectator(benchmark::State& state, int8_t team, int count, Make message,
                              uint8_t counted) {
    Rig rig;
    if (!rig.start({})) return state.SkipWithError("no server");
    uint8_t id = 0, eye_id = 0;
    auto eye = joined(rig.server.port, flood_address(30, 1), TEAM_SPECTATOR, "Eye", &eye_id);
    auto flooder = joined(rig.server.port, flood_address(31, 1), team, "Flood", &id);
    if (!eye || !flooder) return state.SkipWithError("no join");
    rig.begin();
    std::atomic<bool> done{false};
    double sent = 0, flood_seconds = 0;
    long relayed = 0, bytes = 0;
    {
        Attacker a([&] {
            double began = flood_now();
            for (int i = 0; i < count && !flooder->disconnected; i++) {
                flooder->send(message(id, i));
                if (i % 64 == 0) {
                    flooder->pump(0);
                    flooder->received.clear();
                }
                sent = i + 1;
            }
            flood_seconds = flood_now() - began;
            done = true;
        });
        double from = rig.now(), last = from;
        while (rig.now() - from < 60 && (!done || rig.now() - last < 2)) {
            eye->pump(5);
            for (const Bytes& m : eye->received)
                if (m.size() > 1 && m[0] == counted && m[1] == id) {
                    relayed++;
                    bytes += long(m.size());
                    last = rig.now();
                }
            eye->received.clear();
        }
    }
    state.counters["sent"] = sent;
    state.counters["relayed_to_spectator"] = double(relayed);
    state.counters["relayed_bytes"] = double(bytes);
    // From its first message to its last (or the kick).
    state.counters["flood_seconds"] = flood_seconds;
    state.counters["flooder_kicked"] = flooder->disconnected;
    rig.end(state);
}

// 150,000 chat lines of 254 bytes.
void BM_ChatFlood(benchmark::State& state) {
    const std::string line(254, 'x');
    for (auto _ : state)
        flood_beside_a_spectator(
            state, TEAM_FIRST, 150000,
            [&](uint8_t id, int) {
                return packet_encode(PACKET_FROM_CLIENT,
                                     PacketChatMessage{id, CHAT_KIND_ALL, line});
            },
            PACKET_CHAT_MESSAGE);
}

// 150,000 inputs and orientations, alternately; the spectator counts the inputs relayed.
void BM_RelayFlood(benchmark::State& state) {
    for (auto _ : state)
        flood_beside_a_spectator(
            state, TEAM_FIRST, 150000,
            [](uint8_t id, int i) {
                if (i % 2)
                    return packet_encode(PACKET_FROM_CLIENT,
                                         PacketInputData{id, uint8_t(i & 0x0F)});
                return packet_encode(
                    PACKET_FROM_CLIENT,
                    PacketOrientationData{{std::cos(i * 0.01f), std::sin(i * 0.01f), 0}});
            },
            PACKET_INPUT_DATA);
}

// 5,000 joins to a team that is full.
void BM_FullTeamJoins(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.start({}, 1)) return state.SkipWithError("no server"); // one on the first team
        TestClient flooder(flood_address(34, 1));
        if (!flooder.connect(rig.server.port, 3) || !join_until_state(flooder).ok)
            return state.SkipWithError("no state");
        rig.begin();
        std::string before = rig.server.log();
        long replies = 0;
        double from = rig.now();
        for (int i = 0; i < 5000 && !flooder.disconnected; i++) {
            flooder.send(PacketExistingPlayer{0, TEAM_FIRST, 0, TOOL_GUN, 0, {}, "Pusher"});
            if (i % 64 == 0) flooder.pump(0);
        }
        // The two seconds the flood took before, and what came meanwhile.
        while (rig.now() - from < 2.5 && !flooder.disconnected) flooder.pump(10);
        while (rig.now() - from < 2.5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const Bytes& m : flooder.received)
            replies += m.size() > 2 && m[0] == PACKET_CHAT_MESSAGE && m[1] != 255 &&
                       m[2] == CHAT_KIND_SYSTEM; // (255: the kick's text)
        std::string after = rig.server.log().substr(before.size());
        state.counters["join_replies"] = double(replies);
        state.counters["join_log_lines"] = double(count_of(after, "full team"));
        state.counters["flooder_kicked"] = flooder.disconnected;
        rig.end(state);
    }
}

// Extension lists of 255 entries, 4,838 a second, for 10 s.
void BM_ExtensionLists(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.start({})) return state.SkipWithError("no server");
        uint8_t id = 0;
        auto flooder = joined(rig.server.port, flood_address(35, 1), TEAM_SPECTATOR, "Lister", &id);
        if (!flooder) return state.SkipWithError("no join");
        PacketExtInfo list;
        for (int i = 0; i < 255; i++) list.extensions.push_back({uint8_t(i), 1});
        Bytes bytes = packet_encode(PACKET_FROM_CLIENT, list);
        rig.begin();
        double from = rig.now();
        long sent = 0;
        while (rig.now() - from < 10) {
            if (flooder->disconnected) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            double second = rig.now();
            for (int i = 0; i < 4838 / 20 && !flooder->disconnected; i++, sent++)
                flooder->send(bytes);
            flooder->pump(0);
            flooder->received.clear();
            while (rig.now() - second < 0.05) flooder->pump(1);
        }
        state.counters["lists_sent"] = double(sent);
        state.counters["flooder_kicked"] = flooder->disconnected;
        rig.end(state);
    }
}

// ---- The map ------------------------------------------------------------------------------------

// A player builds a block every 0.45 s while three newcomers a second download the map,
// for 25 s: each download finds the map changed.
void BM_MapEncodes(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.start({"--bots", "16"})) return state.SkipWithError("no server");
        TestClient builder(flood_address(37, 1));
        if (!builder.connect(rig.server.port, 3)) return state.SkipWithError("no builder");
        JoinResult r = join_until_state(builder);
        builder.send(
            PacketExistingPlayer{0, TEAM_FIRST, 0, TOOL_BLOCK, 0, {200, 10, 10}, "Builder"});
        auto created = as<PacketCreatePlayer>(builder.next_with_id(PACKET_CREATE_PLAYER));
        VxlMap map{};
        Bytes vxl = inflate_zlib(r.zlib);
        if (!r.ok || !created || !vxl_create(&map, 512, 512, 64, vxl))
            return state.SkipWithError("no builder");
        const uint8_t id = created->player_id;
        const int sx = int(created->position.x), sy = int(created->position.y);
        builder.send(PacketSetTool{id, TOOL_BLOCK});
        std::vector<std::array<int, 3>> cells;
        for (int layer = 0; layer < 2; layer++)
            for (int dy = -2; dy <= 2; dy++)
                for (int dx = -2; dx <= 2; dx++) {
                    if (!dx && !dy) continue;
                    int z = 0;
                    while (z < 63 && !vxl_is_solid(&map, sx + dx, sy + dy, z)) z++;
                    cells.push_back({sx + dx, sy + dy, z - 1 - layer});
                }
        vxl_free(&map);
        rig.begin();
        std::string before = rig.server.log();
        std::atomic<bool> done{false};
        std::atomic<int> built{0};
        {
            Attacker building([&] {
                for (size_t i = 0; i < cells.size() && !done; i++) {
                    auto [x, y, z] = cells[i];
                    builder.send(PacketBlockAction{id, BLOCK_ACTION_BUILD, x, y, z});
                    double at = flood_now();
                    while (flood_now() - at < 0.45) {
                        builder.pump(5);
                        for (const Bytes& m : builder.received)
                            built += m.size() > 1 && m[0] == PACKET_BLOCK_ACTION && m[1] == id;
                        builder.received.clear();
                    }
                }
            });
            double from = rig.now();
            int joins = 0;
            while (rig.now() - from < 25) {
                double at = rig.now();
                TestClient c(flood_address(36, joins % 200 + 1));
                if (c.connect(rig.server.port, 3) && join_until_state(c).ok) joins++;
                c.disconnect();
                while (rig.now() - at < 1.0 / 3)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            done = true;
            state.counters["downloads"] = joins;
        }
        std::string after = rig.server.log().substr(before.size());
        state.counters["blocks_built"] = double(built);
        state.counters["map_encodes"] = double(count_of(after, " compressed, crc32 "));
        rig.end(state);
    }
}

// ---- Everything at once -------------------------------------------------------------------------

// Every flood at once, for --soak-seconds, from attackers with two machines each: a
// flooder kicked comes back from the other one (without downloading the map again) or, when
// both wait out their kicks, tries until it is let in.
void BM_FloodSoak(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        if (!rig.start({"--bots", "8"})) return state.SkipWithError("no server");
        rig.begin();
        std::atomic<bool> stop{false};
        const uint16_t port = rig.server.port;
        const double seconds = g_soak_seconds;
        auto running = [&] { return !stop && rig.now() - rig.window_from < seconds; };
        std::atomic<long> kicks{0}, comebacks{0};
        // One flooder: joins from machine 1 or 2 of its group and sends `message` until kicked.
        auto flooder = [&](int group, int8_t team, auto message) {
            for (int n = 0; running(); n++) {
                uint8_t id = 0;
                auto c = joined(port, flood_address(group, 1 + n % 2), team, "Flood", &id, true);
                if (!c) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    continue;
                }
                comebacks++;
                for (int i = 0; running() && !c->disconnected; i++) {
                    c->send(message(id, i));
                    if (i % 64 == 0) {
                        c->pump(1);
                        c->received.clear();
                    }
                }
                kicks += c->disconnected;
            }
        };
        PacketExtInfo list;
        for (int i = 0; i < 255; i++) list.extensions.push_back({uint8_t(i), 1});
        const Bytes list_bytes = packet_encode(PACKET_FROM_CLIENT, list);
        const std::string line(254, 'x');
        {
            Attacker chat([&] {
                flooder(40, TEAM_SPECTATOR, [&](uint8_t id, int) {
                    return packet_encode(PACKET_FROM_CLIENT,
                                         PacketChatMessage{id, CHAT_KIND_ALL, line});
                });
            });
            Attacker relay([&] {
                flooder(41, TEAM_FIRST, [&](uint8_t id, int i) {
                    return i % 2 ? packet_encode(PACKET_FROM_CLIENT,
                                                 PacketInputData{id, uint8_t(i & 0x0F)})
                                 : packet_encode(PACKET_FROM_CLIENT,
                                                 PacketOrientationData{{1, 0, 0}});
                });
            });
            Attacker lists(
                [&] { flooder(42, TEAM_SPECTATOR, [&](uint8_t, int) { return list_bytes; }); });
            Attacker teams([&] {
                flooder(43, TEAM_SECOND, [&](uint8_t id, int i) {
                    return packet_encode(PACKET_FROM_CLIENT,
                                         PacketChangeTeam{id, int8_t(i % 3 - 1)});
                });
            });
            // Slots and the ENet host, every four seconds: squatters and stalled downloads
            // (four each, from one machine), random datagrams, requests never completed from
            // 44 machines, and a newcomer that downloads the map and leaves.
            Attacker slots([&] {
                std::vector<std::unique_ptr<TestClient>> squatters, stalled;
                HalfOpenFlood half_open;
                for (int round = 0; running(); round++) {
                    double at = rig.now();
                    for (int i = 0; i < 4; i++) {
                        if (auto c = squat(port, flood_address(44, 1)))
                            squatters.push_back(std::move(c));
                        if (auto c = stall_download(port, flood_address(45, 1)))
                            stalled.push_back(std::move(c));
                    }
                    flood_random_datagrams(port, 2000, 16, flood_address(46, 1), uint32_t(round));
                    flood_connect_datagrams(port, 2000, 16, flood_address(46, 2), uint32_t(round));
                    half_open.send(port, 44, 1, 47, (round % 5) * 44 + 1, 44);
                    TestClient c(flood_address(48, round % 200 + 1));
                    if (c.connect(port, 3)) join_until_state(c);
                    c.disconnect();
                    while (running() && rig.now() - at < 4)
                        for (auto& q : squatters) q->pump(1); // squatters read
                    std::erase_if(squatters, [](auto& q) { return q->disconnected; });
                }
            });
            while (running()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            stop = true;
        }
        state.counters["flooders_kicked"] = double(kicks);
        state.counters["flooders_let_in"] = double(comebacks);
        rig.end(state);
    }
}

BENCHMARK(BM_LobbySquatters)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StalledDownloads)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RandomDatagrams)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ForgedConnects)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ChatFlood)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RelayFlood)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FullTeamJoins)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ExtensionLists)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MapEncodes)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FloodSoak)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = bench_seconds_flag(argc, argv, "--soak-seconds=", &g_soak_seconds);
    return bench_main(int(rest.size()), rest.data(), [](const BenchResults& r) {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& [name, counters] : r.counters) {
            std::string base = name.substr(3, name.find('/') - 3); // "BM_X/iterations:1"
            for (const auto& [key, value] : counters)
                out.push_back({"floods_" + base + "_" + key, value});
        }
        return out;
    });
}
