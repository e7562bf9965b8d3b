/*
 * Converts between raw network messages and typed packet structs. Each packet type has a read and
 * a write overload that must name the same fields in the same order, since the wire carries no
 * field tags. packet_decode takes the leading id byte, finds the type that the given sender uses
 * for it and hands the rest to packet_read, which checks the length, runs the overload and settles
 * the status. packet_encode goes the other way, writing the id and then the fields. The lookup
 * table and the packet_read instantiations both come from CW_PACKET_LIST, so a new type needs an
 * entry there and both overloads.
 */
#include "net/protocol.h"

#include "core/log.h"
#include "net/reader.h"

#include <algorithm>

// Returns string literals, so the caller has nothing to free. A reason without a case of its own
// gives "Unknown", never null.
const char* disconnect_reason_text(uint32_t reason) {
    switch (reason) {
    case DISCONNECT_BANNED:
        return "Banned";
    case DISCONNECT_CONNECTION_LIMIT:
        return "Connection limit";
    case DISCONNECT_WRONG_PROTOCOL:
        return "Wrong protocol";
    case DISCONNECT_SERVER_FULL:
        return "Server full";
    case DISCONNECT_SERVER_SHUTDOWN:
        return "Server shutdown";
    case DISCONNECT_KICKED:
        return "Kicked";
    case DISCONNECT_INVALID_NAME:
        return "Invalid name";
    default:
        return "Unknown";
    }
}

// ---- Field helpers ----------------------------------------------------------------------

static WireVec3 read_vec3(WireReader& r) {
    // Reads do not check for errors one by one: the reader remembers running out of bytes, and
    // packet_read looks at that once at the end.
    WireVec3 v;
    v.x = reader_f32(r);
    v.y = reader_f32(r);
    v.z = reader_f32(r);
    return v;
}

static void write_vec3(WireWriter& w, WireVec3 v) {
    writer_f32(w, v.x);
    writer_f32(w, v.y);
    writer_f32(w, v.z);
}

static Rgb read_bgr(WireReader& r) {
    // Colours travel as blue, green, red, the reverse of the order the struct's name suggests.
    // Swapping these lines would exchange red and blue in every packet with a colour.
    Rgb c;
    c.b = reader_u8(r);
    c.g = reader_u8(r);
    c.r = reader_u8(r);
    return c;
}

static void write_bgr(WireWriter& w, Rgb c) {
    writer_u8(w, c.b);
    writer_u8(w, c.g);
    writer_u8(w, c.r);
}

static std::vector<uint8_t> rest_bytes(WireReader& r) {
    // Copies the bytes into a vector, so the packet owns them and does not depend on the message
    // buffer.
    auto s = reader_rest(r);
    return {s.begin(), s.end()};
}

// ---- Per message: read and write ---------------------------------------------------------
// Readers read the whole fixed layout; the caller turns a sticky error into DECODE_SHORT.

