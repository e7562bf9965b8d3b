// Shared by the benchmark programs: runs the registered benchmarks with the usual
// console table (and --benchmark_out JSON), keeps each run's time per iteration and
// counters, and writes a flat JSON object of summary figures to
// summary-<program>.json beside the program.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits.h>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// Both maps are keyed by the full run name with its arguments, such as BM_Mesh/0/1. A name or
// counter that was not recorded reads as 0, so a summary can test for a value above 0 to learn
// whether a benchmark ran.
struct BenchResults {
    std::map<std::string, double> seconds; // real time per iteration
    std::map<std::string, std::map<std::string, double>> counters;

    double time(const std::string& name) const {
        auto it = seconds.find(name);
        return it == seconds.end() ? 0.0 : it->second;
    }
    double counter(const std::string& name, const std::string& key) const {
        auto it = counters.find(name);
        if (it == counters.end()) return 0.0;
        auto c = it->second.find(key);
        return c == it->second.end() ? 0.0 : c->second;
    }
};

class BenchCapture : public benchmark::ConsoleReporter {
  public:
    explicit BenchCapture(BenchResults* out) : out_(out) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Failed runs and aggregates such as means over repetitions are left out, so a failed
            // benchmark has no entry and reads as 0 later.
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            // The accumulated time covers the whole run: 0.5 s over 1000 iterations is stored as
            // 0.0005.
            double per = r.iterations ? r.real_accumulated_time / double(r.iterations) : 0.0;
            // Repetitions share one name, so the last one reported replaces those before it.
            out_->seconds[name] = per;
            for (const auto& [key, c] : r.counters) out_->counters[name][key] = c.value;
        }
        // The base class still has to print the table, as this override takes its place.
        ConsoleReporter::ReportRuns(runs);
    }

  private:
    BenchResults* out_;
};

inline std::string bench_program_dir(std::string* name) {
    char path[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length. If it fails,
    // the fallback path gives the name "bench" and the directory ".".
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p = n > 0 ? std::string(path, size_t(n)) : std::string("./bench");
    // "/opt/b/bench_mesh" splits into "/opt/b" and "bench_mesh". Without a slash, npos + 1 wraps
    // to 0 and the whole string becomes the name.
    size_t slash = p.rfind('/');
    *name = p.substr(slash + 1);
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// Takes the program's own "--flag=N" (whole seconds, at least 1) out of the arguments;
// Google Benchmark gets the rest.
inline std::vector<char*> bench_seconds_flag(int argc, char** argv, const char* flag,
                                             int* seconds) {
    std::vector<char*> rest;
    size_t n = strlen(flag);
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], flag, n) == 0)
            *seconds = std::max(1, atoi(argv[i] + n));
        else
            rest.push_back(argv[i]);
    }
    return rest;
}

// summarise(results) returns the figures as (key, value) pairs.
inline int
bench_main(int argc, char** argv,
           const std::function<std::vector<std::pair<std::string, double>>(const BenchResults&)>&
               summarise) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever is left is a mistake and
    // ends the program before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BenchResults results;
    BenchCapture capture(&results);
    benchmark::RunSpecifiedBenchmarks(&capture);
    benchmark::Shutdown();

    std::string name;
    std::string dir = bench_program_dir(&name);
    std::string path = dir + "/summary-" + name + ".json";
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    auto figures = summarise(results);
    fprintf(f, "{\n");
    // Keys are written as they are, so they must need no JSON escaping. The last pair gets no
    // comma, and an empty list still gives a valid empty object.
    for (size_t i = 0; i < figures.size(); i++)
        fprintf(f, "  \"%s\": %.6g%s\n", figures[i].first.c_str(), figures[i].second,
                i + 1 < figures.size() ? "," : "");
    fprintf(f, "}\n");
    fclose(f);
    printf("summary: %s\n", path.c_str());
    return 0;
}
