// The game protocol, shared by the client and the server: one record per message, one
// table of ids with names and fixed sizes, and one decoder and encoder for all of them.
// Wire layouts: docs/protocol.md. One ENet packet carries one message: the id byte, then
// the payload, integers little-endian, positions in the map's axes (x east, y south,
// z down).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "rules/coords.h"
#include "rules/types.h"

// Who sent a message: ids 5 and 31 mean different things in the two directions.
enum PacketSender : uint8_t {
    PACKET_FROM_SERVER = 0,
    PACKET_FROM_CLIENT = 1,
};

// Protocol versions, sent as ENet connect data.
constexpr uint32_t PROTOCOL_VERSION_3 = 3;
constexpr uint32_t PROTOCOL_VERSION_4 = 4;
constexpr uint16_t PROTOCOL_DEFAULT_PORT = 32887;

// Disconnect reasons passed with the ENet disconnect.
enum DisconnectReason : uint32_t {
    DISCONNECT_BANNED = 1,
    DISCONNECT_CONNECTION_LIMIT = 2,
    DISCONNECT_WRONG_PROTOCOL = 3,
    DISCONNECT_SERVER_FULL = 4,
    DISCONNECT_SERVER_SHUTDOWN = 5,
    DISCONNECT_KICKED = 10,
    DISCONNECT_INVALID_NAME = 20,
};
// "Banned", ..., "Unknown" for any value without a text.
const char* disconnect_reason_text(uint32_t reason);

enum BlockActionKind : uint8_t {
    BLOCK_ACTION_BUILD = 0,
    BLOCK_ACTION_DESTROY = 1,
    BLOCK_ACTION_SPADE = 2,   // three cells in a column
    BLOCK_ACTION_GRENADE = 3, // 3 x 3 x 3 cube
};
enum KillKind : uint8_t {
    KILL_WEAPON = 0,
    KILL_HEADSHOT = 1,
    KILL_MELEE = 2,
    KILL_GRENADE = 3,
    KILL_FALL = 4,
    KILL_TEAM_CHANGE = 5,
    KILL_WEAPON_CHANGE = 6,
};
enum ChatKind : uint8_t {
    CHAT_KIND_ALL = 0,
    CHAT_KIND_TEAM = 1,
    CHAT_KIND_SYSTEM = 2,
    CHAT_KIND_BIG = 3,
    CHAT_KIND_INFO = 4,
    CHAT_KIND_WARNING = 5,
    CHAT_KIND_ERROR = 6,
};
enum GameMode : uint8_t { MODE_CTF = 0, MODE_TC = 1 };

// Extensions: ids from 0xC0 up add no messages of their own.
enum ExtensionId : uint8_t {
    EXT_PLAYER_PROPERTIES = 0x00,
    EXT_256_PLAYERS = 0xC0,
    EXT_MESSAGE_TYPES = 0xC1,
    EXT_KICK_REASON = 0xC2,
};

// ---- Messages ---------------------------------------------------------------------------

constexpr size_t PROTOCOL_NAME_MAX = 16; // player names read from the wire
constexpr size_t PROTOCOL_TEAM_NAME_SIZE = 10;
constexpr size_t PROTOCOL_MAP_NAME_MAX = 63;
constexpr size_t PROTOCOL_VERSION_TEXT_MAX = 255;
constexpr size_t PROTOCOL_TERRITORIES = 16;
constexpr size_t PROTOCOL_WORLD_UPDATE_MAX = 256; // entries read from one world update

