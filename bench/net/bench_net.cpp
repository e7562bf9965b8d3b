// The protocol's hot paths: the world update every client reads ten times a second, map
// chunks, and the server's cost of preparing a map for the next joiner after an edit.
#include "bench_summary.h"
#include "net/protocol.h"
#include "world/mapgen.h"
#include "world/vxl.h"

#include <libdeflate.h>

#include <vector>

namespace {

// Times the packet codec on a 32-entry world update and a full map chunk, and the encoding,
// compression and checksum of a generated map. Each benchmark builds its input before its timed
// loop, so that only the codec or map work is measured. main then scales the measured seconds to
// nanoseconds or milliseconds under fixed result names, and leaves out a benchmark that has no
// time above zero.
PacketWorldUpdate world_update(int players) {
    PacketWorldUpdate wu;
    wu.with_ids = true;
    for (int i = 0; i < players; i++)
        wu.entries.push_back({uint8_t(i), {100.5f + i, 200.25f, 30}, {0.6f, 0.8f, 0}});
    return wu;
}

void BM_WorldUpdateDecode(benchmark::State& state) {
    std::vector<uint8_t> bytes = packet_encode(PACKET_FROM_SERVER, world_update(32));
    for (auto _ : state) {
        Packet p;
        benchmark::DoNotOptimize(packet_decode(PACKET_FROM_SERVER, bytes, p));
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_WorldUpdateDecode);

void BM_WorldUpdateEncode(benchmark::State& state) {
    // The update is turned into a Packet here, once, so the loop pays for encoding and not for
    // building the entries.
    Packet wu = world_update(32);
    for (auto _ : state) benchmark::DoNotOptimize(packet_encode(PACKET_FROM_SERVER, wu));
}
BENCHMARK(BM_WorldUpdateEncode);

void BM_MapChunkDecode(benchmark::State& state) {
    // One type byte followed by 8192 bytes of filler, which makes 8193 in all.
    std::vector<uint8_t> chunk(8193, 0x5A);
    chunk[0] = PACKET_MAP_CHUNK;
    for (auto _ : state) {
        Packet p;
        benchmark::DoNotOptimize(packet_decode(PACKET_FROM_SERVER, chunk, p));
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk.size()));
}
BENCHMARK(BM_MapChunkDecode);

// What the server does once per edited map before the next join: encode and compress.
void BM_ServerMapPrepare(benchmark::State& state) {
    VxlMap map{};
    // One map serves every iteration; the loop reads it, and it is freed after the last one.
    mapgen_build(&map, 1);
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    size_t out_size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> vxl;
        vxl_encode(&map, vxl);
        // The bound is the worst case for this input size, so compression cannot run out of room;
        // the real length is the return value.
        std::vector<uint8_t> z(libdeflate_zlib_compress_bound(c, vxl.size()));
        out_size = libdeflate_zlib_compress(c, vxl.data(), vxl.size(), z.data(), z.size());
        // The checksum of the uncompressed bytes is inside the loop, so its cost is part of the
        // reported time.
        benchmark::DoNotOptimize(libdeflate_crc32(0, vxl.data(), vxl.size()));
    }
    libdeflate_free_compressor(c);
    vxl_free(&map);
    state.counters["zlib_bytes"] = double(out_size);
}
BENCHMARK(BM_ServerMapPrepare)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench_main(argc, argv, [](const BenchResults& r) {
        std::vector<std::pair<std::string, double>> out;
        if (r.time("BM_WorldUpdateDecode") > 0)
            out.push_back({"world_update_32_decode_ns", r.time("BM_WorldUpdateDecode") * 1e9});
        if (r.time("BM_WorldUpdateEncode") > 0)
            out.push_back({"world_update_32_encode_ns", r.time("BM_WorldUpdateEncode") * 1e9});
        if (r.time("BM_MapChunkDecode") > 0)
            out.push_back({"map_chunk_8k_decode_ns", r.time("BM_MapChunkDecode") * 1e9});
        // The size counter is reported only together with the time, as both come from the same
        // run.
        if (r.time("BM_ServerMapPrepare") > 0) {
            out.push_back({"server_map_prepare_ms", r.time("BM_ServerMapPrepare") * 1e3});
            out.push_back(
                {"server_map_zlib_bytes", r.counter("BM_ServerMapPrepare", "zlib_bytes")});
        }
        return out;
    });
}
