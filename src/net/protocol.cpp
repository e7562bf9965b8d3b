/*
 * Turns message records into wire bytes and back, and builds the documentation table from the same
 * layouts. The X-macro list is expanded several times here: into read and write overloads for
 * field-made records, the lookup table, the instantiations of packet_read and the document rows,
 * while four records have these written by hand. Decoding runs from packet_decode, which picks the
 * record by id and sender, through packet_read, which checks the minimum length, to the read
 * overload. Readers don't test each value: the reader's error flag stays set and packet_read looks
 * at it once at the end. Encoding writes the id byte, then calls the matching write overload. A
 * read and its write must keep the same field order.
 */
#include "net/protocol.h"

#include "core/log.h"
#include "net/reader.h"

#include <algorithm>

// Takes a plain integer rather than the enum because the number comes from the other end and may
// fall in a gap, such as 6 to 9, which gives "Unknown". The results are string literals, so
// callers don't free them.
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
    // One statement per read fixes the order x, y, z that write_vec3 uses.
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

// Blue comes first on the wire: bytes 1, 2, 3 become b = 1, g = 2, r = 3. write_bgr must mirror
// this.
static Rgb read_bgr(WireReader& r) {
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

// Copies what is left into a vector of its own, so the record doesn't depend on the message
// buffer. It consumes the rest, so a BYTES field has to be the last of its layout.
static std::vector<uint8_t> rest_bytes(WireReader& r) {
    auto s = reader_rest(r);
    return {s.begin(), s.end()};
}

// ---- Per message: read and write ---------------------------------------------------------
// Readers read the whole fixed layout; the caller turns a sticky error into DECODE_SHORT.

// The messages made of fields, from their layouts.
#define CW_FIELD_READ_U8(m, limit) p.m = reader_u8(r);
#define CW_FIELD_READ_I8(m, limit) p.m = reader_i8(r);
#define CW_FIELD_READ_U32(m, limit) p.m = reader_u32(r);
#define CW_FIELD_READ_I32(m, limit) p.m = reader_i32(r);
#define CW_FIELD_READ_F32(m, limit) p.m = reader_f32(r);
#define CW_FIELD_READ_VEC3(m, limit) p.m = read_vec3(r);
#define CW_FIELD_READ_BGR(m, limit) p.m = read_bgr(r);
// Fills the member array in index order, 12 bytes in all, matching the size counted for I32X3.
#define CW_FIELD_READ_I32X3(m, limit)                                                              \
    for (int32_t & v : p.m) v = reader_i32(r);
// The byte is read and dropped so that the next field starts at the right offset: in the fog
// message the colour begins at payload byte 1.
#define CW_FIELD_READ_PAD(m, limit) reader_u8(r);
#define CW_FIELD_READ_TEXT(m, limit) p.m = reader_text(r, limit);
#define CW_FIELD_READ_TEXT_NUL(m, limit) p.m = reader_text(r, limit);
#define CW_FIELD_READ_BYTES(m, limit) p.m = rest_bytes(r);
// Leaves the generated read at once, with the later fields unread. The status is not DECODE_OK, so
// packet_read doesn't hand the half-filled record to its caller.
#define CW_FIELD_READ_U8_ZERO(m, limit)                                                            \
    if ((p.m = reader_u8(r)) != 0) return DECODE_IGNORED;
// Pastes the kind onto the macro name, so a new kind needs a macro in each family: read, write,
// doc, and member and bytes in the header.
#define CW_FIELD_READ(kind, m, limit, what) CW_FIELD_READ_##kind(m, limit)

#define CW_FIELD_WRITE_U8(m) writer_u8(w, p.m);
#define CW_FIELD_WRITE_I8(m) writer_i8(w, p.m);
#define CW_FIELD_WRITE_U32(m) writer_u32(w, p.m);
#define CW_FIELD_WRITE_I32(m) writer_i32(w, p.m);
#define CW_FIELD_WRITE_F32(m) writer_f32(w, p.m);
#define CW_FIELD_WRITE_VEC3(m) write_vec3(w, p.m);
#define CW_FIELD_WRITE_BGR(m) write_bgr(w, p.m);
#define CW_FIELD_WRITE_I32X3(m)                                                                    \
    for (int32_t v : p.m) writer_i32(w, v);
#define CW_FIELD_WRITE_PAD(m) writer_u8(w, 0);
#define CW_FIELD_WRITE_TEXT(m) writer_text(w, p.m);
// The only field writer that depends on direction, which is why every write overload takes the
// sender.
#define CW_FIELD_WRITE_TEXT_NUL(m)                                                                 \
    writer_text(w, p.m);                                                                           \
    if (from == PACKET_FROM_CLIENT) writer_u8(w, 0);
#define CW_FIELD_WRITE_BYTES(m) writer_bytes(w, p.m);
#define CW_FIELD_WRITE_U8_ZERO(m) writer_u8(w, p.m);
// Drops the limit: it applies to reading, and writers are handed the whole text.
#define CW_FIELD_WRITE(kind, m, limit, what) CW_FIELD_WRITE_##kind(m)

// The parameter names r, p, w and from are part of the contract, since the field macros refer to
// them directly. An empty layout gives a read that returns DECODE_OK without touching the reader.
#define CW_PACKET_CODE_FIELDS(T, LAYOUT)                                                           \
    [[maybe_unused]] static DecodeStatus read(WireReader& r, T& p) {                               \
        LAYOUT(CW_FIELD_READ)                                                                      \
        return DECODE_OK;                                                                          \
    }                                                                                              \
    [[maybe_unused]] static void write(WireWriter& w, const T& p, PacketSender from) {             \
        LAYOUT(CW_FIELD_WRITE)                                                                     \
    }
// Expands to nothing, since these records have handwritten overloads below.
#define CW_PACKET_CODE_CUSTOM(T, SIZE)
#define CW_PACKET_CODE(T, NAME, ID, FROM, BOTH, KIND, LAYOUT) CW_PACKET_CODE_##KIND(T, LAYOUT)
CW_PACKET_LIST(CW_PACKET_CODE)
#undef CW_PACKET_CODE

// The messages written out.

static const char* layout_doc(const PacketWorldUpdate*) {
    return "entries of 24 bytes (entry k is slot k: f32 ×3 position, f32 ×3 orientation) when "
           "the length is a positive multiple of 24; else of 25 bytes (u8 id first) when a "
           "multiple of 25; else ignored. At most 256 entries are read.";
}
static DecodeStatus read(WireReader& r, PacketWorldUpdate& p) {
    size_t len = reader_left(r);
    size_t entry;
    // The order of the tests matters for lengths that divide by both: 600 bytes are taken as 25
    // entries of 24, not 24 entries of 25. A length of 50 gives two entries with ids, and 30 fits
    // neither form.
    if (len > 0 && len % 24 == 0) {
        entry = 24;
        p.with_ids = false;
    } else if (len > 0 && len % 25 == 0) {
        entry = 25;
        p.with_ids = true;
    } else {
        return DECODE_IGNORED;
    }
    size_t n = std::min(len / entry, PROTOCOL_WORLD_UPDATE_MAX);
    p.entries.resize(n);
    for (size_t k = 0; k < n; k++) {
        WorldUpdateEntry& e = p.entries[k];
        // The cast can't lose anything: n is at most 256, so k ends at 255.
        e.player_id = p.with_ids ? reader_u8(r) : static_cast<uint8_t>(k);
        e.position = read_vec3(r);
        e.orientation = read_vec3(r);
    }
    reader_rest(r); // entries past the last slot are not read
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketWorldUpdate& p, PacketSender) {
    // Room for the id byte and for the one repeated entry that may be added below.
    w.bytes.reserve(1 + 25 * (p.entries.size() + 1));
    for (const WorldUpdateEntry& e : p.entries) {
        if (p.with_ids) writer_u8(w, e.player_id);
        write_vec3(w, e.position);
        write_vec3(w, e.orientation);
    }
    // 25-byte entries whose total is a multiple of 24 would be read as 24-byte entries: a
    // repeated last entry changes nothing for the reader.
    if (p.with_ids && !p.entries.empty() && p.entries.size() % 24 == 0) {
        // With 24 entries the payload is 600 bytes, which read would split by 24. The extra entry
        // makes it 625, which leaves a remainder of 1 by 24 and divides by 25.
        const WorldUpdateEntry& e = p.entries.back();
        writer_u8(w, e.player_id);
        write_vec3(w, e.position);
        write_vec3(w, e.orientation);
    }
}

// The pointer only selects the overload and is never followed: the table passes a null one. The
// text isn't derived from the code, so it has to be changed by hand along with read and write.
static const char* layout_doc(const PacketStateData*) {
    return "u8 local id; bgr fog, bgr team 1, bgr team 2; 10-byte names ×2; u8 mode at 30; "
           "mode 0 at 31: u8 score ×2, u8 limit, u8 intel flags, 12 bytes per intel (carrier "
           "id in the first byte when its flag bit is set, else f32 ×3), f32 ×3 base ×2 (83 "
           "bytes in all); mode 1 at 31: u8 count, 16 records of f32 ×3 and u8 team (240 bytes)";
}
static DecodeStatus read(WireReader& r, PacketStateData& p) {
    p.player_id = reader_u8(r);
    p.fog = read_bgr(r);
    p.team_colors[0] = read_bgr(r);
    p.team_colors[1] = read_bgr(r);
    // Names take 10 bytes each whatever their length, which puts the mode at 1 + 9 + 20 = 30.
    p.team_names[0] = reader_fixed_text(r, PROTOCOL_TEAM_NAME_SIZE);
    p.team_names[1] = reader_fixed_text(r, PROTOCOL_TEAM_NAME_SIZE);
    p.mode = reader_u8(r);
    // The minimum of 31 bytes ends with the mode, so the state after it may still be cut off. The
    // reader's error flag then makes packet_read answer DECODE_SHORT.
    if (p.mode == MODE_CTF) {
        CtfState& c = p.ctf;
        c.scores[0] = reader_u8(r);
        c.scores[1] = reader_u8(r);
        c.capture_limit = reader_u8(r);
        c.intel_flags = reader_u8(r);
        for (int t = 0; t < 2; t++) {
            IntelState& in = c.intel[t];
            // Flags of 2 mean that intel 0 lies at a position and intel 1 is carried.
            if (c.intel_flags & (1 << t)) {
                in.carrier = reader_u8(r);
                // Skips the filler after the carrier id: 1 + 11 bytes equal the 12 of a position,
                // so the bases keep their offset.
                reader_bytes(r, 11);
            } else {
                in.position = read_vec3(r);
            }
        }
        c.bases[0] = read_vec3(r);
        c.bases[1] = read_vec3(r);
    } else if (p.mode == MODE_TC) {
        p.tc.count = reader_u8(r);
        // All 16 records are on the wire whatever the count says: 16 × 13 bytes after the count
        // byte.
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
                // Zero filler that read skips, keeping both intel forms at 12 bytes.
                w.bytes.insert(w.bytes.end(), 11, 0);
            } else {
                write_vec3(w, c.intel[t].position);
            }
        }
        write_vec3(w, c.bases[0]);
        write_vec3(w, c.bases[1]);
    } else if (p.mode == MODE_TC) {
        writer_u8(w, p.tc.count);
        for (const Territory& t : p.tc.territories) {
            write_vec3(w, t.position);
            writer_u8(w, t.team);
        }
    }
}