// 0, both: f32 x, y, z
struct PacketPositionData {
    WireVec3 position;
    bool operator==(const PacketPositionData&) const = default;
};
// 1, both: f32 x, y, z
struct PacketOrientationData {
    WireVec3 orientation;
    bool operator==(const PacketOrientationData&) const = default;
};
struct WorldUpdateEntry {
    uint8_t player_id = 0; // the slot: entry index in the 24-byte form
    WireVec3 position;
    WireVec3 orientation;
    bool operator==(const WorldUpdateEntry&) const = default;
};
// 2, server: entries of 24 bytes (f32 x3 position, f32 x3 orientation; entry k is slot k) or of 25
// (u8 id first) Encoded with ids (25 bytes an entry) when `with_ids`, else entry k is slot k (24
// bytes). The encoder pads a 25-byte form whose length would read as 24-byte entries.
struct PacketWorldUpdate {
    bool with_ids = false;
    std::vector<WorldUpdateEntry> entries;
    bool operator==(const PacketWorldUpdate&) const = default;
};
// 3, both: u8 id, u8 key bits
struct PacketInputData {
    uint8_t player_id = 0;
    uint8_t keys = 0;
    bool operator==(const PacketInputData&) const = default;
};
// 4, both: u8 id, u8 buttons
struct PacketWeaponInput {
    uint8_t player_id = 0;
    uint8_t buttons = 0;
    bool operator==(const PacketWeaponInput&) const = default;
};
// 5, server: u8 health, u8 kind, f32 x3 source
struct PacketSetHP {
    uint8_t health = 0;
    uint8_t kind = 0; // 1: weapon hit
    WireVec3 source;
    bool operator==(const PacketSetHP&) const = default;
};
// 5, client: u8 victim, u8 part
struct PacketHit {
    uint8_t player_id = 0;
    uint8_t kind = 0; // 0 torso, 1 head, 2 arms, 3 legs, 4 melee
    bool operator==(const PacketHit&) const = default;
};
// 6, both: u8 thrower, f32 fuse, f32 x3 position, f32 x3 velocity
struct PacketGrenade {
    uint8_t player_id = 0;
    float fuse = 0;
    WireVec3 position;
    WireVec3 velocity;
    bool operator==(const PacketGrenade&) const = default;
};
// 7, both: u8 id, u8 tool
struct PacketSetTool {
    uint8_t player_id = 0;
    uint8_t tool = 0;
    bool operator==(const PacketSetTool&) const = default;
};
// 8, both: u8 id, u8 blue, green, red
struct PacketSetColor {
    uint8_t player_id = 0;
    Rgb color;
    bool operator==(const PacketSetColor&) const = default;
};
// 9, both: u8 id, i8 team, u8 weapon, u8 tool, u32 kills, bgr colour, name
// The server sends the name without a NUL, the client with one.
struct PacketExistingPlayer {
    uint8_t player_id = 0;
    int8_t team = 0;
    uint8_t weapon = 0;
    uint8_t tool = 0;
    uint32_t kills = 0;
    Rgb color;
    std::string name;
    bool operator==(const PacketExistingPlayer&) const = default;
};
// 10, server: not used
struct PacketShortPlayerData {
    bool operator==(const PacketShortPlayerData&) const = default;
};
// 11, server: u8 object, u8 team, f32 x3 position
struct PacketMoveObject {
    uint8_t object_id = 0;
    uint8_t team = 0;
    WireVec3 position;
    bool operator==(const PacketMoveObject&) const = default;
};
// 12, server: u8 id, u8 weapon, i8 team, f32 x3 position, name
struct PacketCreatePlayer {
    uint8_t player_id = 0;
    uint8_t weapon = 0;
    int8_t team = 0;
    WireVec3 position;
    std::string name;
    bool operator==(const PacketCreatePlayer&) const = default;
};
// 13, both: u8 id, u8 action, i32 x, y, z
struct PacketBlockAction {
    uint8_t player_id = 0;
    uint8_t action = 0;
    int32_t x = 0, y = 0, z = 0;
    bool operator==(const PacketBlockAction&) const = default;
};
// 14, both: u8 id, i32 x3 start, i32 x3 end
struct PacketBlockLine {
    uint8_t player_id = 0;
    int32_t start[3] = {0, 0, 0};
    int32_t end[3] = {0, 0, 0};
    bool operator==(const PacketBlockLine&) const = default;
};
// Intel: the carrier's id when carried, else where it lies.
struct IntelState {
    uint8_t carrier = 0;
    WireVec3 position;
    bool operator==(const IntelState&) const = default;
};
struct CtfState {
    uint8_t scores[2] = {0, 0};
    uint8_t capture_limit = 0;
    uint8_t intel_flags = 0; // bit 0: first team's intel carried, bit 1: second team's
    IntelState intel[2];
    WireVec3 bases[2];
    bool operator==(const CtfState&) const = default;
};
struct Territory {
    WireVec3 position;
    uint8_t team = 0;
    bool operator==(const Territory&) const = default;
};
struct TcState {
    uint8_t count = 0;
    std::array<Territory, PROTOCOL_TERRITORIES> territories{};
    bool operator==(const TcState&) const = default;
};
// 15, server: u8 id, bgr fog, bgr x2 teams, 10-byte names x2, u8 mode, then the mode's state
// A mode other than 0 and 1 decodes with neither state filled.
struct PacketStateData {
    uint8_t player_id = 0;
    Rgb fog;
    Rgb team_colors[2];
    std::string team_names[2]; // at most 10 bytes each
    uint8_t mode = MODE_CTF;
    CtfState ctf;
    TcState tc;
    bool operator==(const PacketStateData&) const = default;
};
// 16, server: u8 victim, u8 killer, u8 kind, u8 respawn seconds
struct PacketKillAction {
    uint8_t victim = 0;
    uint8_t killer = 0;
    uint8_t kind = 0;
    uint8_t respawn_time = 0;
    bool operator==(const PacketKillAction&) const = default;
};
// 17, both: u8 id, u8 kind, text
// The client sends the text with a NUL, the server without; decoding stops at a NUL.
struct PacketChatMessage {
    uint8_t player_id = 0;
    uint8_t kind = 0;
    std::string text;
    bool operator==(const PacketChatMessage&) const = default;
};
// 18, server: u32 compressed size [, u32 CRC-32, name]
// Short form: size only. Long form: also the CRC-32 of the map file and its name.
struct PacketMapStart {
    uint32_t size = 0;
    bool has_crc = false;
    uint32_t crc = 0;
    std::string name; // at most 63 bytes
    bool operator==(const PacketMapStart&) const = default;
};
// 19, server: the next piece of the zlib stream
struct PacketMapChunk {
    std::vector<uint8_t> data;
    bool operator==(const PacketMapChunk&) const = default;
};
// 20, server: u8 id
struct PacketPlayerLeft {
    uint8_t player_id = 0;
    bool operator==(const PacketPlayerLeft&) const = default;
};
// 21, server: u8 territory, u8 winning, u8 team
struct PacketTerritoryCapture {
    uint8_t territory = 0;
    uint8_t winning = 0;
    uint8_t team = 0;
    bool operator==(const PacketTerritoryCapture&) const = default;
};
// 22, server: u8 territory, u8 team, i8 rate, f32 progress
struct PacketProgressBar {
    uint8_t territory = 0;
    uint8_t team = 0;
    int8_t rate = 0;
    float progress = 0;
    bool operator==(const PacketProgressBar&) const = default;
};
// 23, server: u8 id, u8 winning
struct PacketIntelCapture {
    uint8_t player_id = 0;
    uint8_t winning = 0;
    bool operator==(const PacketIntelCapture&) const = default;
};
// 24, server: u8 id
struct PacketIntelPickup {
    uint8_t player_id = 0;
    bool operator==(const PacketIntelPickup&) const = default;
};
// 25, server: u8 id, f32 x3 position
struct PacketIntelDrop {
    uint8_t player_id = 0;
    WireVec3 position;
    bool operator==(const PacketIntelDrop&) const = default;
};
// 26, server: u8 id
struct PacketRestock {
    uint8_t player_id = 0;
    bool operator==(const PacketRestock&) const = default;
};
// 27, server: u8 unused, bgr colour
struct PacketFogColor {
    Rgb color; // byte 0 of the payload is unused
    bool operator==(const PacketFogColor&) const = default;
};
// 28, both: u8 id, u8 magazine, u8 reserve
struct PacketWeaponReload {
    uint8_t player_id = 0;
    uint8_t ammo = 0;
    uint8_t reserve = 0;
    bool operator==(const PacketWeaponReload&) const = default;
};
// 29, client: u8 id, i8 team
struct PacketChangeTeam {
    uint8_t player_id = 0;
    int8_t team = 0;
    bool operator==(const PacketChangeTeam&) const = default;
};
// 30, both: u8 id, u8 weapon
struct PacketChangeWeapon {
    uint8_t player_id = 0;
    uint8_t weapon = 0;
    bool operator==(const PacketChangeWeapon&) const = default;
};
// 31, server: challenge bytes
struct PacketHandshakeInit {
    std::vector<uint8_t> challenge;
    bool operator==(const PacketHandshakeInit&) const = default;
};
// 31, client: u8 1 when the announced map is cached
struct PacketMapCached {
    uint8_t cached = 0;
    bool operator==(const PacketMapCached&) const = default;
};
// 32, client: the challenge, unchanged
struct PacketHandshakeReturn {
    std::vector<uint8_t> challenge;
    bool operator==(const PacketHandshakeReturn&) const = default;
};
// 33, server: nothing
struct PacketVersionGet {
    bool operator==(const PacketVersionGet&) const = default;
};
// 34, client: u8 client, u8 major, minor, revision, text
struct PacketVersionSend {
    uint8_t client = 0;
    uint8_t major = 0, minor = 0, revision = 0;
    std::string text; // at most 255 bytes read
    bool operator==(const PacketVersionSend&) const = default;
};
struct ExtensionEntry {
    uint8_t id = 0;
    uint8_t version = 0;
    bool operator==(const ExtensionEntry&) const = default;
};
// 60, both: u8 count, count x (u8 id, u8 version)
struct PacketExtInfo {
    std::vector<ExtensionEntry> extensions; // at most 255
    bool operator==(const PacketExtInfo&) const = default;
};
// 64, server: u8 sub-id 0, u8 id, health, blocks, grenades, magazine, reserve, u32 score
struct PacketPlayerProperties {
    uint8_t sub_id = 0;
    uint8_t player_id = 0;
    uint8_t health = 0;
    uint8_t blocks = 0;
    uint8_t grenades = 0;
    uint8_t ammo = 0;
    uint8_t reserve = 0;
    uint32_t score = 0;
    bool operator==(const PacketPlayerProperties&) const = default;
};

