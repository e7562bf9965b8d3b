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

#include <glm/vec3.hpp>

// Who sent a message: ids 5 and 31 mean different things in the two directions.
enum PacketSender : uint8_t {
    PACKET_FROM_SERVER = 0,
    PACKET_FROM_CLIENT = 1,
};

enum PacketId : uint8_t {
    PACKET_POSITION_DATA = 0,
    PACKET_ORIENTATION_DATA = 1,
    PACKET_WORLD_UPDATE = 2,
    PACKET_INPUT_DATA = 3,
    PACKET_WEAPON_INPUT = 4,
    PACKET_SET_HP = 5, // from the server
    PACKET_HIT = 5,    // from the client
    PACKET_GRENADE = 6,
    PACKET_SET_TOOL = 7,
    PACKET_SET_COLOR = 8,
    PACKET_EXISTING_PLAYER = 9,
    PACKET_SHORT_PLAYER_DATA = 10,
    PACKET_MOVE_OBJECT = 11,
    PACKET_CREATE_PLAYER = 12,
    PACKET_BLOCK_ACTION = 13,
    PACKET_BLOCK_LINE = 14,
    PACKET_STATE_DATA = 15,
    PACKET_KILL_ACTION = 16,
    PACKET_CHAT_MESSAGE = 17,
    PACKET_MAP_START = 18,
    PACKET_MAP_CHUNK = 19,
    PACKET_PLAYER_LEFT = 20,
    PACKET_TERRITORY_CAPTURE = 21,
    PACKET_PROGRESS_BAR = 22,
    PACKET_INTEL_CAPTURE = 23,
    PACKET_INTEL_PICKUP = 24,
    PACKET_INTEL_DROP = 25,
    PACKET_RESTOCK = 26,
    PACKET_FOG_COLOR = 27,
    PACKET_WEAPON_RELOAD = 28,
    PACKET_CHANGE_TEAM = 29,
    PACKET_CHANGE_WEAPON = 30,
    PACKET_HANDSHAKE_INIT = 31, // from the server
    PACKET_MAP_CACHED = 31,     // from the client
    PACKET_HANDSHAKE_RETURN = 32,
    PACKET_VERSION_GET = 33,
    PACKET_VERSION_SEND = 34,
    PACKET_EXT_INFO = 60,
    PACKET_PLAYER_PROPERTIES = 64,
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

enum Team : int8_t { TEAM_FIRST = 0, TEAM_SECOND = 1, TEAM_SPECTATOR = -1 };
enum Weapon : uint8_t { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2 };
enum Tool : uint8_t { TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2, TOOL_GRENADE = 3 };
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

// ---- Axes and colours -------------------------------------------------------------------

// A vector in wire (map) axes: x east, y south, z down.
struct WireVec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const WireVec3&) const = default;
};

// Client frame: x, z horizontal, y up.
glm::vec3 wire_position_to_client(WireVec3 p);  // (x, 63 - z, y)
WireVec3 client_position_to_wire(glm::vec3 p);  // (x, z, 63 - y)
glm::vec3 wire_direction_to_client(WireVec3 d); // (x, -z, y)
WireVec3 client_direction_to_wire(glm::vec3 d); // (x, z, -y)
glm::ivec3 wire_cell_to_client(glm::ivec3 c);   // (x, 63 - z, y)
glm::ivec3 client_cell_to_wire(glm::ivec3 c);   // (x, z, 63 - y)

// A colour as its three channels; the wire carries them blue, green, red.
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
// Game form: red in the low byte (r | g << 8 | b << 16).
uint32_t rgb_to_game(Rgb c);
Rgb rgb_from_game(uint32_t c);
// Store form: 0x00RRGGBB.
uint32_t rgb_to_store(Rgb c);
Rgb rgb_from_store(uint32_t c);

// ---- Messages ---------------------------------------------------------------------------

constexpr size_t PROTOCOL_NAME_MAX = 16; // player names read from the wire
constexpr size_t PROTOCOL_TEAM_NAME_SIZE = 10;
constexpr size_t PROTOCOL_MAP_NAME_MAX = 63;
constexpr size_t PROTOCOL_VERSION_TEXT_MAX = 255;
constexpr size_t PROTOCOL_TERRITORIES = 16;
constexpr size_t PROTOCOL_WORLD_UPDATE_MAX = 256; // entries read from one world update

