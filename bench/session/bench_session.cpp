// Inflating a downloaded map: the doubling output buffer beside one exact-size call and
// beside restarting once per MiB, on the same generated map stream.
#include "bench_summary.h"
#include "session/map_transfer.h"
#include "world/mapgen.h"

#include <libdeflate.h>

#include <memory>
#include <vector>

namespace {

// Compares ways of inflating one generated map: map_inflate, a single call into a buffer of known
// size, and a buffer that grows by a fixed step. stream() builds the map and its zlib form on
// first use and hands the same pair to these three benchmarks, while the fourth makes its own
// oversized stream. main reports map_inflate's time along with its ratio to each reference, so the
// ratios mean something only when all three ran.
struct Stream {
    std::vector<uint8_t> vxl;
    std::vector<uint8_t> zlib;
};

const Stream& stream() {
    static const Stream s = [] {
        Stream s;
        s.vxl = mapgen_generate(1);
        libdeflate_compressor* c = libdeflate_alloc_compressor(6);
        // Sized for the worst case first, then cut to the length that compression returns, so that
        // no trailing bytes reach the decoders.
        s.zlib.resize(libdeflate_zlib_compress_bound(c, s.vxl.size()));
        s.zlib.resize(
            libdeflate_zlib_compress(c, s.vxl.data(), s.vxl.size(), s.zlib.data(), s.zlib.size()));
        libdeflate_free_compressor(c);
        return s;
    }();
    return s;
}

void BM_MapInflate(benchmark::State& state) {
    const Stream& s = stream();
    int attempts = 0;
    for (auto _ : state) {
        MapInflateResult r = map_inflate(s.zlib);
        // Every iteration inflates the same bytes, so the value from the last one stands for the
        // run.
        attempts = r.attempts;
        benchmark::DoNotOptimize(r.data.get());
    }
    state.counters["attempts"] = attempts;
    state.counters["vxl_bytes"] = double(s.vxl.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.vxl.size()));
}
BENCHMARK(BM_MapInflate)->Unit(benchmark::kMillisecond);

// Reference: one call into a buffer of exactly the right size.
void BM_MapInflateExact(benchmark::State& state) {
    const Stream& s = stream();
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // Decompressor and buffer are made once before the loop, which leaves allocation out of this
    // reference's time.
    auto out = std::make_unique_for_overwrite<uint8_t[]>(s.vxl.size());
    for (auto _ : state) {
        size_t n = 0;
        libdeflate_zlib_decompress(d, s.zlib.data(), s.zlib.size(), out.get(), s.vxl.size(), &n);
        benchmark::DoNotOptimize(n);
    }
    libdeflate_free_decompressor(d);
}
BENCHMARK(BM_MapInflateExact)->Unit(benchmark::kMillisecond);

// Reference: the buffer grows by 1 MiB and inflation restarts each time.
void BM_MapInflateLinear(benchmark::State& state) {
    const Stream& s = stream();
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    int attempts = 0;
    for (auto _ : state) {
        attempts = 0;
        // A map of 3.5 MiB fails at 1, 2 and 3 MiB and fits at 4, so it takes four attempts, each
        // from the start of the stream. Any result other than lack of space ends the loop,
        // including an error in the data.
        for (size_t cap = 1u << 20;; cap += 1u << 20) {
            // The memory is left uninitialised, so the time holds no zero fill. The allocation
            // itself is timed here, unlike in the exact reference.
            auto out = std::make_unique_for_overwrite<uint8_t[]>(cap);
            size_t n = 0;
            attempts++;
            if (libdeflate_zlib_decompress(d, s.zlib.data(), s.zlib.size(), out.get(), cap, &n) !=
                LIBDEFLATE_INSUFFICIENT_SPACE)
                break;
        }
    }
    libdeflate_free_decompressor(d);
    state.counters["attempts"] = attempts;
}
BENCHMARK(BM_MapInflateLinear)->Unit(benchmark::kMillisecond);

// A hostile stream that inflates far past the largest legal map: the time until it is
// refused.
void BM_MapInflateBomb(benchmark::State& state) {
    static const std::vector<uint8_t> bomb = [] {
        // One byte over the limit is enough to be too large, and a run of zeros compresses to a
        // very small stream.
        std::vector<uint8_t> zeros(MAP_VXL_LIMIT + 1, 0);
        libdeflate_compressor* c = libdeflate_alloc_compressor(12);
        std::vector<uint8_t> z(libdeflate_zlib_compress_bound(c, zeros.size()));
        z.resize(libdeflate_zlib_compress(c, zeros.data(), zeros.size(), z.data(), z.size()));
        libdeflate_free_compressor(c);
        return z;
    }();
    int attempts = 0;
    // Only the attempt count is kept, and the result is dropped at once.
    for (auto _ : state) attempts = map_inflate(bomb).attempts;
    state.counters["attempts"] = attempts;
    state.counters["stream_bytes"] = double(bomb.size());
}
// The fixed count becomes part of the benchmark's name, and main looks it up as "/iterations:3";
// change both together.
BENCHMARK(BM_MapInflateBomb)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return bench_main(argc, argv, [](const BenchResults& r) {
        std::vector<std::pair<std::string, double>> out;
        // Gives 0 when the divisor has no time, as when that reference was not run.
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        double doubling = r.time("BM_MapInflate");
        if (doubling > 0) {
            out.push_back({"map_inflate_ms", doubling * 1e3});
            out.push_back({"map_inflate_vs_exact", ratio(doubling, r.time("BM_MapInflateExact"))});
            // Above 1 means that growing by a fixed step took longer than map_inflate.
            out.push_back(
                {"map_inflate_linear_vs_doubling", ratio(r.time("BM_MapInflateLinear"), doubling)});
        }
        if (r.time("BM_MapInflateBomb/iterations:3") > 0)
            out.push_back(
                {"map_inflate_bomb_refused_ms", r.time("BM_MapInflateBomb/iterations:3") * 1e3});
        return out;
    });
}
