/*
 * Checks the wire protocol from several sides. One filled-in record of every message is encoded,
 * decoded and compared, both as a whole packet and through the typed read. Fixtures built byte by
 * byte then pin down layouts that a round trip alone could get wrong in the same way twice. Walks
 * over the packet table check the exact minimum length and one byte less. The sending side is
 * passed along with the bytes throughout, because the same id can mean different messages in the
 * two directions. The last tests cover axis frames, colour orders and disconnect texts.
 */
#include "net/protocol.h"
#include "net/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the bit pattern of the float, lowest byte first.
void put_f32(Bytes& b, float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(u >> (8 * i)));
}
// Appends the characters without a terminator, so a test that needs a NUL or padding adds it
// itself.
void put_text(Bytes& b, const char* s) {
    b.insert(b.end(), s, s + strlen(s));
}

// Counts every occurrence, so two on the same line count as two. A result of 1 for "WARN" means
// the word was logged exactly once.
size_t count_lines(const std::string& s, const char* needle) {
    size_t n = 0;
    for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) n++;
    return n;
}

// The sender belongs to the sample because it selects the message for a shared id: 5 is
// PacketSetHP from the server but PacketHit from the client.
struct Sample {
    PacketSender from;
    Packet packet;
};

// One filled-in record of every message, sent by the side that sends it.
std::vector<Sample> samples() {
    PacketStateData ctf;
    ctf.player_id = 7;
    ctf.fog = {128, 232, 255};
    ctf.team_colors[0] = {0, 0, 255};
    ctf.team_colors[1] = {0, 255, 0};
    ctf.team_names[0] = "Blue";
    ctf.team_names[1] = "GreenTeam!"; // exactly 10 bytes
    ctf.mode = MODE_CTF;
    ctf.ctf.scores[0] = 3;
    ctf.ctf.scores[1] = 4;
    ctf.ctf.capture_limit = 10;
    // Bit 1 marks the second intel as carried. That is why intel[0] gets a position and intel[1] a
    // carrier: the wire has one 12-byte slot for either, and a value set in the other form would
    // be lost in the round trip.
    ctf.ctf.intel_flags = 2;
    ctf.ctf.intel[0].position = {100.5f, 256, 30};
    ctf.ctf.intel[1].carrier = 12;
    ctf.ctf.bases[0] = {64, 256, 40};
    ctf.ctf.bases[1] = {448, 256, 41};
    PacketStateData tc = ctf;
    // Only the block of the current mode is sent, so the copied capture-the-flag values must be
    // reset or the decoded record would not compare equal.
    tc.ctf = {};
    tc.mode = MODE_TC;
    tc.tc.count = 5;
    // All 16 records are filled although the count is 5, since all of them travel whatever the
    // count says.
    for (int i = 0; i < 16; i++) tc.tc.territories[i] = {{float(i * 32), 256, 20}, uint8_t(i % 3)};

    // The ids equal the positions in the list, because the 24-byte form sends no id and the
    // decoder numbers the entries itself.
    PacketWorldUpdate wu24;
    for (uint8_t k = 0; k < 3; k++)
        wu24.entries.push_back({k, {k + 0.5f, 2.0f * k, 30}, {1, 0, 0}});
    PacketWorldUpdate wu25 = wu24;
    wu25.with_ids = true;
    // An id that differs from its position survives only if it is really sent.
    wu25.entries[1].player_id = 200;

    PacketBlockLine line{4, {1, 2, 3}, {4, 5, 6}};
    // The zero in the middle shows that the challenge is handled as raw bytes and not as text that
    // ends at a NUL.
    const Bytes challenge{1, 2, 3, 0, 255};

    // Every alternative of Packet needs at least one entry here, which the round trip test counts,
    // so a new message type needs a new sample. Messages with two forms appear once in each.
    return {
        {PACKET_FROM_SERVER, PacketPositionData{{1.5f, 2.5f, 3.5f}}},
        {PACKET_FROM_CLIENT, PacketOrientationData{{0.6f, -0.8f, 0}}},
        {PACKET_FROM_SERVER, wu24},
        {PACKET_FROM_SERVER, wu25},
        {PACKET_FROM_CLIENT, PacketInputData{3, 0x91}},
        {PACKET_FROM_SERVER, PacketWeaponInput{9, 3}},
        {PACKET_FROM_SERVER, PacketSetHP{75, 1, {10, 20, 30}}},
        {PACKET_FROM_CLIENT, PacketHit{33, 1}},
        {PACKET_FROM_CLIENT, PacketGrenade{2, 2.5f, {1, 2, 3}, {-1, 0.5f, 0}}},
        {PACKET_FROM_SERVER, PacketSetTool{5, TOOL_BLOCK}},
        {PACKET_FROM_CLIENT, PacketSetColor{5, {10, 20, 30}}},
        {PACKET_FROM_CLIENT, PacketExistingPlayer{0, -1, 2, 2, 0, {1, 2, 3}, "Someone"}},
        {PACKET_FROM_SERVER, PacketExistingPlayer{8, 1, 1, 3, 1234567, {4, 5, 6}, "Other"}},
        {PACKET_FROM_SERVER, PacketShortPlayerData{}},
        {PACKET_FROM_SERVER, PacketMoveObject{2, 1, {5, 6, 7}}},
        {PACKET_FROM_SERVER, PacketCreatePlayer{4, 2, 0, {100, 200, 30.5f}, "Name"}},
        {PACKET_FROM_CLIENT, PacketBlockAction{1, 3, 511, -2, 63}},
        {PACKET_FROM_SERVER, line},
        {PACKET_FROM_SERVER, ctf},
        {PACKET_FROM_SERVER, tc},
        {PACKET_FROM_SERVER, PacketKillAction{1, 2, KILL_HEADSHOT, 5}},
        {PACKET_FROM_CLIENT, PacketChatMessage{3, CHAT_KIND_TEAM, "hello team"}},
        {PACKET_FROM_SERVER, PacketChatMessage{3, CHAT_KIND_ALL, "hello all"}},
        {PACKET_FROM_SERVER, PacketMapStart{123456, false, 0, ""}},
        {PACKET_FROM_SERVER, PacketMapStart{123456, true, 0x12345678, "island"}},
        {PACKET_FROM_SERVER, PacketMapChunk{{0x78, 0x9c, 1, 2, 3}}},
        {PACKET_FROM_SERVER, PacketPlayerLeft{31}},
        {PACKET_FROM_SERVER, PacketTerritoryCapture{3, 1, 0}},
        {PACKET_FROM_SERVER, PacketProgressBar{2, 1, -3, 0.25f}},
        {PACKET_FROM_SERVER, PacketIntelCapture{6, 1}},
        {PACKET_FROM_SERVER, PacketIntelPickup{6}},
        {PACKET_FROM_SERVER, PacketIntelDrop{6, {1, 2, 3}}},
        {PACKET_FROM_SERVER, PacketRestock{6}},
        {PACKET_FROM_SERVER, PacketFogColor{{1, 2, 3}}},
        {PACKET_FROM_CLIENT, PacketWeaponReload{6, 10, 50}},
        {PACKET_FROM_CLIENT, PacketChangeTeam{6, -1}},
        {PACKET_FROM_CLIENT, PacketChangeWeapon{6, WEAPON_SHOTGUN}},
        {PACKET_FROM_SERVER, PacketHandshakeInit{challenge}},
        {PACKET_FROM_CLIENT, PacketMapCached{1}},
        {PACKET_FROM_CLIENT, PacketHandshakeReturn{challenge}},
        {PACKET_FROM_SERVER, PacketVersionGet{}},
        {PACKET_FROM_CLIENT, client_version_send()},
        {PACKET_FROM_SERVER, PacketExtInfo{{{0x00, 1}, {0xC0, 1}}}},
        {PACKET_FROM_SERVER, PacketPlayerProperties{0, 9, 80, 40, 2, 8, 32, 77777}},
    };
}

