// One message, id byte first, as the client would receive it from a server and as the
// server would receive it from a client. Whatever decodes must fit the limits the
// handlers rely on, and encode into bytes that decode to the same record again (a
// non-finite number is kept for the handlers to refuse).
#include "fuzz.h"
#include "net/protocol.h"

#include <span>
#include <variant>
#include <vector>

namespace {

// Texts and lists sized from outside stay within what the record promises.
void check_limits(const Packet& packet) {
    if (auto* p = std::get_if<PacketExistingPlayer>(&packet)) {
        FUZZ_CHECK(p->name.size() <= PROTOCOL_NAME_MAX);
    } else if (auto* p = std::get_if<PacketCreatePlayer>(&packet)) {
        FUZZ_CHECK(p->name.size() <= PROTOCOL_NAME_MAX);
    } else if (auto* p = std::get_if<PacketStateData>(&packet)) {
        for (const std::string& name : p->team_names)
            FUZZ_CHECK(name.size() <= PROTOCOL_TEAM_NAME_SIZE);
    } else if (auto* p = std::get_if<PacketMapStart>(&packet)) {
        FUZZ_CHECK(p->name.size() <= PROTOCOL_MAP_NAME_MAX);
    } else if (auto* p = std::get_if<PacketVersionSend>(&packet)) {
        FUZZ_CHECK(p->text.size() <= PROTOCOL_VERSION_TEXT_MAX);
    } else if (auto* p = std::get_if<PacketWorldUpdate>(&packet)) {
        FUZZ_CHECK(!p->entries.empty() && p->entries.size() <= PROTOCOL_WORLD_UPDATE_MAX);
    } else if (auto* p = std::get_if<PacketExtInfo>(&packet)) {
        FUZZ_CHECK(p->extensions.size() <= 255);
    }
}

void decode_as(PacketSender from, std::span<const uint8_t> message) {
    Packet packet;
    DecodeStatus status = packet_decode(from, message, packet);
    const PacketInfo* info = message.empty() ? nullptr : packet_info(from, message[0]);
    FUZZ_CHECK((status == DECODE_UNKNOWN) == (info == nullptr));
    if (info && message.size() - 1 < info->min_payload)
        FUZZ_CHECK(status == DECODE_SHORT || status == DECODE_IGNORED);
    if (status != DECODE_OK) return;

    FUZZ_CHECK(packet_id(packet) == message[0]);
    check_limits(packet);
    std::vector<uint8_t> bytes = packet_encode(from, packet);
    FUZZ_CHECK(!bytes.empty() && bytes[0] == message[0]);
    Packet again;
    FUZZ_CHECK(packet_decode(from, bytes, again) == DECODE_OK);
    // Compared as bytes: a NaN the message keeps is never equal to itself.
    FUZZ_CHECK(packet_encode(from, again) == bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> message(data, size);
    decode_as(PACKET_FROM_SERVER, message);
    decode_as(PACKET_FROM_CLIENT, message);
    return 0;
}