struct PacketPositionData {
    WireVec3 position;
    bool operator==(const PacketPositionData&) const = default;
};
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
// Encoded with ids (25 bytes an entry) when `with_ids`, else entry k is slot k (24 bytes).
// The encoder pads a 25-byte form whose length would read as 24-byte entries.
struct PacketWorldUpdate {
    bool with_ids = false;
    std::vector<WorldUpdateEntry> entries;
    bool operator==(const PacketWorldUpdate&) const = default;
};
struct PacketInputData {
    uint8_t player_id = 0;
    uint8_t keys = 0;
    bool operator==(const PacketInputData&) const = default;
};
struct PacketWeaponInput {
    uint8_t player_id = 0;
    uint8_t buttons = 0;
    bool operator==(const PacketWeaponInput&) const = default;
};
struct PacketSetHP {
    uint8_t health = 0;
    uint8_t kind = 0; // 1: weapon hit
    WireVec3 source;
    bool operator==(const PacketSetHP&) const = default;
};
struct PacketHit {
    uint8_t player_id = 0;
    uint8_t kind = 0; // 0 torso, 1 head, 2 arms, 3 legs, 4 melee
    bool operator==(const PacketHit&) const = default;
};
struct PacketGrenade {
    uint8_t player_id = 0;
    float fuse = 0;
    WireVec3 position;
    WireVec3 velocity;
    bool operator==(const PacketGrenade&) const = default;
};
struct PacketSetTool {
    uint8_t player_id = 0;
    uint8_t tool = 0;
    bool operator==(const PacketSetTool&) const = default;
};
struct PacketSetColor {
    uint8_t player_id = 0;
    Rgb color;
    bool operator==(const PacketSetColor&) const = default;
};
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
struct PacketShortPlayerData {
    bool operator==(const PacketShortPlayerData&) const = default;
};
struct PacketMoveObject {
    uint8_t object_id = 0;
    uint8_t team = 0;
    WireVec3 position;
    bool operator==(const PacketMoveObject&) const = default;
};
struct PacketCreatePlayer {
    uint8_t player_id = 0;
    uint8_t weapon = 0;
    int8_t team = 0;
    WireVec3 position;
    std::string name;
    bool operator==(const PacketCreatePlayer&) const = default;
};
struct PacketBlockAction {
    uint8_t player_id = 0;
    uint8_t action = 0;
    int32_t x = 0, y = 0, z = 0;
    bool operator==(const PacketBlockAction&) const = default;
};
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
struct PacketKillAction {
    uint8_t victim = 0;
    uint8_t killer = 0;
    uint8_t kind = 0;
    uint8_t respawn_time = 0;
    bool operator==(const PacketKillAction&) const = default;
};
// The client sends the text with a NUL, the server without; decoding stops at a NUL.
struct PacketChatMessage {
    uint8_t player_id = 0;
    uint8_t kind = 0;
    std::string text;
    bool operator==(const PacketChatMessage&) const = default;
};
// Short form: size only. Long form: also the CRC-32 of the map file and its name.
struct PacketMapStart {
    uint32_t size = 0;
    bool has_crc = false;
    uint32_t crc = 0;
    std::string name; // at most 63 bytes
    bool operator==(const PacketMapStart&) const = default;
};
struct PacketMapChunk {
    std::vector<uint8_t> data;
    bool operator==(const PacketMapChunk&) const = default;
};
struct PacketPlayerLeft {
    uint8_t player_id = 0;
    bool operator==(const PacketPlayerLeft&) const = default;
};
struct PacketTerritoryCapture {
    uint8_t territory = 0;
    uint8_t winning = 0;
    uint8_t team = 0;
    bool operator==(const PacketTerritoryCapture&) const = default;
};
struct PacketProgressBar {
    uint8_t territory = 0;
    uint8_t team = 0;
    int8_t rate = 0;
    float progress = 0;
    bool operator==(const PacketProgressBar&) const = default;
};
struct PacketIntelCapture {
    uint8_t player_id = 0;
    uint8_t winning = 0;
    bool operator==(const PacketIntelCapture&) const = default;
};
struct PacketIntelPickup {
    uint8_t player_id = 0;
    bool operator==(const PacketIntelPickup&) const = default;
};
struct PacketIntelDrop {
    uint8_t player_id = 0;
    WireVec3 position;
    bool operator==(const PacketIntelDrop&) const = default;
};
struct PacketRestock {
    uint8_t player_id = 0;
    bool operator==(const PacketRestock&) const = default;
};
struct PacketFogColor {
    Rgb color; // byte 0 of the payload is unused
    bool operator==(const PacketFogColor&) const = default;
};
struct PacketWeaponReload {
    uint8_t player_id = 0;
    uint8_t ammo = 0;
    uint8_t reserve = 0;
    bool operator==(const PacketWeaponReload&) const = default;
};
struct PacketChangeTeam {
    uint8_t player_id = 0;
    int8_t team = 0;
    bool operator==(const PacketChangeTeam&) const = default;
};
struct PacketChangeWeapon {
    uint8_t player_id = 0;
    uint8_t weapon = 0;
    bool operator==(const PacketChangeWeapon&) const = default;
};
struct PacketHandshakeInit {
    std::vector<uint8_t> challenge;
    bool operator==(const PacketHandshakeInit&) const = default;
};
struct PacketMapCached {
    uint8_t cached = 0;
    bool operator==(const PacketMapCached&) const = default;
};
struct PacketHandshakeReturn {
    std::vector<uint8_t> challenge;
    bool operator==(const PacketHandshakeReturn&) const = default;
};
struct PacketVersionGet {
    bool operator==(const PacketVersionGet&) const = default;
};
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
struct PacketExtInfo {
    std::vector<ExtensionEntry> extensions; // at most 255
    bool operator==(const PacketExtInfo&) const = default;
};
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

