// The map cache as a PacketMapStart with a CRC-32 reads it: the file named after the
// announced CRC counts only when its bytes are that map. The first input byte says how
// the file relates to the announcement (bit 0: the announced CRC is another one, bit 1:
// there is no file), the rest is the file. A hit hands over exactly the file and answers
// "cached"; every miss answers "not cached" and hands over nothing. After a miss the map
// is downloaded: it is cached only when it is the announced one, and then the next visit
// reads it from the cache.
#include "fuzz.h"
#include "net/protocol.h"
#include "session/connection.h"
#include "session/map_transfer.h"
#include "session/network.h"
#include "session/seams.h"

#include <libdeflate.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Seen {
    int maps = 0;
    std::vector<uint8_t> map;
    std::vector<std::vector<uint8_t>> sent;
} seen;

std::string root;

void record_map(const uint8_t* data, size_t size) {
    seen.maps++;
    seen.map.assign(data, data + size);
}
void record_send(const uint8_t* message, size_t size) {
    seen.sent.emplace_back(message, message + size);
}

void remove_root() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cw_fuzz_cache_XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        abort();
    }
    root = pattern;
    fs::create_directories(root + "/cache");
    atexit(remove_root);
    map_cache_set_root(root);
    session_seams_reset();
    session_seams.map_replace = record_map;
    session_seams.send = record_send;
    connection.session.connected = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool other_crc = data[0] & 1, no_file = data[0] & 2;
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    const uint32_t crc = libdeflate_crc32(0, file, length);
    const uint32_t announced = other_crc ? crc ^ 0x80000001u : crc;
    const std::string path = root + "/" + map_cache_name(announced);
    if (!no_file) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file), std::streamsize(length));
        FUZZ_CHECK(out.good());
    }

    seen = Seen{};
    map_transfer_abort();
    map_transfer_start(PacketMapStart{uint32_t(length), true, announced, "m"});

    const bool hit = !other_crc && !no_file;
    FUZZ_CHECK(connection.transfer.loading && connection.transfer.from_cache == hit);
    FUZZ_CHECK(seen.maps == (hit ? 1 : 0));
    if (hit) FUZZ_CHECK(seen.map == std::vector<uint8_t>(file, file + length));
    FUZZ_CHECK(seen.sent.size() == 1);
    FUZZ_CHECK(seen.sent[0] == (std::vector<uint8_t>{PACKET_MAP_CACHED, uint8_t(hit)}));

    if (!hit) {
        static libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
        std::vector<uint8_t> z(libdeflate_zlib_compress_bound(compressor, length));
        z.resize(libdeflate_zlib_compress(compressor, file, length, z.data(), z.size()));
        map_transfer_chunk(PacketMapChunk{z});
        map_transfer_finish();
        FUZZ_CHECK(seen.maps == 1 && seen.map == std::vector<uint8_t>(file, file + length));

        seen = Seen{};
        map_transfer_start(PacketMapStart{uint32_t(length), true, announced, "m"});
        // A stale file under the announced name stays a miss, and is not overwritten.
        FUZZ_CHECK(connection.transfer.from_cache == !other_crc);
        FUZZ_CHECK(fs::exists(path) == (!other_crc || !no_file));
        if (!other_crc) FUZZ_CHECK(seen.map == std::vector<uint8_t>(file, file + length));
    }

    map_transfer_abort();
    std::error_code ignored;
    fs::remove(path, ignored);
    return 0;
}