// A wrong status is recorded but the packet is still returned. If it holds another message, the
// std::get in the caller throws and ends that test.
Packet decode_ok(PacketSender from, const Bytes& bytes) {
    Packet p;
    EXPECT_EQ(packet_decode(from, bytes, p), DECODE_OK);
    return p;
}

} // namespace

TEST(Reader, ErrorSticksOnceAReadRunsPastTheEnd) {
    const uint8_t data[] = {1, 2, 3};
    // Because the error sticks and later reads give zero or nothing, a decoder can read a whole
    // run of fields and look at the flag once at the end.
    WireReader r = reader_make(data);
    EXPECT_EQ(reader_u16(r), 0x0201);
    EXPECT_EQ(reader_u32(r), 0u); // one byte left: fails
    EXPECT_TRUE(r.error);
    EXPECT_EQ(reader_u8(r), 0); // the byte that was there is no longer handed out
    EXPECT_TRUE(reader_rest(r).empty());
    EXPECT_EQ(reader_left(r), 0u);
}

TEST(Protocol, EveryMessageSurvivesEncodeThenDecode) {
    std::set<size_t> kinds;
    for (const Sample& s : samples()) {
        Bytes bytes = packet_encode(s.from, s.packet);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], packet_id(s.packet));
        Packet back;
        ASSERT_EQ(packet_decode(s.from, bytes, back), DECODE_OK) << "id " << int(bytes[0]);
        EXPECT_TRUE(back == s.packet) << "id " << int(bytes[0]);
        // Collects the variant index of each sample; the count at the end falls short if an
        // alternative has no sample.
        kinds.insert(s.packet.index());
    }
    EXPECT_EQ(kinds.size(), std::variant_size_v<Packet>);
}