// ---- The message list --------------------------------------------------------------------
// The one description of the protocol: the id enum, the `Packet` variant, the table of ids,
// names and fixed sizes and the dispatch tables all come from it.
// X(record, id name, id, sender, both directions share the layout, fixed payload bytes)
#define CW_PACKET_LIST(X)                                                                          \
    X(PacketPositionData, PACKET_POSITION_DATA, 0, PACKET_FROM_SERVER, true, 12)                   \
    X(PacketOrientationData, PACKET_ORIENTATION_DATA, 1, PACKET_FROM_SERVER, true, 12)             \
    X(PacketWorldUpdate, PACKET_WORLD_UPDATE, 2, PACKET_FROM_SERVER, false, 0)                     \
    X(PacketInputData, PACKET_INPUT_DATA, 3, PACKET_FROM_SERVER, true, 2)                          \
    X(PacketWeaponInput, PACKET_WEAPON_INPUT, 4, PACKET_FROM_SERVER, true, 2)                      \
    X(PacketSetHP, PACKET_SET_HP, 5, PACKET_FROM_SERVER, false, 14)                                \
    X(PacketHit, PACKET_HIT, 5, PACKET_FROM_CLIENT, false, 2)                                      \
    X(PacketGrenade, PACKET_GRENADE, 6, PACKET_FROM_SERVER, true, 29)                              \
    X(PacketSetTool, PACKET_SET_TOOL, 7, PACKET_FROM_SERVER, true, 2)                              \
    X(PacketSetColor, PACKET_SET_COLOR, 8, PACKET_FROM_SERVER, true, 4)                            \
    X(PacketExistingPlayer, PACKET_EXISTING_PLAYER, 9, PACKET_FROM_SERVER, true, 11)               \
    X(PacketShortPlayerData, PACKET_SHORT_PLAYER_DATA, 10, PACKET_FROM_SERVER, false, 0)           \
    X(PacketMoveObject, PACKET_MOVE_OBJECT, 11, PACKET_FROM_SERVER, false, 14)                     \
    X(PacketCreatePlayer, PACKET_CREATE_PLAYER, 12, PACKET_FROM_SERVER, false, 15)                 \
    X(PacketBlockAction, PACKET_BLOCK_ACTION, 13, PACKET_FROM_SERVER, true, 14)                    \
    X(PacketBlockLine, PACKET_BLOCK_LINE, 14, PACKET_FROM_SERVER, true, 25)                        \
    X(PacketStateData, PACKET_STATE_DATA, 15, PACKET_FROM_SERVER, false, 31)                       \
    X(PacketKillAction, PACKET_KILL_ACTION, 16, PACKET_FROM_SERVER, false, 4)                      \
    X(PacketChatMessage, PACKET_CHAT_MESSAGE, 17, PACKET_FROM_SERVER, true, 2)                     \
    X(PacketMapStart, PACKET_MAP_START, 18, PACKET_FROM_SERVER, false, 4)                          \
    X(PacketMapChunk, PACKET_MAP_CHUNK, 19, PACKET_FROM_SERVER, false, 0)                          \
    X(PacketPlayerLeft, PACKET_PLAYER_LEFT, 20, PACKET_FROM_SERVER, false, 1)                      \
    X(PacketTerritoryCapture, PACKET_TERRITORY_CAPTURE, 21, PACKET_FROM_SERVER, false, 3)          \
    X(PacketProgressBar, PACKET_PROGRESS_BAR, 22, PACKET_FROM_SERVER, false, 7)                    \
    X(PacketIntelCapture, PACKET_INTEL_CAPTURE, 23, PACKET_FROM_SERVER, false, 2)                  \
    X(PacketIntelPickup, PACKET_INTEL_PICKUP, 24, PACKET_FROM_SERVER, false, 1)                    \
    X(PacketIntelDrop, PACKET_INTEL_DROP, 25, PACKET_FROM_SERVER, false, 13)                       \
    X(PacketRestock, PACKET_RESTOCK, 26, PACKET_FROM_SERVER, false, 1)                             \
    X(PacketFogColor, PACKET_FOG_COLOR, 27, PACKET_FROM_SERVER, false, 4)                          \
    X(PacketWeaponReload, PACKET_WEAPON_RELOAD, 28, PACKET_FROM_SERVER, true, 3)                   \
    X(PacketChangeTeam, PACKET_CHANGE_TEAM, 29, PACKET_FROM_CLIENT, false, 2)                      \
    X(PacketChangeWeapon, PACKET_CHANGE_WEAPON, 30, PACKET_FROM_SERVER, true, 2)                   \
    X(PacketHandshakeInit, PACKET_HANDSHAKE_INIT, 31, PACKET_FROM_SERVER, false, 0)                \
    X(PacketMapCached, PACKET_MAP_CACHED, 31, PACKET_FROM_CLIENT, false, 1)                        \
    X(PacketHandshakeReturn, PACKET_HANDSHAKE_RETURN, 32, PACKET_FROM_CLIENT, false, 0)            \
    X(PacketVersionGet, PACKET_VERSION_GET, 33, PACKET_FROM_SERVER, false, 0)                      \
    X(PacketVersionSend, PACKET_VERSION_SEND, 34, PACKET_FROM_CLIENT, false, 4)                    \
    X(PacketExtInfo, PACKET_EXT_INFO, 60, PACKET_FROM_SERVER, true, 1)                             \
    X(PacketPlayerProperties, PACKET_PLAYER_PROPERTIES, 64, PACKET_FROM_SERVER, false, 11)

