// The game protocol, shared by the client and the server: one list of the messages and
// their field layouts, from which come the records, the table of ids with names and fixed
// sizes, one decoder and encoder for all of them and the table of docs/protocol.md. One ENet packet
// carries one message: the id byte, then the payload, integers little-endian, positions in the
// map's axes (x east, y south, z down).
#pragma once

#include <array>
#include <cstddef>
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
constexpr size_t PROTOCOL_TEXT_ALL = SIZE_MAX; // a text that runs to the message's end
constexpr size_t PROTOCOL_TERRITORIES = 16;
constexpr size_t PROTOCOL_WORLD_UPDATE_MAX = 256; // entries read from one world update

// The layouts of the messages made of fields: F(kind, member, limit, what), in wire order.
// From these lines come each record's members (in this order), its read and write, its
// fixed size and its row in docs/protocol.md. Kinds:
//   U8, I8, U32, I32, F32     one integer (little-endian) or IEEE single
//   VEC3                      f32 x, y, z (a WireVec3)
//   BGR                       u8 blue, green, red (an Rgb)
//   I32X3                     three i32
//   PAD                       one unused byte: written 0, skipped, no member
//   TEXT                      the rest of the message up to its first NUL, at most `limit`
//                             bytes kept
//   TEXT_NUL                  the same; the client writes a NUL after it, the server none
//   BYTES                     the rest of the message
//   U8_ZERO                   u8 that must be 0: any other value has the message ignored
#define CW_LAYOUT_POSITION_DATA(F) F(VEC3, position, 0, "position")
#define CW_LAYOUT_ORIENTATION_DATA(F) F(VEC3, orientation, 0, "orientation")
#define CW_LAYOUT_INPUT_DATA(F) F(U8, player_id, 0, "id") F(U8, keys, 0, "key bits")
#define CW_LAYOUT_WEAPON_INPUT(F) F(U8, player_id, 0, "id") F(U8, buttons, 0, "buttons")
#define CW_LAYOUT_SET_HP(F)                                                                        \
    F(U8, health, 0, "health") F(U8, kind, 0, "kind (1 weapon hit)") F(VEC3, source, 0, "source")
#define CW_LAYOUT_HIT(F)                                                                           \
    F(U8, player_id, 0, "victim")                                                                  \
    F(U8, kind, 0, "part (0 torso, 1 head, 2 arms, 3 legs, 4 melee)")
#define CW_LAYOUT_GRENADE(F)                                                                       \
    F(U8, player_id, 0, "thrower")                                                                 \
    F(F32, fuse, 0, "fuse") F(VEC3, position, 0, "position") F(VEC3, velocity, 0, "velocity")
#define CW_LAYOUT_SET_TOOL(F) F(U8, player_id, 0, "id") F(U8, tool, 0, "tool")
#define CW_LAYOUT_SET_COLOR(F) F(U8, player_id, 0, "id") F(BGR, color, 0, "colour")
#define CW_LAYOUT_EXISTING_PLAYER(F)                                                               \
    F(U8, player_id, 0, "id")                                                                      \
    F(I8, team, 0, "team")                                                                         \
    F(U8, weapon, 0, "weapon") F(U8, tool, 0, "tool") F(U32, kills, 0, "kills")                    \
        F(BGR, color, 0, "colour") F(TEXT_NUL, name, PROTOCOL_NAME_MAX, "name")
#define CW_LAYOUT_SHORT_PLAYER_DATA(F) /* not used */
#define CW_LAYOUT_MOVE_OBJECT(F)                                                                   \
    F(U8, object_id, 0, "object") F(U8, team, 0, "team") F(VEC3, position, 0, "position")
#define CW_LAYOUT_CREATE_PLAYER(F)                                                                 \
    F(U8, player_id, 0, "id")                                                                      \
    F(U8, weapon, 0, "weapon")                                                                     \
    F(I8, team, 0, "team") F(VEC3, position, 0, "position")                                        \
        F(TEXT, name, PROTOCOL_NAME_MAX, "name")