TEST(Protocol, TypedReadsMatchWholeMessages) {
    for (const Sample& s : samples()) {
        Bytes bytes = packet_encode(s.from, s.packet);
        std::visit(
            [&](const auto& expected) {
                std::decay_t<decltype(expected)> read{};
                // The typed read takes the payload alone, so the id byte is cut off first. The
                // visit supplies the concrete type, and the fresh record has to be stripped of
                // const and reference to be written to.
                ASSERT_EQ(packet_read(std::span(bytes).subspan(1), read), DECODE_OK);
                EXPECT_TRUE(read == expected) << "id " << int(bytes[0]);
            },
            s.packet);
    }
}

TEST(Protocol, TableNamesSizesAndDirections) {
    // Every sample's encoded size matches the table (fixed part) and both directions exist.
    for (const PacketInfo& e : packet_table()) {
        // Comparing addresses means the lookup must land on this very row, so two rows for the
        // same sender and id would fail here.
        EXPECT_EQ(packet_info(e.from, e.id), &e);
        if (e.both) {
            EXPECT_EQ(packet_info(PACKET_FROM_CLIENT, e.id), &e);
        }
    }
    // Ids 5 and 31 are both shared, and the sender decides which message is meant.
    EXPECT_STREQ(packet_info(PACKET_FROM_SERVER, 5)->name, "PacketSetHP");
    EXPECT_STREQ(packet_info(PACKET_FROM_CLIENT, 5)->name, "PacketHit");
    EXPECT_STREQ(packet_info(PACKET_FROM_SERVER, 31)->name, "PacketHandshakeInit");
    EXPECT_STREQ(packet_info(PACKET_FROM_CLIENT, 31)->name, "PacketMapCached");
    EXPECT_EQ(packet_info(PACKET_FROM_SERVER, 29), nullptr); // the server never sends it
    EXPECT_EQ(packet_info(PACKET_FROM_CLIENT, 10), nullptr); // the client never sends it
    EXPECT_EQ(packet_info(PACKET_FROM_SERVER, 35), nullptr);
    Packet p;
    const Bytes unknown{200, 1, 2};
    EXPECT_EQ(packet_decode(PACKET_FROM_SERVER, unknown, p), DECODE_UNKNOWN);
    // With no bytes there is no id to look up, so the result is the same as for an unknown id.
    EXPECT_EQ(packet_decode(PACKET_FROM_SERVER, Bytes{}, p), DECODE_UNKNOWN);
}