static const char* layout_doc(const PacketMapStart*) {
    return "u32 compressed size; long form (8 payload bytes or more) also u32 CRC-32 of the "
           "map file and the name (at most 63 bytes read)";
}
static DecodeStatus read(WireReader& r, PacketMapStart& p) {
    p.size = reader_u32(r);
    // 1 to 3 bytes after the size cannot hold a CRC: the short form, the rest ignored.
    p.has_crc = reader_left(r) >= 4;
    // A payload of 8 bytes leaves 4 after the size, enough for a CRC with no name bytes. With 7,
    // crc and name keep their defaults.
    if (p.has_crc) {
        p.crc = reader_u32(r);
        p.name = reader_text(r, PROTOCOL_MAP_NAME_MAX);
    }
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketMapStart& p, PacketSender) {
    writer_u32(w, p.size);
    // The flag decides the form, not the value, so a CRC of 0 is still sent.
    if (p.has_crc) {
        writer_u32(w, p.crc);
        writer_text(w, p.name);
    }
}

static const char* layout_doc(const PacketExtInfo*) {
    return "u8 count, count × (u8 id, u8 version)";
}
static DecodeStatus read(WireReader& r, PacketExtInfo& p) {
    uint8_t n = reader_u8(r);
    // Without a count there is nothing to compare; packet_read turns the set error into
    // DECODE_SHORT.
    if (r.error) return DECODE_OK;
    // Checked before resizing, so the list is never partly filled: a count of 3 with 5 bytes left
    // is ignored. Bytes beyond the counted pairs are left unread.
    if (reader_left(r) < 2 * size_t(n)) return DECODE_IGNORED;
    p.extensions.resize(n);
    for (ExtensionEntry& e : p.extensions) {
        e.id = reader_u8(r);
        e.version = reader_u8(r);
    }
    return DECODE_OK;
}
static void write(WireWriter& w, const PacketExtInfo& p, PacketSender) {
    // The count is a single byte, so 256 entries would be announced as 0. Count and loop share n
    // to stay in step.
    size_t n = std::min<size_t>(p.extensions.size(), 255);
    writer_u8(w, static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; i++) {
        writer_u8(w, p.extensions[i].id);
        writer_u8(w, p.extensions[i].version);
    }
}