#define CW_PACKET_ID(T, NAME, ID, FROM, BOTH, SIZE) NAME = ID,
enum PacketId : uint8_t { CW_PACKET_LIST(CW_PACKET_ID) };
#undef CW_PACKET_ID

namespace protocol_detail {
template <class First, class... Rest> struct VariantOfRest { using type = std::variant<Rest...>; };
} // namespace protocol_detail
#define CW_PACKET_TYPE(T, NAME, ID, FROM, BOTH, SIZE) , T
using Packet = protocol_detail::VariantOfRest<void CW_PACKET_LIST(CW_PACKET_TYPE)>::type;
#undef CW_PACKET_TYPE

// What the list says of one record type.
template <class T> struct PacketTraits;
#define CW_PACKET_TRAITS(T, NAME, ID, FROM, BOTH, SIZE)                                            \
    template <> struct PacketTraits<T> {                                                           \
        static constexpr uint8_t id = ID;                                                          \
        static constexpr PacketSender from = FROM;                                                 \
        static constexpr bool both = BOTH;                                                         \
        static constexpr const char* name = #T;                                                    \
        static constexpr uint16_t min_payload = SIZE;                                              \
    };
CW_PACKET_LIST(CW_PACKET_TRAITS)
#undef CW_PACKET_TRAITS