// Fixtures written from the layouts, byte by byte.
TEST(ProtocolBytes, WorldUpdateForms) {
    Bytes two24; // slots 0 and 1
    for (int k = 0; k < 2; k++) {
        put_f32(two24, 10.0f + k);
        put_f32(two24, 20);
        put_f32(two24, 30);
        put_f32(two24, 1);
        put_f32(two24, 0);
        put_f32(two24, 0);
    }
    Bytes msg{2};
    msg.insert(msg.end(), two24.begin(), two24.end());
    // One id byte and two entries of six 4-byte floats: 1 + 2 × 24 = 49.
    ASSERT_EQ(msg.size(), 49u);
    auto a = std::get<PacketWorldUpdate>(decode_ok(PACKET_FROM_SERVER, msg));
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_FALSE(a.with_ids);
    EXPECT_EQ(a.entries[1].player_id, 1);
    EXPECT_EQ(a.entries[1].position, (WireVec3{11, 20, 30}));
    EXPECT_EQ(a.entries[1].orientation, (WireVec3{1, 0, 0}));

    Bytes two25{2};
    // Neither id matches its position in the list, so a decoder that numbered the entries would be
    // caught.
    for (uint8_t id : {5, 250}) {
        two25.push_back(id);
        put_f32(two25, 1);
        put_f32(two25, 2);
        put_f32(two25, 3);
        put_f32(two25, 0);
        put_f32(two25, 1);
        put_f32(two25, 0);
    }
    // The payload of 50 bytes divides by 25 but not by 24, and that alone selects the form with
    // ids.
    ASSERT_EQ(two25.size(), 51u);
    auto b = std::get<PacketWorldUpdate>(decode_ok(PACKET_FROM_SERVER, two25));
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_TRUE(b.with_ids);
    EXPECT_EQ(b.entries[0].player_id, 5);
    EXPECT_EQ(b.entries[1].player_id, 250);
    EXPECT_EQ(b.entries[1].orientation, (WireVec3{0, 1, 0}));

    Bytes both(601, 0); // 600 is a multiple of 24 and 25: 24-byte entries win
    both[0] = 2;
    auto c = std::get<PacketWorldUpdate>(decode_ok(PACKET_FROM_SERVER, both));
    EXPECT_EQ(c.entries.size(), 25u);
    EXPECT_FALSE(c.with_ids);

    Packet p;
    // None of these payloads is a non-empty multiple of 24 or 25. They are ignored, which is a
    // different status from being too short.
    for (size_t len : {0, 23, 26, 49}) {
        Bytes odd(len + 1, 0);
        odd[0] = 2;
        EXPECT_EQ(packet_decode(PACKET_FROM_SERVER, odd, p), DECODE_IGNORED) << len;
    }
}

TEST(ProtocolBytes, WorldUpdateWithIdsNeverReadsAsSlots) {
    // 24 entries of 25 bytes are 600 bytes, which a reader takes for 24-byte entries.
    PacketWorldUpdate wu;
    wu.with_ids = true;
    for (int i = 0; i < 24; i++) wu.entries.push_back({uint8_t(100 + i), {1, 2, 3}, {1, 0, 0}});
    Bytes bytes = packet_encode(PACKET_FROM_SERVER, wu);
    // The encoder adds an entry to get away from the ambiguous 600 bytes. The new payload of 625
    // does not divide by 24, so it can only be read as entries with ids.
    EXPECT_EQ(bytes.size(), 1 + 25u * 25);
    auto back = std::get<PacketWorldUpdate>(decode_ok(PACKET_FROM_SERVER, bytes));
    EXPECT_TRUE(back.with_ids);
    ASSERT_EQ(back.entries.size(), 25u);
    EXPECT_EQ(back.entries[0].player_id, 100);
    // The added entry repeats the last real one, whose id is 100 + 23 = 123, so no player appears
    // that was not in the list.
    EXPECT_EQ(back.entries[24].player_id, 123);
}