#define CW_LAYOUT_BLOCK_ACTION(F)                                                                  \
    F(U8, player_id, 0, "id")                                                                      \
    F(U8, action, 0, "action (0 build, 1 destroy, 2 column of three, 3 cube 3×3×3)")               \
    F(I32, x, 0, "x") F(I32, y, 0, "y") F(I32, z, 0, "z")
#define CW_LAYOUT_BLOCK_LINE(F)                                                                    \
    F(U8, player_id, 0, "id") F(I32X3, start, 0, "start") F(I32X3, end, 0, "end")
#define CW_LAYOUT_KILL_ACTION(F)                                                                   \
    F(U8, victim, 0, "victim")                                                                     \
    F(U8, killer, 0, "killer")                                                                     \
    F(U8, kind, 0, "kind (0 weapon … 4 fall, 5 team change, 6 weapon change)")                     \
    F(U8, respawn_time, 0, "respawn seconds")
#define CW_LAYOUT_CHAT_MESSAGE(F)                                                                  \
    F(U8, player_id, 0, "id")                                                                      \
    F(U8, kind, 0, "kind (0 all, 1 team, 2 system, 3–6 centre messages)")                          \
    F(TEXT_NUL, text, PROTOCOL_TEXT_ALL, "text")
#define CW_LAYOUT_MAP_CHUNK(F) F(BYTES, data, 0, "the next piece of the zlib stream")
#define CW_LAYOUT_PLAYER_LEFT(F) F(U8, player_id, 0, "id")
#define CW_LAYOUT_TERRITORY_CAPTURE(F)                                                             \
    F(U8, territory, 0, "territory") F(U8, winning, 0, "winning") F(U8, team, 0, "team")
#define CW_LAYOUT_PROGRESS_BAR(F)                                                                  \
    F(U8, territory, 0, "territory")                                                               \
    F(U8, team, 0, "team") F(I8, rate, 0, "rate") F(F32, progress, 0, "progress")
#define CW_LAYOUT_INTEL_CAPTURE(F) F(U8, player_id, 0, "id") F(U8, winning, 0, "winning")
#define CW_LAYOUT_INTEL_PICKUP(F) F(U8, player_id, 0, "id")
#define CW_LAYOUT_INTEL_DROP(F) F(U8, player_id, 0, "id") F(VEC3, position, 0, "position")
#define CW_LAYOUT_RESTOCK(F) F(U8, player_id, 0, "id")
#define CW_LAYOUT_FOG_COLOR(F) F(PAD, unused, 0, "unused") F(BGR, color, 0, "colour")
#define CW_LAYOUT_WEAPON_RELOAD(F)                                                                 \
    F(U8, player_id, 0, "id") F(U8, ammo, 0, "magazine") F(U8, reserve, 0, "reserve")
#define CW_LAYOUT_CHANGE_TEAM(F) F(U8, player_id, 0, "id") F(I8, team, 0, "team")
#define CW_LAYOUT_CHANGE_WEAPON(F) F(U8, player_id, 0, "id") F(U8, weapon, 0, "weapon")
#define CW_LAYOUT_HANDSHAKE_INIT(F) F(BYTES, challenge, 0, "challenge bytes (any number)")
#define CW_LAYOUT_MAP_CACHED(F) F(U8, cached, 0, "1 when the announced map is in the cache")
#define CW_LAYOUT_HANDSHAKE_RETURN(F) F(BYTES, challenge, 0, "the challenge, unchanged")
#define CW_LAYOUT_VERSION_GET(F) /* nothing */
#define CW_LAYOUT_VERSION_SEND(F)                                                                  \
    F(U8, client, 0, "client")                                                                     \
    F(U8, major, 0, "major")                                                                       \
    F(U8, minor, 0, "minor") F(U8, revision, 0, "revision")                                        \
        F(TEXT, text, PROTOCOL_VERSION_TEXT_MAX, "text")