// True when `sender` sends T.
template <class T> constexpr bool packet_sent_by(PacketSender sender) {
    return PacketTraits<T>::both || PacketTraits<T>::from == sender;
}

// Calls `f.template operator()<T>()` for every record T of the list that `Sender` sends, in
// list order: how the dispatch tables of both programs are filled.
template <PacketSender Sender, class F> void packet_for_each(F&& f) {
#define CW_PACKET_VISIT(T, NAME, ID, FROM, BOTH, SIZE)                                             \
    if constexpr (packet_sent_by<T>(Sender)) f.template operator()<T>();
    CW_PACKET_LIST(CW_PACKET_VISIT)
#undef CW_PACKET_VISIT
}

// ---- Decoding and encoding ---------------------------------------------------------------

enum DecodeStatus : uint8_t {
    DECODE_OK = 0,
    DECODE_UNKNOWN, // no such id from this sender; the caller logs it in its own words
    DECODE_SHORT,   // shorter than the fixed layout: dropped, one WARN line logged
    DECODE_INVALID, // a value the layout cannot hold: dropped, WARN
    DECODE_IGNORED, // what the protocol says to ignore silently (odd world update lengths,
                    // extension lists shorter than their count, other property sub-ids)
};

struct PacketInfo {
    uint8_t id;
    PacketSender from; // for messages both sides send alike, both directions share the entry
    bool both;         // sent by both sides with this layout
    const char* name;
    uint16_t min_payload; // fixed layout in payload bytes; shorter messages are dropped
};

