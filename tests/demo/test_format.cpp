// The demo file as other programs (and a program that died) leave it: the header's fields,
// and which records a reader takes from a whole, cut or damaged file.
#include "demo_fixture.h"

#include <gtest/gtest.h>

namespace {

// The size must be at least 1, since the id overwrites the first byte; the rest is filler that the
// index does not look into.
std::vector<uint8_t> message(uint8_t id, size_t size) {
    std::vector<uint8_t> m(size, 7);
    m[0] = id;
    return m;
}

// Writes the low byte first, as the file stores its numbers: 1499 (0x05DB) becomes DB 05 00 00.
// The four bytes from "at" must already exist.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

TEST(DemoFormat, HeaderKeepsItsFieldsAndCutsLongTexts) {
    DemoHeader h;
    h.protocol = 4;
    // 2^40 needs more than 32 bits; a field cut to four bytes would read back as 0.
    h.start_time = int64_t(1) << 40; // past 2038
    h.length_ms = 123456;
    h.client_version = "0.1.5";
    h.server_address = "kel://127.0.0.1:32887";
    h.server_name = std::string(100, 'n');
    h.map_name = "hills";
    std::vector<uint8_t> bytes = demo_header_encode(h);
    ASSERT_EQ(bytes.size(), DEMO_HEADER_SIZE);
    EXPECT_EQ(memcmp(bytes.data(), "CWDEMO\x1a\n", 8), 0);
    DemoHeader back;
    size_t records_at = 0;
    ASSERT_EQ(demo_header_read(bytes, &back, &records_at), DEMO_OK);
    EXPECT_EQ(records_at, DEMO_HEADER_SIZE);
    EXPECT_EQ(back.version, DEMO_FORMAT_VERSION);
    EXPECT_EQ(back.protocol, 4);
    EXPECT_EQ(back.start_time, h.start_time);
    EXPECT_EQ(back.length_ms, 123456u);
    EXPECT_EQ(back.client_version, "0.1.5");
    EXPECT_EQ(back.server_address, "kel://127.0.0.1:32887");
    EXPECT_EQ(back.server_name, std::string(63, 'n')) << "cut, and the field ends in a NUL";
    EXPECT_EQ(back.map_name, "hills");
    // The places the writer patches.
    uint32_t length = 0;
    // Put together byte by byte, so the check holds whatever the host's byte order: 123456 is 40
    // E2 01 00 in the file.
    for (int i = 0; i < 4; i++) length |= uint32_t(bytes[DEMO_LENGTH_OFFSET + i]) << (8 * i);
    EXPECT_EQ(length, 123456u);
    // Six bytes, so the NUL after the five letters is compared too.
    EXPECT_EQ(memcmp(bytes.data() + DEMO_MAP_NAME_OFFSET, "hills", 6), 0);
    // Another program's field that fills its size without a NUL is cut as ours are.
    memset(bytes.data() + DEMO_MAP_NAME_OFFSET, 'x', DEMO_TEXT_FIELD);
    ASSERT_EQ(demo_header_read(bytes, &back), DEMO_OK);
    EXPECT_EQ(back.map_name, std::string(63, 'x'));
    // The field before the overfilled one still reads as it did.
    EXPECT_EQ(back.server_name, std::string(63, 'n'));
}

TEST(DemoFormat, HeadersThatAreNotOurs) {
    std::vector<uint8_t> good = demo_header_encode(DemoHeader{});
    // Each row overwrites one byte of a good header and then sets the file's size; "intact" writes
    // the 'C' that is already there. The header's size starts at byte 10, low byte first, so byte
    // 11 counts in 256s: 0x20 there makes 8192.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        size_t size;
        DemoStatus want;
    } cases[] = {
        {"intact", 0, 'C', DEMO_HEADER_SIZE, DEMO_OK},
        {"other magic", 6, '\n', DEMO_HEADER_SIZE, DEMO_NOT_A_DEMO},
        {"short", 0, 'C', DEMO_HEADER_SIZE - 1, DEMO_NOT_A_DEMO},
        {"version 0", 8, 0, DEMO_HEADER_SIZE, DEMO_NOT_A_DEMO},
        {"a later version", 8, 2, DEMO_HEADER_SIZE, DEMO_TOO_NEW},
        {"header too small", 11, 0, DEMO_HEADER_SIZE, DEMO_NOT_A_DEMO},    // 0 < 256
        {"header too large", 11, 0x20, DEMO_HEADER_SIZE, DEMO_NOT_A_DEMO}, // 8192 > 4096
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        b[c.at] = c.value;
        b.resize(c.size);
        // A caller that wants only the status may pass null for the header. demo_index() has to
        // give the same verdict, so a file cannot pass one and fail the other.
        EXPECT_EQ(demo_header_read(b, nullptr), c.want) << c.what;
        EXPECT_EQ(demo_index(b).status, c.want) << c.what;
    }
}