static DecodeStatus read(WireReader& r, PacketPositionData& p) {
    p.position = read_vec3(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketPositionData& p, PacketSender) {
    write_vec3(w, p.position);
}

static DecodeStatus read(WireReader& r, PacketOrientationData& p) {
    p.orientation = read_vec3(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketOrientationData& p, PacketSender) {
    write_vec3(w, p.orientation);
}

static DecodeStatus read(WireReader& r, PacketWorldUpdate& p) {
    // The message does not say which entry form it uses, so the length decides: 48 bytes are two
    // 24-byte entries, 50 bytes two 25-byte entries with ids. A length that divides both ways,
    // such as 600, counts as the 24-byte form because that is tested first. An empty payload or
    // any other length is ignored.
    size_t len = reader_left(r);
    size_t entry;
    if (len > 0 && len % 24 == 0) {
        entry = 24;
        p.with_ids = false;
    } else if (len > 0 && len % 25 == 0) {
        entry = 25;
        p.with_ids = true;
    } else {
        return DECODE_IGNORED;
    }
    // Caps the entry count, and with it the allocation, whatever the length of the message.
    size_t n = std::min(len / entry, PROTOCOL_WORLD_UPDATE_MAX);
    p.entries.resize(n);
    for (size_t k = 0; k < n; k++) {
        WorldUpdateEntry& e = p.entries[k];
        // Without ids the position in the list is the player id: the third entry belongs to player
        // 2.
        e.player_id = p.with_ids ? reader_u8(r) : static_cast<uint8_t>(k);
        e.position = read_vec3(r);
        e.orientation = read_vec3(r);
    }
    reader_rest(r); // entries past the last slot are not read
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketWorldUpdate& p, PacketSender) {
    // Room for the id byte, the entries at their larger size and the one entry that may be
    // repeated below.
    w.bytes.reserve(1 + 25 * (p.entries.size() + 1));
    for (const WorldUpdateEntry& e : p.entries) {
        if (p.with_ids) writer_u8(w, e.player_id);
        write_vec3(w, e.position);
        write_vec3(w, e.orientation);
    }
    // 25-byte entries whose total is a multiple of 24 would be read as 24-byte entries: a
    // repeated last entry changes nothing for the reader.
    if (p.with_ids && !p.entries.empty() && p.entries.size() % 24 == 0) {
        // 24 entries with ids take 600 bytes, which also reads as 25 entries without ids. The
        // repeat makes it 625, which no longer divides by 24. The reader stores the same player's
        // data twice.
        const WorldUpdateEntry& e = p.entries.back();
        writer_u8(w, e.player_id);
        write_vec3(w, e.position);
        write_vec3(w, e.orientation);
    }
}

// DECODE_OK speaks for the layout only: the id and the key bits are passed on as they arrived,
// without a range check.
static DecodeStatus read(WireReader& r, PacketInputData& p) {
    p.player_id = reader_u8(r);
    p.keys = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketInputData& p, PacketSender) {
    writer_u8(w, p.player_id);
    writer_u8(w, p.keys);
}

static DecodeStatus read(WireReader& r, PacketWeaponInput& p) {
    p.player_id = reader_u8(r);
    p.buttons = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketWeaponInput& p, PacketSender) {
    writer_u8(w, p.player_id);
    writer_u8(w, p.buttons);
}

static DecodeStatus read(WireReader& r, PacketSetHP& p) {
    // Two bytes and a vector, 14 bytes in all; source is on the wire whatever kind says.
    p.health = reader_u8(r);
    p.kind = reader_u8(r);
    p.source = read_vec3(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketSetHP& p, PacketSender) {
    writer_u8(w, p.health);
    writer_u8(w, p.kind);
    write_vec3(w, p.source);
}

static DecodeStatus read(WireReader& r, PacketHit& p) {
    p.player_id = reader_u8(r);
    p.kind = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketHit& p, PacketSender) {
    writer_u8(w, p.player_id);
    writer_u8(w, p.kind);
}

// The fuse is a float placed between the id and the two vectors, so the floats start at the odd
// offset 1 and have to go through the reader rather than a struct overlay.
static DecodeStatus read(WireReader& r, PacketGrenade& p) {
    p.player_id = reader_u8(r);
    p.fuse = reader_f32(r);
    p.position = read_vec3(r);
    p.velocity = read_vec3(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketGrenade& p, PacketSender) {
    writer_u8(w, p.player_id);
    writer_f32(w, p.fuse);
    write_vec3(w, p.position);
    write_vec3(w, p.velocity);
}

static DecodeStatus read(WireReader& r, PacketSetTool& p) {
    p.player_id = reader_u8(r);
    p.tool = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketSetTool& p, PacketSender) {
    writer_u8(w, p.player_id);
    writer_u8(w, p.tool);
}

static DecodeStatus read(WireReader& r, PacketSetColor& p) {
    p.player_id = reader_u8(r);
    p.color = read_bgr(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketSetColor& p, PacketSender) {
    writer_u8(w, p.player_id);
    write_bgr(w, p.color);
}

// The team is signed so that negative values survive, while PacketMoveObject reads its team
// unsigned. Here team comes before weapon; PacketCreatePlayer has them the other way round.
static DecodeStatus read(WireReader& r, PacketExistingPlayer& p) {
    p.player_id = reader_u8(r);
    p.team = reader_i8(r);
    p.weapon = reader_u8(r);
    p.tool = reader_u8(r);
    p.kills = reader_u32(r);
    p.color = read_bgr(r);
    // The name comes last and has no length field; it starts after 11 fixed bytes and is limited
    // to PROTOCOL_NAME_MAX.
    p.name = reader_text(r, PROTOCOL_NAME_MAX);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketExistingPlayer& p, PacketSender from) {
    writer_u8(w, p.player_id);
    writer_i8(w, p.team);
    writer_u8(w, p.weapon);
    writer_u8(w, p.tool);
    writer_u32(w, p.kills);
    write_bgr(w, p.color);
    writer_text(w, p.name);
    // Only the client's form gets this extra zero byte after the name. packet_encode passes the
    // sender down for such differences.
    if (from == PACKET_FROM_CLIENT) writer_u8(w, 0);
}

// Carries no fields. The empty overloads exist so that the generic code can call read and write on
// this type like on the others; any payload bytes are left unread.
static DecodeStatus read(WireReader&, PacketShortPlayerData&) {
    return DECODE_OK;
}
static void write(WireWriter&, const PacketShortPlayerData&, PacketSender) {}

static DecodeStatus read(WireReader& r, PacketMoveObject& p) {
    p.object_id = reader_u8(r);
    p.team = reader_u8(r);
    p.position = read_vec3(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketMoveObject& p, PacketSender) {
    writer_u8(w, p.object_id);
    writer_u8(w, p.team);
    write_vec3(w, p.position);
}

// Weapon precedes team here, unlike in PacketExistingPlayer. The position comes before the name
// because the name runs to the end of the message.
static DecodeStatus read(WireReader& r, PacketCreatePlayer& p) {
    p.player_id = reader_u8(r);
    p.weapon = reader_u8(r);
    p.team = reader_i8(r);
    p.position = read_vec3(r);
    p.name = reader_text(r, PROTOCOL_NAME_MAX);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketCreatePlayer& p, PacketSender) {
    writer_u8(w, p.player_id);
    writer_u8(w, p.weapon);
    writer_i8(w, p.team);
    write_vec3(w, p.position);
    writer_text(w, p.name);
}

// The coordinates are signed 32-bit values and are not compared with the map's size here.
static DecodeStatus read(WireReader& r, PacketBlockAction& p) {
    p.player_id = reader_u8(r);
    p.action = reader_u8(r);
    p.x = reader_i32(r);
    p.y = reader_i32(r);
    p.z = reader_i32(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketBlockAction& p, PacketSender) {
    writer_u8(w, p.player_id);
    writer_u8(w, p.action);
    writer_i32(w, p.x);
    writer_i32(w, p.y);
    writer_i32(w, p.z);
}

static DecodeStatus read(WireReader& r, PacketBlockLine& p) {
    p.player_id = reader_u8(r);
    // All coordinates of the start come first, then those of the end; they are not interleaved.
    for (int& v : p.start) v = reader_i32(r);
    for (int& v : p.end) v = reader_i32(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketBlockLine& p, PacketSender) {
    writer_u8(w, p.player_id);
    for (int v : p.start) writer_i32(w, v);
    for (int v : p.end) writer_i32(w, v);
}

static DecodeStatus read(WireReader& r, PacketStateData& p) {
    p.player_id = reader_u8(r);
    p.fog = read_bgr(r);
    p.team_colors[0] = read_bgr(r);
    p.team_colors[1] = read_bgr(r);
    p.team_names[0] = reader_fixed_text(r, PROTOCOL_TEAM_NAME_SIZE);
    p.team_names[1] = reader_fixed_text(r, PROTOCOL_TEAM_NAME_SIZE);
    // The mode byte decides what follows. For a mode other than these two nothing more is read,
    // and ctf and tc keep the defaults of the fresh packet.
    p.mode = reader_u8(r);
    if (p.mode == MODE_CTF) {
        CtfState& c = p.ctf;
        c.scores[0] = reader_u8(r);
        c.scores[1] = reader_u8(r);
        c.capture_limit = reader_u8(r);
        c.intel_flags = reader_u8(r);
        // Each intel slot takes 12 bytes either way: a position, or a carrier id and 11 bytes of
        // padding. With intel_flags = 2, slot 0 holds a position and slot 1 a carrier. Without
        // skipping the padding, the bases after it would be read from the wrong offset.
        for (int t = 0; t < 2; t++) {
            IntelState& in = c.intel[t];
            if (c.intel_flags & (1 << t)) {
                in.carrier = reader_u8(r);
                reader_bytes(r, 11);
            } else {
                in.position = read_vec3(r);
            }
        }
        c.bases[0] = read_vec3(r);
        c.bases[1] = read_vec3(r);
    } else if (p.mode == MODE_TC) {
        p.tc.count = reader_u8(r);
        // Reads every slot of the array whatever count says. A message that carries only count
        // territories therefore runs out of bytes and ends as DECODE_SHORT.
        for (Territory& t : p.tc.territories) {
            t.position = read_vec3(r);
            t.team = reader_u8(r);
        }
    }
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketStateData& p, PacketSender) {
    writer_u8(w, p.player_id);
    write_bgr(w, p.fog);
    write_bgr(w, p.team_colors[0]);
    write_bgr(w, p.team_colors[1]);
    writer_fixed_text(w, p.team_names[0], PROTOCOL_TEAM_NAME_SIZE);
    writer_fixed_text(w, p.team_names[1], PROTOCOL_TEAM_NAME_SIZE);
    writer_u8(w, p.mode);
    if (p.mode == MODE_CTF) {
        const CtfState& c = p.ctf;
        writer_u8(w, c.scores[0]);
        writer_u8(w, c.scores[1]);
        writer_u8(w, c.capture_limit);
        writer_u8(w, c.intel_flags);
        for (int t = 0; t < 2; t++) {
            if (c.intel_flags & (1 << t)) {
                writer_u8(w, c.intel[t].carrier);
                // Fills the slot up to the 12 bytes of a position, matching what the reader skips.
                w.bytes.insert(w.bytes.end(), 11, 0);
            } else {
                write_vec3(w, c.intel[t].position);
            }
        }
        write_vec3(w, c.bases[0]);
        write_vec3(w, c.bases[1]);
    } else if (p.mode == MODE_TC) {
        writer_u8(w, p.tc.count);
        // Writes the whole array, not just the first count entries, because the reader expects the
        // full length.
        for (const Territory& t : p.tc.territories) {
            write_vec3(w, t.position);
            writer_u8(w, t.team);
        }
    }
}

// The victim comes first and the killer second; both are plain bytes, so a swap would go unnoticed
// by any length check.
static DecodeStatus read(WireReader& r, PacketKillAction& p) {
    p.victim = reader_u8(r);
    p.killer = reader_u8(r);
    p.kind = reader_u8(r);
    p.respawn_time = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketKillAction& p, PacketSender) {
    writer_u8(w, p.victim);
    writer_u8(w, p.killer);
    writer_u8(w, p.kind);
    writer_u8(w, p.respawn_time);
}

static DecodeStatus read(WireReader& r, PacketChatMessage& p) {
    p.player_id = reader_u8(r);
    p.kind = reader_u8(r);
    // The limit is simply what is left of the message, so text length is not capped by a protocol
    // constant as names are.
    p.text = reader_text(r, reader_left(r));
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketChatMessage& p, PacketSender from) {
    writer_u8(w, p.player_id);
    writer_u8(w, p.kind);
    writer_text(w, p.text);
    // As with PacketExistingPlayer, the client's form ends with an added zero byte.
    if (from == PACKET_FROM_CLIENT) writer_u8(w, 0);
}

static DecodeStatus read(WireReader& r, PacketMapStart& p) {
    p.size = reader_u32(r);
    // 1 to 3 bytes after the size cannot hold a CRC: the short form, the rest ignored.
    p.has_crc = reader_left(r) >= 4;
    // In the short form crc and name keep their defaults, so has_crc must be checked before using
    // them. A payload of 8 bytes has a CRC and no name bytes.
    if (p.has_crc) {
        p.crc = reader_u32(r);
        p.name = reader_text(r, PROTOCOL_MAP_NAME_MAX);
    }
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketMapStart& p, PacketSender) {
    writer_u32(w, p.size);
    // Follows has_crc, not the name: a name set without a CRC is not sent, since the reader could
    // not tell it from the CRC.
    if (p.has_crc) {
        writer_u32(w, p.crc);
        writer_text(w, p.name);
    }
}

// The whole payload is map data with no length or offset in front, so putting the map together
// depends on the chunks' order.
static DecodeStatus read(WireReader& r, PacketMapChunk& p) {
    p.data = rest_bytes(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketMapChunk& p, PacketSender) {
    writer_bytes(w, p.data);
}

static DecodeStatus read(WireReader& r, PacketPlayerLeft& p) {
    p.player_id = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketPlayerLeft& p, PacketSender) {
    writer_u8(w, p.player_id);
}

static DecodeStatus read(WireReader& r, PacketTerritoryCapture& p) {
    p.territory = reader_u8(r);
    p.winning = reader_u8(r);
    p.team = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketTerritoryCapture& p, PacketSender) {
    writer_u8(w, p.territory);
    writer_u8(w, p.winning);
    writer_u8(w, p.team);
}

// The rate is signed, unlike the two bytes before it; reading it unsigned would turn -1 into 255.
static DecodeStatus read(WireReader& r, PacketProgressBar& p) {
    p.territory = reader_u8(r);
    p.team = reader_u8(r);
    p.rate = reader_i8(r);
    p.progress = reader_f32(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketProgressBar& p, PacketSender) {
    writer_u8(w, p.territory);
    writer_u8(w, p.team);
    writer_i8(w, p.rate);
    writer_f32(w, p.progress);
}

static DecodeStatus read(WireReader& r, PacketIntelCapture& p) {
    p.player_id = reader_u8(r);
    p.winning = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketIntelCapture& p, PacketSender) {
    writer_u8(w, p.player_id);
    writer_u8(w, p.winning);
}

static DecodeStatus read(WireReader& r, PacketIntelPickup& p) {
    p.player_id = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketIntelPickup& p, PacketSender) {
    writer_u8(w, p.player_id);
}

static DecodeStatus read(WireReader& r, PacketIntelDrop& p) {
    p.player_id = reader_u8(r);
    p.position = read_vec3(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketIntelDrop& p, PacketSender) {
    writer_u8(w, p.player_id);
    write_vec3(w, p.position);
}

static DecodeStatus read(WireReader& r, PacketRestock& p) {
    p.player_id = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketRestock& p, PacketSender) {
    writer_u8(w, p.player_id);
}

static DecodeStatus read(WireReader& r, PacketFogColor& p) {
    // The first of the four bytes is skipped. It still has to be consumed, or every colour
    // component would shift by one.
    reader_u8(r);
    p.color = read_bgr(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketFogColor& p, PacketSender) {
    // Stands for the byte the reader skips.
    writer_u8(w, 0);
    write_bgr(w, p.color);
}

static DecodeStatus read(WireReader& r, PacketWeaponReload& p) {
    p.player_id = reader_u8(r);
    p.ammo = reader_u8(r);
    p.reserve = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketWeaponReload& p, PacketSender) {
    writer_u8(w, p.player_id);
    writer_u8(w, p.ammo);
    writer_u8(w, p.reserve);
}

static DecodeStatus read(WireReader& r, PacketChangeTeam& p) {
    p.player_id = reader_u8(r);
    p.team = reader_i8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketChangeTeam& p, PacketSender) {
    writer_u8(w, p.player_id);
    writer_i8(w, p.team);
}

static DecodeStatus read(WireReader& r, PacketChangeWeapon& p) {
    p.player_id = reader_u8(r);
    p.weapon = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketChangeWeapon& p, PacketSender) {
    writer_u8(w, p.player_id);
    writer_u8(w, p.weapon);
}

// The challenge is kept as raw bytes of any length, because client_handshake_return has to send
// the same bytes back.
static DecodeStatus read(WireReader& r, PacketHandshakeInit& p) {
    p.challenge = rest_bytes(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketHandshakeInit& p, PacketSender) {
    writer_bytes(w, p.challenge);
}

static DecodeStatus read(WireReader& r, PacketMapCached& p) {
    p.cached = reader_u8(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketMapCached& p, PacketSender) {
    writer_u8(w, p.cached);
}

static DecodeStatus read(WireReader& r, PacketHandshakeReturn& p) {
    p.challenge = rest_bytes(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketHandshakeReturn& p, PacketSender) {
    writer_bytes(w, p.challenge);
}

static DecodeStatus read(WireReader&, PacketVersionGet&) {
    return DECODE_OK;
}
static void write(WireWriter&, const PacketVersionGet&, PacketSender) {}

static DecodeStatus read(WireReader& r, PacketVersionSend& p) {
    // The version is four single bytes, client first, followed by free text up to
    // PROTOCOL_VERSION_TEXT_MAX.
    p.client = reader_u8(r);
    p.major = reader_u8(r);
    p.minor = reader_u8(r);
    p.revision = reader_u8(r);
    p.text = reader_text(r, PROTOCOL_VERSION_TEXT_MAX);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketVersionSend& p, PacketSender) {
    writer_u8(w, p.client);
    writer_u8(w, p.major);
    writer_u8(w, p.minor);
    writer_u8(w, p.revision);
    writer_text(w, p.text);
}

static DecodeStatus read(WireReader& r, PacketExtInfo& p) {
    uint8_t n = reader_u8(r);
    // With the count itself missing, DECODE_OK is only provisional: packet_read sees r.error and
    // turns it into DECODE_SHORT.
    if (r.error) return DECODE_OK;
    // Checked before the resize, so a count larger than the data is ignored as a whole rather than
    // filled in part. A count of 3 needs 6 more bytes; extra bytes after the entries are allowed.
    if (reader_left(r) < 2 * size_t(n)) return DECODE_IGNORED;
    p.extensions.resize(n);
    for (ExtensionEntry& e : p.extensions) {
        e.id = reader_u8(r);
        e.version = reader_u8(r);
    }
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketExtInfo& p, PacketSender) {
    // The count is one byte, so entries past the 255th are not sent. Casting the size directly
    // would make 256 entries announce 0.
    size_t n = std::min<size_t>(p.extensions.size(), 255);
    writer_u8(w, static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; i++) {
        writer_u8(w, p.extensions[i].id);
        writer_u8(w, p.extensions[i].version);
    }
}

static DecodeStatus read(WireReader& r, PacketPlayerProperties& p) {
    p.sub_id = reader_u8(r);
    // Other sub ids may have another layout, so reading stops here. The half-filled packet does
    // not reach the caller, since packet_read hands out a packet on DECODE_OK alone.
    if (p.sub_id != 0) return DECODE_IGNORED;
    p.player_id = reader_u8(r);
    p.health = reader_u8(r);
    p.blocks = reader_u8(r);
    p.grenades = reader_u8(r);
    p.ammo = reader_u8(r);
    p.reserve = reader_u8(r);
    p.score = reader_u32(r);
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketPlayerProperties& p, PacketSender) {
    writer_u8(w, p.sub_id);
    writer_u8(w, p.player_id);
    writer_u8(w, p.health);
    writer_u8(w, p.blocks);
    writer_u8(w, p.grenades);
    writer_u8(w, p.ammo);
    writer_u8(w, p.reserve);
    writer_u32(w, p.score);
}

// ---- The table --------------------------------------------------------------------------

#define CW_PACKET_INFO(T, NAME, ID, FROM, BOTH, SIZE) {ID, FROM, BOTH, #T, SIZE},
// Expands the list into one row per packet type, with the type's own spelling as its name. The
// values are positional, so the macro must follow the field order of PacketInfo.
static const PacketInfo packet_entries[] = {CW_PACKET_LIST(CW_PACKET_INFO)};
#undef CW_PACKET_INFO

std::span<const PacketInfo> packet_table() {
    return packet_entries;
}

// The id alone is not enough, since a row applies to its own sender unless it is marked for both.
// Returns null when no row fits, which the caller has to handle.
const PacketInfo* packet_info(PacketSender from, uint8_t id) {
    for (const PacketInfo& e : packet_entries) {
        if (e.id == id && (e.both || e.from == from)) return &e;
    }
    return nullptr;
}

// Logs short and invalid packets. Other statuses, DECODE_IGNORED among them, pass silently even
// when warnings are on.
void packet_warn(const PacketInfo& info, DecodeStatus status, size_t payload_size) {
    if (status == DECODE_SHORT) {
        log_warn("Dropped short %s: %zu payload bytes, layout needs %u", info.name, payload_size,
                 info.min_payload);
    } else if (status == DECODE_INVALID) {
        log_warn("Dropped %s: a value out of range", info.name);
    }
}

// Expects the payload without the id byte. Anything but DECODE_OK leaves out untouched, and bytes
// left over after the layout are not an error.
template <class T> DecodeStatus packet_read(std::span<const uint8_t> payload, T& out, bool warn) {
    using Traits = PacketTraits<T>;
    DecodeStatus s;
    if (payload.size() < Traits::min_payload) {
        // Properties shorter than their layout are ignored, as the extension says.
        s = Traits::id == PACKET_PLAYER_PROPERTIES ? DECODE_IGNORED : DECODE_SHORT;
    } else {
        WireReader r = reader_make(payload);
        // A fresh packet rather than out, so that no field of an earlier message shows through
        // where the reader leaves one unset.
        T p{};
        s = read(r, p);
        // Applied to DECODE_OK only, so a reader's DECODE_IGNORED is not reported as a short
        // packet.
        if (s == DECODE_OK && r.error) s = DECODE_SHORT;
        if (s == DECODE_OK) out = std::move(p);
    }
    if (warn && s != DECODE_OK) {
        static const PacketInfo info{Traits::id, Traits::from, Traits::both, Traits::name,
                                     Traits::min_payload};
        packet_warn(info, s, payload.size());
    }
    return s;
}

#define CW_PACKET_READ(T, NAME, ID, FROM, BOTH, SIZE)                                              \
    template DecodeStatus packet_read<T>(std::span<const uint8_t>, T&, bool);
// The body of packet_read is in this source file, so each listed type is instantiated here for
// other sources to link against.
CW_PACKET_LIST(CW_PACKET_READ)
#undef CW_PACKET_READ

DecodeStatus packet_decode(PacketSender from, std::span<const uint8_t> message, Packet& out,
                           bool warn) {
    // Without an id byte there is nothing to look up. The same status remains when no type of this
    // sender has the id.
    if (message.empty()) return DECODE_UNKNOWN;
    DecodeStatus status = DECODE_UNKNOWN;
    uint8_t id = message[0];
    // Called for the types the sender can send; those with another id return at once. Going
    // through the sender's types matters because an id can mean a different packet in each
    // direction.
    auto decode = [&]<class T>() {
        if (PacketTraits<T>::id != id) return;
        T p{};
        status = packet_read(message.subspan(1), p, warn);
        if (status == DECODE_OK) out = std::move(p);
    };
    if (from == PACKET_FROM_SERVER)
        packet_for_each<PACKET_FROM_SERVER>(decode);
    else
        packet_for_each<PACKET_FROM_CLIENT>(decode);
    return status;
}

// Writes the id byte that packet_decode strips, then the fields. The sender changes the bytes of
// existing-player and chat messages only.
std::vector<uint8_t> packet_encode(PacketSender from, const Packet& packet) {
    WireWriter w;
    writer_u8(w, packet_id(packet));
    std::visit([&](const auto& p) { write(w, p, from); }, packet);
    // A member of a local is not moved on return by itself; without std::move the buffer would be
    // copied.
    return std::move(w.bytes);
}

uint8_t packet_id(const Packet& packet) {
    // The visitor sees a const reference, so decay_t strips it down to the plain type that
    // PacketTraits is looked up with.
    return std::visit([](const auto& p) { return PacketTraits<std::decay_t<decltype(p)>>::id; },
                      packet);
}

PacketVersionSend client_version_send() {
    return PacketVersionSend{CLIENT_IDENTIFIER, 0, 1, 5, CLIENT_VERSION_TEXT};
}

PacketExtInfo client_ext_info() {
    // Each pair is an extension id and its version, in the order of ExtensionEntry. The list stays
    // far below the 255 entries one message can carry.
    return PacketExtInfo{{{EXT_PLAYER_PROPERTIES, 1},
                          {EXT_256_PLAYERS, 1},
                          {EXT_MESSAGE_TYPES, 1},
                          {EXT_KICK_REASON, 1}}};
}

// Sends the challenge back unchanged, as a copy, so init may be discarded afterwards.
PacketHandshakeReturn client_handshake_return(const PacketHandshakeInit& init) {
    return PacketHandshakeReturn{init.challenge};
}