#define CW_LAYOUT_PLAYER_PROPERTIES(F)                                                             \
    F(U8_ZERO, sub_id, 0, "sub-id 0")                                                              \
    F(U8, player_id, 0, "id")                                                                      \
    F(U8, health, 0, "health")                                                                     \
    F(U8, blocks, 0, "blocks") F(U8, grenades, 0, "grenades") F(U8, ammo, 0, "magazine")           \
        F(U8, reserve, 0, "reserve") F(U32, score, 0, "score")

// The messages whose layout is more than a row of fields: their records, reads and writes
// are written out (net/protocol.cpp), their layout given in full in docs/protocol.md.

struct WorldUpdateEntry {
    uint8_t player_id = 0; // the slot: entry index in the 24-byte form
    WireVec3 position;
    WireVec3 orientation;
    bool operator==(const WorldUpdateEntry&) const = default;
};
// Entries of 24 bytes (f32 x3 position, f32 x3 orientation; entry k is slot k) or of 25
// (u8 id first). Encoded with ids when `with_ids`; the encoder pads a 25-byte form whose
// length would read as 24-byte entries.
struct PacketWorldUpdate {
    bool with_ids = false;
    std::vector<WorldUpdateEntry> entries;
    bool operator==(const PacketWorldUpdate&) const = default;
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
// u8 id, bgr fog, bgr x2 teams, 10-byte names x2, u8 mode, then the mode's state. A mode
// other than 0 and 1 decodes with neither state filled.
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
// u32 compressed size [, u32 CRC-32, name]: the short form holds the size only, the long
// one also the CRC-32 of the map file and its name.
struct PacketMapStart {
    uint32_t size = 0;
    bool has_crc = false;
    uint32_t crc = 0;
    std::string name; // at most 63 bytes
    bool operator==(const PacketMapStart&) const = default;
};
struct ExtensionEntry {
    uint8_t id = 0;
    uint8_t version = 0;
    bool operator==(const ExtensionEntry&) const = default;
};
// u8 count, count x (u8 id, u8 version)
struct PacketExtInfo {
    std::vector<ExtensionEntry> extensions; // at most 255
    bool operator==(const PacketExtInfo&) const = default;
};

// ---- The message list --------------------------------------------------------------------
// The one description of the protocol: the id enum, the records made of fields, the
// `Packet` variant, the table of ids, names and fixed sizes and the dispatch tables all
// come from it.
// X(record, id name, id, sender, both directions share the layout, FIELDS, its layout) or
// X(..., CUSTOM, its fixed payload bytes)
#define CW_PACKET_LIST(X)                                                                          \
    X(PacketPositionData, PACKET_POSITION_DATA, 0, PACKET_FROM_SERVER, true, FIELDS,               \
      CW_LAYOUT_POSITION_DATA)                                                                     \
    X(PacketOrientationData, PACKET_ORIENTATION_DATA, 1, PACKET_FROM_SERVER, true, FIELDS,         \
      CW_LAYOUT_ORIENTATION_DATA)                                                                  \
    X(PacketWorldUpdate, PACKET_WORLD_UPDATE, 2, PACKET_FROM_SERVER, false, CUSTOM, 0)             \
    X(PacketInputData, PACKET_INPUT_DATA, 3, PACKET_FROM_SERVER, true, FIELDS,                     \
      CW_LAYOUT_INPUT_DATA)                                                                        \
    X(PacketWeaponInput, PACKET_WEAPON_INPUT, 4, PACKET_FROM_SERVER, true, FIELDS,                 \
      CW_LAYOUT_WEAPON_INPUT)                                                                      \
    X(PacketSetHP, PACKET_SET_HP, 5, PACKET_FROM_SERVER, false, FIELDS, CW_LAYOUT_SET_HP)          \
    X(PacketHit, PACKET_HIT, 5, PACKET_FROM_CLIENT, false, FIELDS, CW_LAYOUT_HIT)                  \
    X(PacketGrenade, PACKET_GRENADE, 6, PACKET_FROM_SERVER, true, FIELDS, CW_LAYOUT_GRENADE)       \
    X(PacketSetTool, PACKET_SET_TOOL, 7, PACKET_FROM_SERVER, true, FIELDS, CW_LAYOUT_SET_TOOL)     \
    X(PacketSetColor, PACKET_SET_COLOR, 8, PACKET_FROM_SERVER, true, FIELDS, CW_LAYOUT_SET_COLOR)  \
    X(PacketExistingPlayer, PACKET_EXISTING_PLAYER, 9, PACKET_FROM_SERVER, true, FIELDS,           \
      CW_LAYOUT_EXISTING_PLAYER)                                                                   \
    X(PacketShortPlayerData, PACKET_SHORT_PLAYER_DATA, 10, PACKET_FROM_SERVER, false, FIELDS,      \
      CW_LAYOUT_SHORT_PLAYER_DATA)                                                                 \
    X(PacketMoveObject, PACKET_MOVE_OBJECT, 11, PACKET_FROM_SERVER, false, FIELDS,                 \
      CW_LAYOUT_MOVE_OBJECT)                                                                       \
    X(PacketCreatePlayer, PACKET_CREATE_PLAYER, 12, PACKET_FROM_SERVER, false, FIELDS,             \
      CW_LAYOUT_CREATE_PLAYER)                                                                     \
    X(PacketBlockAction, PACKET_BLOCK_ACTION, 13, PACKET_FROM_SERVER, true, FIELDS,                \
      CW_LAYOUT_BLOCK_ACTION)                                                                      \
    X(PacketBlockLine, PACKET_BLOCK_LINE, 14, PACKET_FROM_SERVER, true, FIELDS,                    \
      CW_LAYOUT_BLOCK_LINE)                                                                        \
    X(PacketStateData, PACKET_STATE_DATA, 15, PACKET_FROM_SERVER, false, CUSTOM, 31)               \
    X(PacketKillAction, PACKET_KILL_ACTION, 16, PACKET_FROM_SERVER, false, FIELDS,                 \
      CW_LAYOUT_KILL_ACTION)                                                                       \
    X(PacketChatMessage, PACKET_CHAT_MESSAGE, 17, PACKET_FROM_SERVER, true, FIELDS,                \
      CW_LAYOUT_CHAT_MESSAGE)                                                                      \
    X(PacketMapStart, PACKET_MAP_START, 18, PACKET_FROM_SERVER, false, CUSTOM, 4)                  \
    X(PacketMapChunk, PACKET_MAP_CHUNK, 19, PACKET_FROM_SERVER, false, FIELDS,                     \
      CW_LAYOUT_MAP_CHUNK)                                                                         \
    X(PacketPlayerLeft, PACKET_PLAYER_LEFT, 20, PACKET_FROM_SERVER, false, FIELDS,                 \
      CW_LAYOUT_PLAYER_LEFT)                                                                       \
    X(PacketTerritoryCapture, PACKET_TERRITORY_CAPTURE, 21, PACKET_FROM_SERVER, false, FIELDS,     \
      CW_LAYOUT_TERRITORY_CAPTURE)                                                                 \
    X(PacketProgressBar, PACKET_PROGRESS_BAR, 22, PACKET_FROM_SERVER, false, FIELDS,               \
      CW_LAYOUT_PROGRESS_BAR)                                                                      \
    X(PacketIntelCapture, PACKET_INTEL_CAPTURE, 23, PACKET_FROM_SERVER, false, FIELDS,             \
      CW_LAYOUT_INTEL_CAPTURE)                                                                     \
    X(PacketIntelPickup, PACKET_INTEL_PICKUP, 24, PACKET_FROM_SERVER, false, FIELDS,               \
      CW_LAYOUT_INTEL_PICKUP)                                                                      \
    X(PacketIntelDrop, PACKET_INTEL_DROP, 25, PACKET_FROM_SERVER, false, FIELDS,                   \
      CW_LAYOUT_INTEL_DROP)                                                                        \
    X(PacketRestock, PACKET_RESTOCK, 26, PACKET_FROM_SERVER, false, FIELDS, CW_LAYOUT_RESTOCK)     \
    X(PacketFogColor, PACKET_FOG_COLOR, 27, PACKET_FROM_SERVER, false, FIELDS,                     \
      CW_LAYOUT_FOG_COLOR)                                                                         \
    X(PacketWeaponReload, PACKET_WEAPON_RELOAD, 28, PACKET_FROM_SERVER, true, FIELDS,              \
      CW_LAYOUT_WEAPON_RELOAD)                                                                     \
    X(PacketChangeTeam, PACKET_CHANGE_TEAM, 29, PACKET_FROM_CLIENT, false, FIELDS,                 \
      CW_LAYOUT_CHANGE_TEAM)                                                                       \
    X(PacketChangeWeapon, PACKET_CHANGE_WEAPON, 30, PACKET_FROM_SERVER, true, FIELDS,              \
      CW_LAYOUT_CHANGE_WEAPON)                                                                     \
    X(PacketHandshakeInit, PACKET_HANDSHAKE_INIT, 31, PACKET_FROM_SERVER, false, FIELDS,           \
      CW_LAYOUT_HANDSHAKE_INIT)                                                                    \
    X(PacketMapCached, PACKET_MAP_CACHED, 31, PACKET_FROM_CLIENT, false, FIELDS,                   \
      CW_LAYOUT_MAP_CACHED)                                                                        \
    X(PacketHandshakeReturn, PACKET_HANDSHAKE_RETURN, 32, PACKET_FROM_CLIENT, false, FIELDS,       \
      CW_LAYOUT_HANDSHAKE_RETURN)                                                                  \
    X(PacketVersionGet, PACKET_VERSION_GET, 33, PACKET_FROM_SERVER, false, FIELDS,                 \
      CW_LAYOUT_VERSION_GET)                                                                       \
    X(PacketVersionSend, PACKET_VERSION_SEND, 34, PACKET_FROM_CLIENT, false, FIELDS,               \
      CW_LAYOUT_VERSION_SEND)                                                                      \
    X(PacketExtInfo, PACKET_EXT_INFO, 60, PACKET_FROM_SERVER, true, CUSTOM, 1)                     \
    X(PacketPlayerProperties, PACKET_PLAYER_PROPERTIES, 64, PACKET_FROM_SERVER, false, FIELDS,     \
      CW_LAYOUT_PLAYER_PROPERTIES)

// A field's member in its record, and its fixed bytes on the wire.
#define CW_FIELD_MEMBER_U8(m) uint8_t m = 0;
#define CW_FIELD_MEMBER_I8(m) int8_t m = 0;
#define CW_FIELD_MEMBER_U32(m) uint32_t m = 0;
#define CW_FIELD_MEMBER_I32(m) int32_t m = 0;
#define CW_FIELD_MEMBER_F32(m) float m = 0;
#define CW_FIELD_MEMBER_VEC3(m) WireVec3 m;
#define CW_FIELD_MEMBER_BGR(m) Rgb m;
#define CW_FIELD_MEMBER_I32X3(m) int32_t m[3] = {0, 0, 0};
#define CW_FIELD_MEMBER_PAD(m)
#define CW_FIELD_MEMBER_TEXT(m) std::string m;
#define CW_FIELD_MEMBER_TEXT_NUL(m) std::string m;
#define CW_FIELD_MEMBER_BYTES(m) std::vector<uint8_t> m;
#define CW_FIELD_MEMBER_U8_ZERO(m) uint8_t m = 0;
#define CW_FIELD_MEMBER(kind, m, limit, what) CW_FIELD_MEMBER_##kind(m)

#define CW_FIELD_BYTES_U8 1
#define CW_FIELD_BYTES_I8 1
#define CW_FIELD_BYTES_U32 4
#define CW_FIELD_BYTES_I32 4
#define CW_FIELD_BYTES_F32 4
#define CW_FIELD_BYTES_VEC3 12
#define CW_FIELD_BYTES_BGR 3
#define CW_FIELD_BYTES_I32X3 12
#define CW_FIELD_BYTES_PAD 1
#define CW_FIELD_BYTES_TEXT 0
#define CW_FIELD_BYTES_TEXT_NUL 0
#define CW_FIELD_BYTES_BYTES 0
#define CW_FIELD_BYTES_U8_ZERO 1
#define CW_FIELD_BYTES(kind, m, limit, what) +CW_FIELD_BYTES_##kind

#define CW_PACKET_STRUCT_FIELDS(T, LAYOUT)                                                         \
    struct T {                                                                                     \
        LAYOUT(CW_FIELD_MEMBER)                                                                    \
        bool operator==(const T&) const = default;                                                 \
    };
#define CW_PACKET_STRUCT_CUSTOM(T, SIZE)
#define CW_PACKET_STRUCT(T, NAME, ID, FROM, BOTH, KIND, LAYOUT) CW_PACKET_STRUCT_##KIND(T, LAYOUT)
CW_PACKET_LIST(CW_PACKET_STRUCT)
#undef CW_PACKET_STRUCT

// The fixed payload bytes of a message.
#define CW_PACKET_SIZE_FIELDS(LAYOUT) (0 LAYOUT(CW_FIELD_BYTES))
#define CW_PACKET_SIZE_CUSTOM(SIZE) (SIZE)

#define CW_PACKET_ID(T, NAME, ID, FROM, BOTH, KIND, LAYOUT) NAME = ID,
enum PacketId : uint8_t { CW_PACKET_LIST(CW_PACKET_ID) };
#undef CW_PACKET_ID

namespace protocol_detail {
template <class First, class... Rest> struct VariantOfRest { using type = std::variant<Rest...>; };
} // namespace protocol_detail
#define CW_PACKET_TYPE(T, NAME, ID, FROM, BOTH, KIND, LAYOUT) , T
using Packet = protocol_detail::VariantOfRest<void CW_PACKET_LIST(CW_PACKET_TYPE)>::type;
#undef CW_PACKET_TYPE

// What the list says of one record type.
template <class T> struct PacketTraits;
#define CW_PACKET_TRAITS(T, NAME, ID, FROM, BOTH, KIND, LAYOUT)                                    \
    template <> struct PacketTraits<T> {                                                           \
        static constexpr uint8_t id = ID;                                                          \
        static constexpr PacketSender from = FROM;                                                 \
        static constexpr bool both = BOTH;                                                         \
        static constexpr const char* name = #T;                                                    \
        static constexpr uint16_t min_payload = CW_PACKET_SIZE_##KIND(LAYOUT);                     \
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
#define CW_PACKET_VISIT(T, NAME, ID, FROM, BOTH, KIND, LAYOUT)                                     \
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

// The table of the messages in docs/protocol.md, one Markdown row each, from the layouts.
std::string packet_doc_table();

// ---- The client's fixed answers ---------------------------------------------------------

constexpr uint8_t CLIENT_IDENTIFIER = 0x43;
constexpr const char* CLIENT_VERSION_TEXT = "Cubewright (Windows) 332a8eb";

PacketVersionSend client_version_send();
PacketExtInfo client_ext_info(); // (0x00, 1), (0xC0, 1), (0xC1, 1), (0xC2, 1)
// The echo of a challenge, byte for byte.
PacketHandshakeReturn client_handshake_return(const PacketHandshakeInit& init);