// ---- The table --------------------------------------------------------------------------

#define CW_PACKET_INFO(T, NAME, ID, FROM, BOTH, KIND, LAYOUT)                                      \
    {ID, FROM, BOTH, #T, PacketTraits<T>::min_payload},
static const PacketInfo packet_entries[] = {CW_PACKET_LIST(CW_PACKET_INFO)};
#undef CW_PACKET_INFO

// The span views a static array, so it stays valid while the program runs.
std::span<const PacketInfo> packet_table() {
    return packet_entries;
}

// The sender matters for ids listed twice: 5 gives PacketSetHP from the server and PacketHit from
// the client. Entries marked both match either sender, though they store the server.
const PacketInfo* packet_info(PacketSender from, uint8_t id) {
    for (const PacketInfo& e : packet_entries) {
        if (e.id == id && (e.both || e.from == from)) return &e;
    }
    return nullptr;
}

// Ignored and unknown statuses log nothing here.
void packet_warn(const PacketInfo& info, DecodeStatus status, size_t payload_size) {
    if (status == DECODE_SHORT) {
        log_warn("Dropped short %s: %zu payload bytes, layout needs %u", info.name, payload_size,
                 info.min_payload);
    } else if (status == DECODE_INVALID) {
        log_warn("Dropped %s: a value out of range", info.name);
    }
}

// Decodes into a local record and moves it to out only on success, so a refused message leaves the
// caller's record as it was.
template <class T> DecodeStatus packet_read(std::span<const uint8_t> payload, T& out, bool warn) {
    using Traits = PacketTraits<T>;
    DecodeStatus s;
    if (payload.size() < Traits::min_payload) {
        // Properties shorter than their layout are ignored, as the extension says.
        s = Traits::id == PACKET_PLAYER_PROPERTIES ? DECODE_IGNORED : DECODE_SHORT;
    } else {
        WireReader r = reader_make(payload);
        T p{};
        s = read(r, p);
        // An early DECODE_IGNORED is kept even if the reader also ran out of bytes.
        if (s == DECODE_OK && r.error) s = DECODE_SHORT;
        if (s == DECODE_OK) out = std::move(p);
    }
    if (warn && s != DECODE_OK) {
        // Built once per record type from its traits, without a search of the table.
        static const PacketInfo info{Traits::id, Traits::from, Traits::both, Traits::name,
                                     Traits::min_payload};
        packet_warn(info, s, payload.size());
    }
    return s;
}

// The template's body is in this source file, so each record needs an explicit instantiation for
// callers elsewhere to link.
#define CW_PACKET_READ(T, NAME, ID, FROM, BOTH, KIND, LAYOUT)                                      \
    template DecodeStatus packet_read<T>(std::span<const uint8_t>, T&, bool);
CW_PACKET_LIST(CW_PACKET_READ)
#undef CW_PACKET_READ

DecodeStatus packet_decode(PacketSender from, std::span<const uint8_t> message, Packet& out,
                           bool warn) {
    if (message.empty()) return DECODE_UNKNOWN;
    DecodeStatus status = DECODE_UNKNOWN;
    uint8_t id = message[0];
    // Called for each record the sender may send. An id occurs at most once per sender, so at most
    // one call gets past the test, and status stays DECODE_UNKNOWN if none does.
    auto decode = [&]<class T>() {
        if (PacketTraits<T>::id != id) return;
        T p{};
        status = packet_read(message.subspan(1), p, warn);
        if (status == DECODE_OK) out = std::move(p);
    };
    // The sender is a template argument of packet_for_each, so the runtime value has to be
    // branched on here.
    if (from == PACKET_FROM_SERVER)
        packet_for_each<PACKET_FROM_SERVER>(decode);
    else
        packet_for_each<PACKET_FROM_CLIENT>(decode);
    return status;
}

std::vector<uint8_t> packet_encode(PacketSender from, const Packet& packet) {
    WireWriter w;
    writer_u8(w, packet_id(packet));
    std::visit([&](const auto& p) { write(w, p, from); }, packet);
    // The move is needed because bytes is a member of a local, which a plain return would copy.
    return std::move(w.bytes);
}

uint8_t packet_id(const Packet& packet) {
    return std::visit([](const auto& p) { return PacketTraits<std::decay_t<decltype(p)>>::id; },
                      packet);
}

// ---- The table of docs/protocol.md --------------------------------------------------------

namespace {

// One field as the table says it: its kind, what it holds, and how a text is read.
std::string field_doc(const char* kind, bool nul, const char* what, size_t limit) {
    std::string out = kind;
    out += what;
    std::string notes;
    if (nul) notes = "client: with NUL";
    // Neither 0, used by kinds without a limit, nor PROTOCOL_TEXT_ALL is a bound worth printing.
    // The player name gives "name (client: with NUL; at most 16 bytes read)".
    if (limit > 0 && limit != PROTOCOL_TEXT_ALL)
        notes += (notes.empty() ? "" : "; ") + std::string("at most ") + std::to_string(limit) +
                 " bytes read";
    if (!notes.empty()) out += " (" + notes + ")";
    return out;
}

// Each of these expands to two arguments, the kind's text and the NUL flag, which fill the first
// two parameters of field_doc.
#define CW_FIELD_DOC_U8 "u8 ", false
#define CW_FIELD_DOC_I8 "i8 ", false
#define CW_FIELD_DOC_U32 "u32 ", false
#define CW_FIELD_DOC_I32 "i32 ", false
#define CW_FIELD_DOC_F32 "f32 ", false
#define CW_FIELD_DOC_VEC3 "f32 ×3 ", false
#define CW_FIELD_DOC_BGR "bgr ", false
#define CW_FIELD_DOC_I32X3 "i32 ×3 ", false
#define CW_FIELD_DOC_PAD "u8 ", false
#define CW_FIELD_DOC_TEXT "", false
#define CW_FIELD_DOC_TEXT_NUL "", true
#define CW_FIELD_DOC_BYTES "", false
#define CW_FIELD_DOC_U8_ZERO "u8 ", false
#define CW_FIELD_DOC(kind, m, limit, what)                                                         \
    parts.push_back(field_doc(CW_FIELD_DOC_##kind, what, limit));

// The dash fills the layout cell of messages without fields, such as PacketVersionGet.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out.empty() ? "—" : out;
}

// A lambda called on the spot turns the layout's push_back statements into one expression, usable
// inside the row's concatenation.
#define CW_PACKET_DOC_FIELDS(T, LAYOUT)                                                            \
    [] {                                                                                           \
        std::vector<std::string> parts;                                                            \
        LAYOUT(CW_FIELD_DOC)                                                                       \
        return join(parts);                                                                        \
    }()
#define CW_PACKET_DOC_CUSTOM(T, SIZE) std::string(layout_doc(static_cast<const T*>(nullptr)))
// BOTH is tested first because shared messages carry a sender too. A finished row reads "| 20 |
// PacketPlayerLeft | server | u8 id |".
#define CW_PACKET_DOC(T, NAME, ID, FROM, BOTH, KIND, LAYOUT)                                       \
    out += "| " + std::to_string(ID) + " | " #T " | " +                                            \
           std::string(BOTH                         ? "both"                                       \
                       : FROM == PACKET_FROM_SERVER ? "server"                                     \
                                                    : "client") +                                  \
           " | " + CW_PACKET_DOC_##KIND(T, LAYOUT) + " |\n";

} // namespace

std::string packet_doc_table() {
    std::string out = "| Id | Name | From | Payload layout |\n|---|---|---|---|\n";
    CW_PACKET_LIST(CW_PACKET_DOC)
    return out;
}

PacketVersionSend client_version_send() {
    // Filled by position, so the values follow the field order of CW_LAYOUT_VERSION_SEND: client,
    // major 0, minor 1, revision 5, text. Reordering that layout would shift them.
    return PacketVersionSend{CLIENT_IDENTIFIER, 0, 1, 5, CLIENT_VERSION_TEXT};
}

// Four pairs encode to a payload of 1 + 4 × 2 = 9 bytes.
PacketExtInfo client_ext_info() {
    return PacketExtInfo{{{EXT_PLAYER_PROPERTIES, 1},
                          {EXT_256_PLAYERS, 1},
                          {EXT_MESSAGE_TYPES, 1},
                          {EXT_KICK_REASON, 1}}};
}

// Copies the bytes, so init can go away afterwards. An empty challenge gives an answer of just the
// id byte.
PacketHandshakeReturn client_handshake_return(const PacketHandshakeInit& init) {
    return PacketHandshakeReturn{init.challenge};
}