// Five records with two pairs at equal times: a time may repeat but not go back, which is why 1499
// after 1500 is damage. A file that simply ends early is DEMO_OK with the cut flag set, while a
// head with impossible values is DEMO_DAMAGED; in both cases the records before that point are
// kept.
TEST(DemoFormat, TheReaderTakesWholeRecordsInOrderAndStopsAtTheFirstUnsoundOne) {
    DemoFile f;
    f.raw(0, message(PACKET_STATE_DATA, 40)).raw(0, message(PACKET_CHAT_MESSAGE, 3));
    f.raw(1500, message(PACKET_KILL_ACTION, 5)).raw(1500, message(PACKET_MAP_CHUNK, 1));
    f.raw(90000, message(PACKET_WORLD_UPDATE, DEMO_MESSAGE_MAX));
    const std::vector<uint8_t> whole = f.bytes();
    const size_t first = DEMO_HEADER_SIZE;                  // the records' offsets
    // A record is a head (time, then length at +4) and its message. The two messages before the
    // kill have 40 + 3 = 43 bytes, and the two before the large update 5 + 1 = 6.
    const size_t third = first + 2 * DEMO_RECORD_HEAD + 43; // the kill
    const size_t last = third + 2 * DEMO_RECORD_HEAD + 6;   // the large update
    struct Case {
        const char* what;
        size_t cut;      // the file's length (0: whole)
        size_t patch_at; // a u32 written there (0: none)
        uint32_t value;
        DemoStatus status;
        size_t records;
        uint32_t length_ms;
        bool cut_flag;
        size_t damaged_at;
    } cases[] = {
        {"whole", 0, 0, 0, DEMO_OK, 5, 90000, false, 0},
        {"no records", first, 0, 0, DEMO_OK, 0, 0, false, 0},
        // A longer header (a later version's) that the file's end cuts: nothing yet.
        {"cut in a longer header", first, 10, 300, DEMO_OK, 0, 0, true, 0},
        {"cut in a record's head", third + 3, 0, 0, DEMO_OK, 2, 0, true, 0},
        {"cut in a message", last + DEMO_RECORD_HEAD + 100, 0, 0, DEMO_OK, 4, 1500, true, 0},
        {"cut a byte short", whole.size() - 1, 0, 0, DEMO_OK, 4, 1500, true, 0},
        {"a record of no bytes", 0, third + 4, 0, DEMO_DAMAGED, 2, 0, false, third},
        {"a record above the limit", 0, last + 4, DEMO_MESSAGE_MAX + 1, DEMO_DAMAGED, 4, 1500,
         false, last},
        {"a record earlier than the one before", 0, last, 1499, DEMO_DAMAGED, 4, 1500, false, last},
        {"a length past the limit", 0, third + 4, 0x7FFFFFFF, DEMO_DAMAGED, 2, 0, false, third},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = whole;
        // The patch goes in before the cut, while the buffer still has its full length. Zero can
        // mean "none" in both columns because no row patches byte 0 or cuts the file to nothing.
        if (c.patch_at) put_u32(b, c.patch_at, c.value);
        if (c.cut) b.resize(c.cut);
        DemoIndex index = demo_index(b);
        EXPECT_EQ(index.status, c.status) << c.what;
        EXPECT_EQ(index.records.size(), c.records) << c.what;
        // The length comes from the last record taken, not from the header: the header says 90000
        // in every row, yet a file cut in its last message gives 1500 and one without records 0.
        EXPECT_EQ(index.length_ms, c.length_ms) << c.what;
        EXPECT_EQ(index.cut, c.cut_flag) << c.what;
        if (c.status == DEMO_DAMAGED) {
            // This is where the bad record's head starts, not the patched field inside it.
            EXPECT_EQ(index.damaged_at, c.damaged_at) << c.what;
        }
        // Every reference handed out must lie inside the buffer. The cast to size_t comes before
        // the sum, so the check itself cannot wrap at 32 bits.
        for (const DemoRecordRef& r : index.records) {
            EXPECT_GE(r.size, 1u);
            EXPECT_LE(size_t(r.offset) + r.size, b.size()) << c.what;
        }
    }
    DemoIndex index = demo_index(whole);
    ASSERT_EQ(index.records.size(), 5u);
    // A reference's offset points past the record's head, at the message's id byte.
    EXPECT_EQ(whole[index.records[2].offset], PACKET_KILL_ACTION);
    EXPECT_EQ(index.records[2].time_ms, 1500u);
    EXPECT_EQ(index.records[4].size, DEMO_MESSAGE_MAX);
    EXPECT_EQ(index.header.map_name, "flat");
}

// The buffer starts with a good header, so its size alone is the reason for the refusal.
TEST(DemoFormat, AFileAboveTheLimitIsRefusedBeforeItIsRead) {
    std::vector<uint8_t> huge(DEMO_FILE_MAX + 1, 0);
    memcpy(huge.data(), demo_header_encode(DemoHeader{}).data(), DEMO_HEADER_SIZE);
    EXPECT_EQ(demo_index(huge).status, DEMO_TOO_LARGE);
}