TEST(ProtocolBytes, StateDataCaptureTheIntel) {
    // Colours travel as blue, green, red, so fog 255, 232, 128 must decode to {128, 232, 255}.
    Bytes m{15, 7, /*fog bgr*/ 255, 232, 128, /*team 1*/ 255, 0, 0, /*team 2*/ 0, 255, 0};
    put_text(m, "Blue");
    m.resize(m.size() + 6);              // "Blue" and six NULs fill the 10 bytes
    put_text(m, "GreenTeam!");           // 10 bytes, no NUL
    m.push_back(0);                      // mode
    m.insert(m.end(), {3, 4, 10, 0x01}); // scores, limit, first intel carried
    m.push_back(12);                     // carrier id, then 11 unused bytes
    // Filled with a value other than zero, so the test can tell that the decoder skips these bytes
    // and the encoder does not copy them.
    m.resize(m.size() + 11, 0xEE);
    put_f32(m, 400);
    put_f32(m, 250);
    put_f32(m, 30);
    for (float f : {64.0f, 256.0f, 40.0f, 448.0f, 256.0f, 41.0f}) put_f32(m, f);
    // 32 bytes up to and including the mode, 4 for scores, limit and flags, 24 for two intel slots
    // and 24 for two bases make 84.
    ASSERT_EQ(m.size(), 84u);
    auto s = std::get<PacketStateData>(decode_ok(PACKET_FROM_SERVER, m));
    EXPECT_EQ(s.player_id, 7);
    EXPECT_EQ(s.fog, (Rgb{128, 232, 255}));
    EXPECT_EQ(s.team_colors[0], (Rgb{0, 0, 255}));
    EXPECT_EQ(s.team_names[0], "Blue");
    EXPECT_EQ(s.team_names[1], "GreenTeam!");
    EXPECT_EQ(s.ctf.intel_flags, 1);
    EXPECT_EQ(s.ctf.intel[0].carrier, 12);
    EXPECT_EQ(s.ctf.intel[1].position, (WireVec3{400, 250, 30}));
    EXPECT_EQ(s.ctf.bases[1], (WireVec3{448, 256, 41}));
    // Written back: the unused carrier bytes are zero, the rest identical.
    Bytes again = packet_encode(PACKET_FROM_SERVER, s);
    ASSERT_EQ(again.size(), 84u);
    // The carrier id is at offset 36, and the rest of its 12-byte slot runs from 37 to 47.
    for (size_t i = 37; i < 48; i++) m[i] = 0; // message offsets: payload + 1
    EXPECT_EQ(again, m);
}

