/*
 * Encodes and decodes demo files: a header of fixed fields, then records of time, size and message
 * bytes. The header's encoder and reader handle the same fields in the same order, so a change to
 * one must be matched in the other and in the offsets asserted here. Indexing reads the header
 * first, then walks the records and notes where each message lies without copying it, so the index
 * is useful only together with the same bytes. A file that merely ends early keeps the status
 * DEMO_OK with cut set, while an impossible record makes it DEMO_DAMAGED.
 */
#include "demo/format.h"

#include "net/reader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t VERSION_AT = 32;
constexpr size_t ADDRESS_AT = 48;
constexpr size_t SERVER_NAME_AT = 112;
static_assert(VERSION_AT == DEMO_LENGTH_OFFSET + 8); // the length, then a reserved u32
static_assert(ADDRESS_AT == VERSION_AT + DEMO_VERSION_FIELD);
static_assert(SERVER_NAME_AT == ADDRESS_AT + DEMO_TEXT_FIELD);
static_assert(DEMO_MAP_NAME_OFFSET == SERVER_NAME_AT + DEMO_TEXT_FIELD);
static_assert(DEMO_MAP_NAME_OFFSET + DEMO_TEXT_FIELD <= DEMO_HEADER_SIZE);

} // namespace

const char* demo_status_text(DemoStatus status) {
    switch (status) {
    case DEMO_OK:
        return "a demo";
    case DEMO_NOT_A_DEMO:
        return "not a demo";
    case DEMO_TOO_NEW:
        return "made by a newer version";
    case DEMO_DAMAGED:
        return "damaged";
    case DEMO_TOO_LARGE:
        return "too large";
    case DEMO_UNREADABLE:
        return "not readable";
    }
    return "not a demo";
}

std::vector<uint8_t> demo_text_field(const std::string& text, size_t size) {
    WireWriter w;
    writer_fixed_text(w, text, size);
    // A field always ends in a NUL, so a reader never takes more than it holds.
    w.bytes.back() = 0;
    return w.bytes;
}

std::vector<uint8_t> demo_header_encode(const DemoHeader& h) {
    WireWriter w;
    writer_bytes(w, DEMO_MAGIC);
    writer_u16(w, h.version);
    writer_u16(w, uint16_t(DEMO_HEADER_SIZE));
    writer_u8(w, h.protocol);
    for (int i = 0; i < 3; i++) writer_u8(w, 0);
    // The signed 64-bit time is stored as two u32 halves, low half first; the reader joins them in
    // that order.
    writer_u32(w, uint32_t(uint64_t(h.start_time)));
    writer_u32(w, uint32_t(uint64_t(h.start_time) >> 32));
    writer_u32(w, h.length_ms);
    writer_u32(w, 0);
    writer_bytes(w, demo_text_field(h.client_version, DEMO_VERSION_FIELD));
    writer_bytes(w, demo_text_field(h.server_address));
    writer_bytes(w, demo_text_field(h.server_name));
    writer_bytes(w, demo_text_field(h.map_name));
    w.bytes.resize(DEMO_HEADER_SIZE, 0);
    return w.bytes;
}

// Either output pointer may be null, and both targets are written only when the result is DEMO_OK.
DemoStatus demo_header_read(std::span<const uint8_t> bytes, DemoHeader* out, size_t* records_at) {
    if (bytes.size() < DEMO_HEADER_SIZE || memcmp(bytes.data(), DEMO_MAGIC, 8) != 0)
        return DEMO_NOT_A_DEMO;
    WireReader r = reader_make(bytes);
    reader_bytes(r, 8);
    DemoHeader h;
    h.version = reader_u16(r);
    size_t size = reader_u16(r);
    if (h.version == 0) return DEMO_NOT_A_DEMO;
    if (h.version > DEMO_FORMAT_VERSION) return DEMO_TOO_NEW;
    // The size stored in the file, not DEMO_HEADER_SIZE, says where the records begin, so a longer
    // header is accepted and its extra bytes are skipped.
    if (size < DEMO_HEADER_SIZE || size > DEMO_HEADER_MAX) return DEMO_NOT_A_DEMO;
    h.protocol = reader_u8(r);
    reader_bytes(r, 3);
    uint64_t low = reader_u32(r), high = reader_u32(r);
    h.start_time = int64_t(low | high << 32);
    h.length_ms = reader_u32(r);
    reader_u32(r);
    // A field holds one byte less than its size, the NUL the writer ends it with; another
    // program's field that fills it is cut there too.
    auto text = [&r](size_t field) {
        std::string t = reader_fixed_text(r, field);
        if (t.size() >= field) t.resize(field - 1);
        return t;
    };
    h.client_version = text(DEMO_VERSION_FIELD);
    h.server_address = text(DEMO_TEXT_FIELD);
    h.server_name = text(DEMO_TEXT_FIELD);
    h.map_name = text(DEMO_TEXT_FIELD);
    if (r.error) return DEMO_NOT_A_DEMO;
    if (out) *out = std::move(h);
    if (records_at) *records_at = size;
    return DEMO_OK;
}

void demo_record_append(std::vector<uint8_t>& out, uint32_t time_ms,
                        std::span<const uint8_t> message) {
    uint8_t head[DEMO_RECORD_HEAD];
    uint32_t size = uint32_t(message.size());
    // Writes both numbers lowest byte first whatever the host's byte order: a time of 0x01020304
    // becomes 04 03 02 01.
    for (int i = 0; i < 4; i++) {
        head[i] = uint8_t(time_ms >> (8 * i));
        head[4 + i] = uint8_t(size >> (8 * i));
    }
    out.insert(out.end(), head, head + DEMO_RECORD_HEAD);
    out.insert(out.end(), message.begin(), message.end());
}

DemoIndex demo_index(std::span<const uint8_t> file) {
    DemoIndex index;
    if (file.size() > DEMO_FILE_MAX) {
        index.status = DEMO_TOO_LARGE;
        return index;
    }
    size_t at = 0;
    index.status = demo_header_read(file, &index.header, &at);
    if (index.status != DEMO_OK) return index;
    // A later version's longer header cut off by the file's end: a demo of no records yet.
    if (at > file.size()) {
        index.cut = true;
        return index;
    }
    uint32_t last = 0;
    while (at < file.size()) {
        if (file.size() - at < DEMO_RECORD_HEAD) {
            index.cut = true;
            break;
        }
        WireReader r = reader_make(file.subspan(at, DEMO_RECORD_HEAD));
        uint32_t time = reader_u32(r), size = reader_u32(r);
        // Times may repeat but not go back. The records already indexed before a bad one are kept,
        // and damaged_at holds the offset of the bad record's head.
        if (size == 0 || size > DEMO_MESSAGE_MAX || time < last ||
            index.records.size() >= DEMO_RECORDS_MAX) {
            index.status = DEMO_DAMAGED;
            index.damaged_at = at;
            break;
        }
        // The check at the top of the loop ensures a whole head remains, so this subtraction
        // cannot wrap, and no sum of offset and size can overflow before the comparison.
        if (file.size() - at - DEMO_RECORD_HEAD < size) {
            index.cut = true;
            break;
        }
        index.records.push_back({time, uint32_t(at + DEMO_RECORD_HEAD), size});
        last = time;
        at += DEMO_RECORD_HEAD + size;
    }
    // The length comes from the last complete record rather than from the header's own field, and
    // is 0 when there are no records.
    index.length_ms = last;
    return index;
}