using Packet =
    std::variant<PacketPositionData, PacketOrientationData, PacketWorldUpdate, PacketInputData,
                 PacketWeaponInput, PacketSetHP, PacketHit, PacketGrenade, PacketSetTool,
                 PacketSetColor, PacketExistingPlayer, PacketShortPlayerData, PacketMoveObject,
                 PacketCreatePlayer, PacketBlockAction, PacketBlockLine, PacketStateData,
                 PacketKillAction, PacketChatMessage, PacketMapStart, PacketMapChunk,
                 PacketPlayerLeft, PacketTerritoryCapture, PacketProgressBar, PacketIntelCapture,
                 PacketIntelPickup, PacketIntelDrop, PacketRestock, PacketFogColor,
                 PacketWeaponReload, PacketChangeTeam, PacketChangeWeapon, PacketHandshakeInit,
                 PacketMapCached, PacketHandshakeReturn, PacketVersionGet, PacketVersionSend,
                 PacketExtInfo, PacketPlayerProperties>;

// ---- The message table -------------------------------------------------------------------

enum DecodeStatus : uint8_t {
    DECODE_OK = 0,
    DECODE_UNKNOWN, // no such id from this sender; the caller logs it in its own words
    DECODE_SHORT,   // shorter than the fixed layout: dropped, one WARN line logged
    DECODE_INVALID, // a number that is not finite, a state for an unknown mode: dropped, WARN
    DECODE_IGNORED, // what the protocol says to ignore silently (odd world update lengths,
                    // extension lists shorter than their count, other property sub-ids)
};

using PacketDecodeFn = DecodeStatus (*)(std::span<const uint8_t> payload, Packet& out);

struct PacketInfo {
    uint8_t id;
    PacketSender from; // for messages both sides send alike, both directions share the entry
    bool both;         // sent by both sides with this layout
    const char* name;
    uint16_t min_payload; // fixed layout in payload bytes; shorter messages are dropped
    PacketDecodeFn decode;
};

// The entry for an id as sent by `from`, or null for an unknown id.
const PacketInfo* packet_info(PacketSender from, uint8_t id);
// Every entry, in id order.
std::span<const PacketInfo> packet_table();

// Decodes one whole message (id byte first). Only DECODE_OK fills `out`. Short and invalid
// messages are logged at WARN once; unknown ids are left to the caller to log.
// `warn` false keeps even those quiet (a server muting a flooding client).
DecodeStatus packet_decode(PacketSender from, std::span<const uint8_t> message, Packet& out,
                           bool warn = true);
// The same for a payload whose id byte was already split off (a dispatch table's handler).
DecodeStatus packet_decode_payload(PacketSender from, uint8_t id, std::span<const uint8_t> payload,
                                   Packet& out, bool warn = true);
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
