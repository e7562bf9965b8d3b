// The practice match's long soak: bots only, in process on the match's own clock, both
// modes, on the generated ground and with every object over a pit, several seeds each.
// Reports what scored per 3 minutes of game (captures and kills), the quietest 3 minutes
// and the longest stretch without either, and the machine time a game hour takes.
// `--practice-minutes=N` (default 60) sets each match's length.
#include "bench_summary.h"
#include "soak.h"

#include <algorithm>
#include <cstring>

namespace {

int g_minutes = 60;
constexpr int SEEDS = 4;

void BM_Practice(benchmark::State& state) {
    const uint8_t mode = uint8_t(state.range(0));
    const bool dug = state.range(1) != 0;
    long captures = 0, kills = 0, windows = 0, quietest = LONG_MAX;
    double longest_quiet = 0;
    for (auto _ : state) {
        for (int seed = 1; seed <= SEEDS; seed++) {
            SoakSetup s;
            s.mode = mode;
            s.bots = 8 - seed % 2; // 4 against 4, and 4 against 3
            s.dug_objectives = dug;
            s.seconds = 60.0 * g_minutes;
            s.seed = uint32_t(seed);
            SoakResult r = soak_run(s);
            captures += r.captures;
            kills += r.kills;
            windows += long(r.windows.size());
            for (const SoakWindow& w : r.windows)
                quietest = std::min(quietest, w.captures + w.kills);
            longest_quiet = std::max(longest_quiet, r.longest_quiet);
        }
    }
    state.counters["captures_per_3_minutes"] = double(captures) / double(windows);
    state.counters["kills_per_3_minutes"] = double(kills) / double(windows);
    state.counters["quietest_3_minutes"] = double(quietest);
    state.counters["longest_quiet_seconds"] = longest_quiet;
    state.counters["game_minutes"] = double(g_minutes * SEEDS);
}
BENCHMARK(BM_Practice)
    ->ArgNames({"mode", "dug"})
    ->Args({MODE_CTF, 0})
    ->Args({MODE_CTF, 1})
    ->Args({MODE_TC, 0})
    ->Args({MODE_TC, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = bench_seconds_flag(argc, argv, "--practice-minutes=", &g_minutes);
    int n = int(rest.size());
    return bench_main(n, rest.data(), [](const BenchResults& r) {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& [name, counters] : r.counters) {
            if (name.rfind("BM_Practice", 0) != 0) continue;
            std::string label = std::string("practice_") +
                                (name.find("mode:1") != std::string::npos ? "tc" : "ctf") +
                                (name.find("dug:1") != std::string::npos ? "_pits_" : "_");
            for (const char* key : {"captures_per_3_minutes", "kills_per_3_minutes",
                                    "quietest_3_minutes", "longest_quiet_seconds"})
                out.push_back({label + key, r.counter(name, key)});
            // Machine seconds per game hour.
            out.push_back({label + "seconds_per_game_hour",
                           r.time(name) / (r.counter(name, "game_minutes") / 60.0)});
        }
        return out;
    });
}