// The entry for an id as sent by `from`, or null for an unknown id.
const PacketInfo* packet_info(PacketSender from, uint8_t id);
// Every entry, in list order.
std::span<const PacketInfo> packet_table();

// Decodes the payload (after the id byte) of a T. Only DECODE_OK fills `out`. Short and
// invalid messages are logged at WARN once unless `warn` is false (a server muting a
// flooding client).
template <class T>
DecodeStatus packet_read(std::span<const uint8_t> payload, T& out, bool warn = true);
// The WARN line of a refused message (what packet_read logs when `warn` is true).
void packet_warn(const PacketInfo& info, DecodeStatus status, size_t payload_size);
// Decodes one whole message (id byte first) into the variant, as `from` sends it.
DecodeStatus packet_decode(PacketSender from, std::span<const uint8_t> message, Packet& out,
                           bool warn = true);
// The message with its id byte. `from` decides the forms that differ by direction (the NUL
// after names and chat text).
std::vector<uint8_t> packet_encode(PacketSender from, const Packet& packet);
// The id a record is sent under.
uint8_t packet_id(const Packet& packet);

// ---- The client's fixed answers ---------------------------------------------------------

constexpr uint8_t CLIENT_IDENTIFIER = 0x43;
constexpr const char* CLIENT_VERSION_TEXT = "Cubewright (Windows) 332a8eb";

PacketVersionSend client_version_send();
PacketExtInfo client_ext_info(); // (0x00, 1), (0xC0, 1), (0xC1, 1), (0xC2, 1)
// The echo of a challenge, byte for byte.
PacketHandshakeReturn client_handshake_return(const PacketHandshakeInit& init);