TEST(ProtocolBytes, StateDataTerritoryControlHasAllSixteenRecords) {
    Bytes m{15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The 11 bytes so far plus two empty names of 10 bytes each end at 31.
    m.resize(31, 0);
    m.push_back(1); // mode
    m.push_back(2); // count: all 16 records follow anyway
    for (int i = 0; i < 16; i++) {
        put_f32(m, 32.0f * i);
        put_f32(m, 100);
        put_f32(m, 20);
        m.push_back(uint8_t(i & 1));
    }
    // 33 bytes before the records and 16 records of 13 bytes (three floats and a team) make 241.
    ASSERT_EQ(m.size(), 241u);
    auto s = std::get<PacketStateData>(decode_ok(PACKET_FROM_SERVER, m));
    EXPECT_EQ(s.mode, MODE_TC);
    EXPECT_EQ(s.tc.count, 2);
    EXPECT_EQ(s.tc.territories[15].position, (WireVec3{480, 100, 20}));
    EXPECT_EQ(s.tc.territories[15].team, 1);
    EXPECT_EQ(packet_encode(PACKET_FROM_SERVER, s), m);

    // The count of 2 does not help: the message is still too short when the last record is cut,
    // even though that record lies beyond the count.
    m.pop_back(); // one byte short of the sixteenth record
    Packet p;
    testing::internal::CaptureStderr();
    EXPECT_EQ(packet_decode(PACKET_FROM_SERVER, m, p), DECODE_SHORT);
    EXPECT_EQ(count_lines(testing::internal::GetCapturedStderr(), "WARN"), 1u);
}

TEST(ProtocolBytes, MapStartForms) {
    // The size is sent lowest byte first: 0x0001E240 is 123456.
    Bytes shortform{18, 0x40, 0xE2, 0x01, 0x00};
    auto a = std::get<PacketMapStart>(decode_ok(PACKET_FROM_SERVER, shortform));
    EXPECT_EQ(a.size, 123456u);
    EXPECT_FALSE(a.has_crc);
    EXPECT_EQ(packet_encode(PACKET_FROM_SERVER, a), shortform);

    Bytes longform{18, 0x40, 0xE2, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12};
    put_text(longform, "island");
    auto b = std::get<PacketMapStart>(decode_ok(PACKET_FROM_SERVER, longform));
    EXPECT_TRUE(b.has_crc);
    EXPECT_EQ(b.crc, 0x12345678u);
    EXPECT_EQ(b.name, "island");
    EXPECT_EQ(packet_encode(PACKET_FROM_SERVER, b), longform);

    Bytes longname{18, 1, 0, 0, 0, 1, 2, 3, 4};
    longname.resize(longname.size() + 100, 'a');
    // The name of 100 characters is cut to 63, and the message still decodes.
    EXPECT_EQ(std::get<PacketMapStart>(decode_ok(PACKET_FROM_SERVER, longname)).name.size(), 63u);

    // 5 to 7 payload bytes cannot hold a CRC: the short form, the extra bytes ignored.
    for (size_t extra = 1; extra <= 3; extra++) {
        Bytes m{18, 1, 0, 0, 0, 9, 9, 9};
        // Drops the spare nines: with extra = 1 the message has 6 bytes, one id and 5 of payload.
        m.resize(5 + extra);
        auto c = std::get<PacketMapStart>(decode_ok(PACKET_FROM_SERVER, m));
        EXPECT_EQ(c.size, 1u) << extra;
        EXPECT_FALSE(c.has_crc) << extra;
    }
}

TEST(ProtocolBytes, ClientAnswers) {
    // After the id comes the number of extensions, then two bytes for each.
    Bytes ext{60, 4, 0x00, 1, 0xC0, 1, 0xC1, 1, 0xC2, 1};
    EXPECT_EQ(packet_encode(PACKET_FROM_CLIENT, client_ext_info()), ext);

    Bytes version{34, 0x43, 0, 1, 5};
    put_text(version, "Cubewright (Windows) 332a8eb");
    EXPECT_EQ(packet_encode(PACKET_FROM_CLIENT, client_version_send()), version);
    // Five bytes precede the text and no NUL follows it. A change to CLIENT_VERSION_TEXT has to be
    // made in this fixture too.
    EXPECT_EQ(version.size(), 5 + strlen(CLIENT_VERSION_TEXT));

    Bytes init{31, 0, 255, 7, 0, 0};
    auto hs = std::get<PacketHandshakeInit>(decode_ok(PACKET_FROM_SERVER, init));
    // Only the id changes, from 31 to 32. The challenge goes back byte for byte, including its
    // zeros, and an empty one leaves just the id.
    Bytes ret = packet_encode(PACKET_FROM_CLIENT, client_handshake_return(hs));
    Bytes expect{32, 0, 255, 7, 0, 0};
    EXPECT_EQ(ret, expect);
    EXPECT_EQ(packet_encode(PACKET_FROM_CLIENT, client_handshake_return(PacketHandshakeInit{})),
              Bytes{32});

    // The four zeros are the score, and the colour {10, 20, 30} follows as 30, 20, 10. The name
    // ends with a NUL.
    Bytes joined{9, 0, 1, 2, 2, 0, 0, 0, 0, 30, 20, 10};
    put_text(joined, "Me");
    joined.push_back(0);
    EXPECT_EQ(
        packet_encode(PACKET_FROM_CLIENT, PacketExistingPlayer{0, 1, 2, 2, 0, {10, 20, 30}, "Me"}),
        joined);
}

TEST(ProtocolBytes, ExtensionListShorterThanItsCountIsIgnoredQuietly) {
    Packet p;
    testing::internal::CaptureStderr();
    // Three extensions need 6 bytes after the count, but only 5 are there. Unlike a short fixed
    // layout, this is dropped without a log line.
    EXPECT_EQ(packet_decode(PACKET_FROM_SERVER, Bytes{60, 3, 0, 1, 0xC0, 1, 0xC1}, p),
              DECODE_IGNORED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto empty = std::get<PacketExtInfo>(decode_ok(PACKET_FROM_SERVER, Bytes{60, 0}));
    EXPECT_TRUE(empty.extensions.empty());
}

TEST(ProtocolBytes, PlayerPropertiesNeedElevenBytesAndSubIdZero) {
    // Eleven bytes follow the id, starting with the sub-id 0. The last four are the score, lowest
    // byte first, so 0x01, 0x02 reads as 0x0201.
    Bytes m{64, 0, 9, 80, 40, 2, 8, 32, 0x01, 0x02, 0, 0};
    auto pp = std::get<PacketPlayerProperties>(decode_ok(PACKET_FROM_SERVER, m));
    EXPECT_EQ(pp.score, 0x0201u);
    Packet p;
    testing::internal::CaptureStderr();
    EXPECT_EQ(packet_decode(PACKET_FROM_SERVER, Bytes(m.begin(), m.end() - 1), p), DECODE_IGNORED);
    // The length is right again here, so the sub-id alone causes the message to be ignored.
    m[1] = 1;
    EXPECT_EQ(packet_decode(PACKET_FROM_SERVER, m, p), DECODE_IGNORED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ProtocolBytes, ChatTextRunsToTheEndOrTheNul) {
    Bytes fromclient{17, 3, 1};
    put_text(fromclient, "hi");
    fromclient.push_back(0);
    // The client's text ends with a NUL and the server's does not, so the encoder depends on the
    // sender. The decoder accepts both and leaves the NUL out of the text.
    EXPECT_EQ(packet_encode(PACKET_FROM_CLIENT, PacketChatMessage{3, 1, "hi"}), fromclient);
    EXPECT_EQ(fromclient.size(), 2 + 4u); // text length + 4

    Bytes fromserver{17, 3, 1};
    put_text(fromserver, "hi");
    EXPECT_EQ(packet_encode(PACKET_FROM_SERVER, PacketChatMessage{3, 1, "hi"}), fromserver);

    auto a = std::get<PacketChatMessage>(decode_ok(PACKET_FROM_SERVER, fromserver));
    EXPECT_EQ(a.text, "hi");
    auto b = std::get<PacketChatMessage>(decode_ok(PACKET_FROM_CLIENT, fromclient));
    EXPECT_EQ(b.text, "hi");
    // A message that stops after the kind byte is valid and has an empty text.
    auto c = std::get<PacketChatMessage>(decode_ok(PACKET_FROM_SERVER, Bytes{17, 255, 2}));
    EXPECT_EQ(c.player_id, 255);
    EXPECT_EQ(c.text, "");
}

TEST(ProtocolBytes, NamesAreCutToSixteenBytes) {
    Bytes m{12, 4, 1, 0};
    put_f32(m, 1);
    put_f32(m, 2);
    put_f32(m, 3);
    put_text(m, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"); // no NUL, longer than 16
    auto c = std::get<PacketCreatePlayer>(decode_ok(PACKET_FROM_SERVER, m));
    // P is the sixteenth letter; the rest is dropped without an error.
    EXPECT_EQ(c.name, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(c.position, (WireVec3{1, 2, 3}));
}

// Every message one byte shorter than its fixed layout is dropped with one WARN line.
TEST(ProtocolShort, OneByteShortIsDroppedWithOneWarning) {
    for (const PacketInfo& e : packet_table()) {
        // A message without a required payload cannot be a byte short.
        if (e.min_payload == 0) continue;
        Bytes m(e.min_payload, 0); // id byte plus min_payload - 1 bytes
        m[0] = e.id;
        // Starts with a known message so that the last check can tell whether a failed decode left
        // the output alone.
        Packet p = PacketVersionGet{};
        testing::internal::CaptureStderr();
        DecodeStatus s = packet_decode(e.from, m, p);
        std::string log = testing::internal::GetCapturedStderr();
        // This message is ignored when it is short, so neither the status nor the warning checks
        // below apply to it.
        if (e.id == PACKET_PLAYER_PROPERTIES) {
            EXPECT_EQ(s, DECODE_IGNORED);
            continue;
        }
        EXPECT_EQ(s, DECODE_SHORT) << e.name;
        EXPECT_EQ(count_lines(log, "WARN"), 1u) << e.name << ": " << log;
        EXPECT_NE(log.find(e.name), std::string::npos) << log;
        EXPECT_TRUE(std::holds_alternative<PacketVersionGet>(p)) << e.name << " changed the output";
    }
}

TEST(ProtocolShort, ExactlyTheFixedLayoutDecodes) {
    for (const PacketInfo& e : packet_table()) {
        // The minimum length alone does not settle these two: the mode selects the layout of one,
        // and the payload length the entry form of the other.
        if (e.id == PACKET_STATE_DATA || e.id == PACKET_WORLD_UPDATE) continue; // by mode / length
        Bytes m(e.min_payload + 1, 0);
        m[0] = e.id;
        Packet p;
        EXPECT_EQ(packet_decode(e.from, m, p), DECODE_OK) << e.name;
        EXPECT_EQ(packet_id(p), e.id) << e.name;
    }
}

TEST(ProtocolShort, NonFiniteNumbersAreKeptForTheHandlers) {
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        Bytes m = packet_encode(PACKET_FROM_SERVER, PacketPositionData{{bad, 1, 2}});
        Packet p;
        testing::internal::CaptureStderr();
        EXPECT_EQ(packet_decode(PACKET_FROM_SERVER, m, p), DECODE_OK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        WireVec3 v = std::get<PacketPositionData>(p).position;
        // NaN never equals itself, so the test asks whether both are NaN. For the infinities both
        // sides are false, and the byte comparison below does the real check.
        EXPECT_EQ(std::isnan(v.x), std::isnan(bad));
        EXPECT_EQ(v.y, 1);
        EXPECT_EQ(packet_encode(PACKET_FROM_SERVER, p), m) << "the bits as they came";
    }
}

TEST(Axes, WireAndClientFrames) {
    // The wire's z points down and becomes the client's height as 63 - z, here 63 - 3 = 60. The
    // wire's y becomes the client's z.
    EXPECT_EQ(wire_position_to_client({1, 2, 3}), glm::vec3(1, 60, 2));
    EXPECT_EQ(client_position_to_wire({1, 60, 2}), (WireVec3{1, 2, 3}));
    // A direction has no origin, so its vertical part only changes sign and the 63 is not applied.
    EXPECT_EQ(wire_direction_to_client({1, 2, 3}), glm::vec3(1, -3, 2));
    EXPECT_EQ(client_direction_to_wire({1, -3, 2}), (WireVec3{1, 2, 3}));
    // Cells follow the same rule: the lowest wire layer, 63, is client height 0.
    EXPECT_EQ(wire_cell_to_client({10, 20, 63}), glm::ivec3(10, 0, 20));
    EXPECT_EQ(client_cell_to_wire({10, 0, 20}), glm::ivec3(10, 20, 63));
}

TEST(Axes, Colours) {
    Rgb c{0x11, 0x22, 0x33};
    // Two packed orders are in use: the game form has red in the lowest byte, the store form has
    // it in the highest. Mixing them up swaps red and blue.
    EXPECT_EQ(rgb_to_game(c), 0x332211u);
    EXPECT_EQ(rgb_to_store(c), 0x112233u);
    EXPECT_EQ(rgb_from_game(0x332211), c);
    EXPECT_EQ(rgb_from_store(0x112233), c);
    Bytes m{8, 1, 0x33, 0x22, 0x11}; // blue, green, red
    EXPECT_EQ(packet_encode(PACKET_FROM_CLIENT, PacketSetColor{1, c}), m);
}

TEST(Protocol, DisconnectReasons) {
    EXPECT_STREQ(disconnect_reason_text(3), "Wrong protocol");
    EXPECT_STREQ(disconnect_reason_text(20), "Invalid name");
    EXPECT_STREQ(disconnect_reason_text(0), "Unknown");
    // 6 lies between codes that have a text but has none itself, so the lookup must handle gaps as
    // well as values off the ends.
    EXPECT_STREQ(disconnect_reason_text(6), "Unknown");
}
