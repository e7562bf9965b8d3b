// A demo file as the Demos tab lists it and the playback reads it. Whatever the bytes, the
// header's texts fit their fields, and the records taken are inside the file, each of a
// length the format allows, in time order, and exactly what the same records written
// again read back as, whole.
#include "demo/format.h"
#include "fuzz.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    DemoHeader header;
    DemoStatus head = demo_header_read(file, &header);
    DemoIndex index = demo_index(file);
    if (head != DEMO_OK) {
        FUZZ_CHECK(index.status == head && index.records.empty());
        return 0;
    }
    FUZZ_CHECK(index.status == DEMO_OK || index.status == DEMO_DAMAGED);
    FUZZ_CHECK(header.client_version.size() < DEMO_VERSION_FIELD);
    for (const std::string* t : {&header.server_address, &header.server_name, &header.map_name})
        FUZZ_CHECK(t->size() < DEMO_TEXT_FIELD && t->find('\0') == std::string::npos);

    uint32_t last = 0;
    std::vector<uint8_t> again = demo_header_encode(index.header);
    for (const DemoRecordRef& r : index.records) {
        FUZZ_CHECK(r.size >= 1 && r.size <= DEMO_MESSAGE_MAX);
        FUZZ_CHECK(r.offset >= DEMO_HEADER_SIZE + DEMO_RECORD_HEAD);
        FUZZ_CHECK(size_t(r.offset) + r.size <= size);
        FUZZ_CHECK(r.time_ms >= last);
        last = r.time_ms;
        demo_record_append(again, r.time_ms, file.subspan(r.offset, r.size));
    }
    FUZZ_CHECK(index.length_ms == last);
    FUZZ_CHECK(!(index.cut && index.status == DEMO_DAMAGED));

    DemoIndex back = demo_index(again);
    FUZZ_CHECK(back.status == DEMO_OK && !back.cut);
    FUZZ_CHECK(back.records.size() == index.records.size());
    FUZZ_CHECK(back.header.map_name == index.header.map_name);
    for (size_t i = 0; i < back.records.size(); i++) {
        const DemoRecordRef &a = index.records[i], &b = back.records[i];
        FUZZ_CHECK(a.time_ms == b.time_ms && a.size == b.size);
        FUZZ_CHECK(memcmp(data + a.offset, again.data() + b.offset, a.size) == 0);
    }
    return 0;
}
