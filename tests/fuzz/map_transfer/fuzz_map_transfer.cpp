// A map download as a server sends it: PacketMapStart (size only), the stream in
// PacketMapChunk pieces, then the state message that closes it. The first input byte
// picks the piece size, the rest is the stream. A stream that inflates hands the map
// over once, within the legal size; anything else keeps the old map.
#include "fuzz.h"
#include "net/protocol.h"
#include "session/connection.h"
#include "session/map_transfer.h"
#include "session/network.h"
#include "session/seams.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Seen {
    int maps = 0;
    size_t size = 0;
    uint32_t crc = 0;
} seen;

void record_map(const uint8_t* data, size_t size) {
    seen.maps++;
    seen.size = size;
    seen.crc = libdeflate_crc32(0, data, size);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    session_seams_reset();
    session_seams.map_replace = record_map;
    connection.session.connected = false;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // 1 to 256 bytes, or all of it in one piece.
    size_t piece = data[0] == 0 ? size : data[0];
    const uint8_t* stream = data + 1;
    size_t length = size - 1;

    seen = Seen{};
    map_transfer_abort();
    map_transfer_start(PacketMapStart{uint32_t(length), false, 0, ""});
    FUZZ_CHECK(connection.transfer.loading);
    for (size_t off = 0; off < length; off += piece) {
        const uint8_t* p = stream + off;
        map_transfer_chunk(PacketMapChunk{{p, p + std::min(piece, length - off)}});
    }
    FUZZ_CHECK(connection.transfer.size == length);
    map_transfer_finish();
    FUZZ_CHECK(!connection.transfer.loading && connection.transfer.download.capacity() == 0);

    // The same stream inflated here in one go: the download must hand over exactly that.
    static std::vector<uint8_t> want(MAP_VXL_LIMIT);
    size_t got = 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    libdeflate_result r =
        libdeflate_zlib_decompress(d, stream, length, want.data(), want.size(), &got);
    libdeflate_free_decompressor(d);
    if (r == LIBDEFLATE_SUCCESS) {
        FUZZ_CHECK(seen.maps == 1);
        FUZZ_CHECK(seen.size == got);
        FUZZ_CHECK(seen.crc == libdeflate_crc32(0, want.data(), got));
    } else {
        FUZZ_CHECK(seen.maps == 0);
    }
    return 0;
}
