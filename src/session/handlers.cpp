/*
 * Turns server messages into changes of the players, the match and the map, and into sounds, text
 * and particles through session_seams. session_handlers_install fills the dispatch table; an entry
 * decodes the bytes and, only on success, calls the `on` overload for that message type. Map start
 * and chunks go to the map transfer, state data names the local slot and ends the transfer, and
 * the local player's own PacketCreatePlayer completes the join. Places and directions are
 * converted from wire to client form before they are stored or used for sounds and effects.
 */
#include "session/handlers.h"

#include "core/clock.h"
#include "core/events.h"
#include "core/log.h"
#include "core/text.h"
#include "game/camera.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "game/weapons.h"
#include "net/protocol.h"
#include "rules/block_line.h"
#include "rules/coords.h"
#include "session/connection.h"
#include "session/map_transfer.h"
#include "session/seams.h"
#include "world/collapse.h"
#include "world/map.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <variant>

namespace {

// Packed with red in the low byte, so 255 is pure red and 0xFFFF is red plus green.
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t RED = 255;
constexpr uint32_t YELLOW = 0xFFFF;
// Matches the 255 characters and a NUL that a feed line holds.
constexpr size_t CHAT_LINE_MAX = 255;

double now() {
    return clock_now();
}

// The local player's team, a spectator's while there is no local slot.
int local_team(const GameState& g) {
    const Player* me = local_slot(g);
    return me ? me->team : int(TEAM_SPECTATOR);
}

// A formatted line of at most 255 characters.
std::string line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* fmt, ...) {
    char text[CHAT_LINE_MAX + 1];
    va_list args;
    va_start(args, fmt);
    // A longer text is cut at 255 characters and still ends in a NUL; it is never refused.
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Only the log gets the text through text_printable; the chat list gets it as it came.
void chat_line(uint32_t color, const std::string& text) {
    log_info("%s", text_printable(text).c_str());
    session_seams.chat_add(color, text.c_str());
}

void center(const std::string& text, uint32_t color) {
    log_info("%s", text_printable(text).c_str());
    session_seams.center_message(text.c_str(), color, 5.0f);
}

void set_name(Player& p, const std::string& name) {
    text_copy(p.name, sizeof p.name, name);
}

// Same packing as game_team_color: red 255, green 128, blue 0 give 0x0080FF.
uint32_t player_color(const Player& p) {
    return p.color[0] | uint32_t(p.color[1]) << 8 | uint32_t(p.color[2]) << 16;
}

// Scores from outside can sit at the top of the range; adding to them must not wrap.
int32_t kills_add(int32_t kills, int32_t more) {
    // The test subtracts from the maximum instead of adding first, so it cannot overflow itself.
    // It needs more to be zero or above; callers pass 1 and 10. With kills at 2147483640 and 10
    // more, the result stays at 2147483647.
    return kills > INT32_MAX - more ? INT32_MAX : kills + more;
}
// A wire count above INT32_MAX would turn negative in the cast, so it is capped first.
int32_t kills_from_wire(uint32_t kills) {
    return static_cast<int32_t>(std::min<uint32_t>(kills, INT32_MAX));
}

// Reads p.weapon, so the weapon must be set before this is called.
void fill_ammo(Player& p) {
    p.ammo = weapon_magazine(p.weapon);
    p.ammo_reserve = static_cast<uint32_t>(weapon_reserve(p.weapon));
}

// Removing a block also asks whether what stood on it still holds. A cell that was empty
// already removed nothing: what is round it stays as it was, as on the server (a loose
// block of the map beside a dig's empty top cell does not fall).
void remove_block(int x, int y, int z) {
    glm::ivec3 c = wire_cell_to_client(x, y, z);
    if (!map_is_solid(c.x, c.y, c.z)) return;
    map_set(c.x, c.y, c.z, MAP_REMOVE);
    // Runs after the removal, because the support check has to see the cell already gone.
    map_update_physics(c.x, c.y, c.z);
}

// The colour is passed in because the block is usually removed before this runs and can no longer
// be asked for it.
void debris(int x, int y, int z, uint32_t color) {
    glm::vec3 c = wire_cell_centre(x, y, z);
    session_seams.particles(c.x, c.y, c.z, color, 2.5f, 0.25f);
}

// ---- State and position --------------------------------------------------------------

// The server's place for the local player (it refused the one we sent): we are there at
// once, eye and all, so the next frame already looks from it.
void on(GameState& g, const PacketPositionData& m) {
    if (!finite3(m.position)) return;
    Player* me = local_slot(g);
    if (!me) return;
    me->pos = me->eye = wire_position_to_client(m.position);
}

void on(GameState& g, const PacketOrientationData& m) {
    // The message carries no player id: it is always about the local slot, and is dropped while
    // there is none.
    Player* me = local_slot(g);
    if (!finite3(m.orientation) || !me) return;
    me->orientation = wire_direction_to_client(m.orientation);
}

void on(GameState& g, const PacketWorldUpdate& m) {
    size_t count = m.entries.size();
    // In the 24-byte form the entry index is the slot: nothing past the last slot.
    if (!m.with_ids) count = std::min(count, size_t{PLAYERS_MAX});
    for (size_t k = 0; k < count; k++) {
        const WorldUpdateEntry& e = m.entries[k];
        int id = m.with_ids ? e.player_id : static_cast<int>(k);
        Player& p = g.players[id];
        // The local player is not moved from here; a spawn or PacketPositionData places it. Dead
        // or absent slots keep what they had until a message brings them back.
        if (!p.connected || !p.alive || is_local_slot(g, id)) continue;
        player_remote_update(p, wire_position_to_client(e.position),
                             wire_direction_to_client(e.orientation));
    }
}

void on(GameState& g, const PacketInputData& m) {
    Player& p = g.players[m.player_id];
    // The keys of the local slot are left as the client set them, but the jump flag below is taken
    // from the message for every slot.
    if (!is_local_slot(g, m.player_id)) p.input_keys = m.keys;
    p.jump = (m.keys & PLAYER_KEY_JUMP) ? 1 : 0;
}

void on(GameState& g, const PacketWeaponInput& m) {
    if (is_local_slot(g, m.player_id)) return;
    Player& p = g.players[m.player_id];
    // Only the two low bits are kept. A value of 5 stores 1 and stamps the primary time; a message
    // with a bit still set stamps its time again.
    p.buttons = m.buttons & 3;
    if (m.buttons & 1) p.primary_time = now();
    if (m.buttons & 2) p.secondary_time = now();
}

void on(GameState& g, const PacketSetTool& m) {
    // An unknown tool leaves the old one in the hand, whereas PacketExistingPlayer, which must set
    // something, falls back to the gun.
    if (m.tool > 3) return;
    g.players[m.player_id].tool = m.tool;
}

// Build actions and block lines carry no colour of their own: they read this one when they arrive,
// so the order of messages decides what colour a block gets.
void on(GameState& g, const PacketSetColor& m) {
    Player& p = g.players[m.player_id];
    p.color[0] = m.color.r;
    p.color[1] = m.color.g;
    p.color[2] = m.color.b;
}

void on(GameState& g, const PacketChangeWeapon& m) {
    // For the local slot the message is only logged and changes nothing.
    if (is_local_slot(g, m.player_id)) {
        log_warn("Unexpected ChangeWeaponPacket");
        return;
    }
    g.players[m.player_id].weapon = m.weapon;
}

void on(GameState& g, const PacketShortPlayerData&) {
    log_warn("Unexpected ShortPlayerDataPacket");
}

// ---- The local player's health and supplies -----------------------------------------

void on(GameState& g, const PacketSetHP& m) {
    g.local.health = m.health;
    // A source with a non-finite x or y is ignored and the previous one stays; the health is taken
    // either way.
    if (std::isfinite(m.source.x) && std::isfinite(m.source.y)) {
        g.match.damage_source[0] = m.source.x;
        g.match.damage_source[1] = m.source.y;
    }
    // Only kind 1 counts as being hit, with a time stamp and a sound. Other kinds change the
    // health silently.
    if (m.kind == 1) {
        g.match.damage_time = now();
        session_seams.sound_local("wav/hitplayer.wav");
    }
}

void on(GameState& g, const PacketRestock& m) {
    g.local.health = 100;
    g.local.blocks = 50;
    g.local.grenades = 3;
    // Only the reserve is refilled; the rounds in the magazine stay as they are. The reserve
    // depends on the weapon, so it needs the local slot.
    if (const Player* me = local_slot(g)) g.local.ammo_reserve = weapon_reserve(me->weapon);
    session_seams.reload_cancel();
    session_seams.sound_local("wav/switch.wav");
}

void on(GameState& g, const PacketWeaponReload& m) {
    // The message's counts are used for the local player only. For others the sound is played at
    // their place and the ammunition is set to full from the weapon's table values.
    if (is_local_slot(g, m.player_id)) {
        g.local.ammo = m.ammo;
        g.local.ammo_reserve = m.reserve;
        return;
    }
    Player& p = g.players[m.player_id];
    if (const char* file = weapon_reload_sound(p.weapon))
        session_seams.sound_at(file, p.pos.x, p.pos.y, p.pos.z, m.player_id);
    fill_ammo(p);
}

// ---- Players joining and leaving ------------------------------------------------------

void joined_line(const Player& p, int team) {
    chat_line(RED, line("%s joined the %s team", p.name, game_team_name(team)));
}

void on(GameState& g, const PacketCreatePlayer& m) {
    Player& p = g.players[m.player_id];
    // Taken before player_spawn changes the slot, so a respawn of a player already here prints no
    // join line.
    bool was_connected = p.connected;
    player_spawn(p, m.team, m.weapon, wire_position_to_client(m.position), m.name.c_str());
    if (!was_connected) joined_line(p, m.team);

    if (is_local_slot(g, m.player_id)) {
        log_info("Spawned on team %s at (%.2f, %.2f, %.2f)",
                 text_printable(game_team_name(m.team)).c_str(), p.pos.x, p.pos.y, p.pos.z);
        camera_local_spawn(m.team, p.pos);
        // map_transfer_start cleared this flag, and the first own spawn after the map sets it
        // again. Spawns of other players leave it alone.
        connection.session.joined = true;
        local_player_spawn(g.local, m.weapon);
        player_item_raise(p, clock_now());
        session_seams.reload_cancel();
    }
}

// Fills a slot for someone who was already in the game. The message brings no place, so the
// position is left alone; movement and input are zeroed so nothing of the slot's last user carries
// on.
void on(GameState& g, const PacketExistingPlayer& m) {
    Player& p = g.players[m.player_id];
    set_name(p, m.name);
    // Must come before connected is set below, or the line would never be printed.
    if (!p.connected) joined_line(p, m.team);
    p.velocity = glm::vec3(0);
    p.jump = p.airborne = p.wade = 0;
    p.input_keys = 0;
    p.buttons = 0;
    // World updates skip a slot unless both alive and connected are set, so from here on they can
    // move this player.
    p.alive = 1;
    p.connected = 1;
    p.team = m.team;
    p.weapon = m.weapon;
    // Only the four tools exist; the rest of the program indexes by tool.
    p.tool = m.tool <= 3 ? m.tool : uint8_t(TOOL_GUN);
    p.kills = kills_from_wire(m.kills);
    p.color[0] = m.color.r;
    p.color[1] = m.color.g;
    p.color[2] = m.color.b;
    // Comes after the weapon is set, since the amounts are looked up by it.
    fill_ammo(p);
}

// The name is not cleared, so the line at the end can still print it. The slot's other fields stay
// until its next user overwrites them.
void on(GameState& g, const PacketPlayerLeft& m) {
    Player& p = g.players[m.player_id];
    p.alive = 0;
    p.connected = 0;
    p.kills = 0;
    chat_line(RED, line("%s disconnected", p.name));
}

// ---- Blocks ---------------------------------------------------------------------------

void on(GameState& g, const PacketBlockAction& m) {
    const Player& actor = g.players[m.player_id];
    int x = m.x, y = m.y, z = m.z;
    log_debug("Block action %d at %d %d %d by #%d", m.action, x, y, z, m.player_id);
    // Outside the map a cell wraps or reads as solid: no sound, no debris, no edit.
    if (!wire_cell_inside(x, y, z)) return;
    switch (m.action) {
    case BLOCK_ACTION_BUILD: {
        collapse_settle(); // what fell on the server before this block falls here too
        glm::ivec3 c = wire_cell_to_client(x, y, z);
        // Asked before map_set fills the cell. Building on a solid cell only recolours it and
        // makes no sound.
        bool was_solid = map_is_solid(c.x, c.y, c.z);
        map_set(c.x, c.y, c.z, player_color(actor));
        if (!was_solid) {
            glm::vec3 at = wire_cell_centre(x, y, z);
            session_seams.sound_at("wav/build.wav", at.x, at.y, at.z, -1);
        }
        break;
    }
    case BLOCK_ACTION_DESTROY: {
        // Wire z grows downwards, so this keeps the bottom of the map from being destroyed.
        if (z > 62) return;
        glm::ivec3 c = wire_cell_to_client(x, y, z);
        uint32_t color;
        // Debris only where a block was: an empty cell has no colour to throw.
        if (!map_probe(c.x, c.y, c.z, &color)) return;
        // The colour was read above because after this call the cell has none. Debris follows the
        // removal and uses the saved value.
        remove_block(x, y, z);
        debris(x, y, z, color);
        break;
    }
    case BLOCK_ACTION_SPADE: {
        glm::ivec3 c = wire_cell_to_client(x, y, z);
        uint32_t color;
        // Remembered before the loop, which removes this very cell. The colour is used below only
        // when this is true.
        bool middle = map_probe(c.x, c.y, c.z, &color);
        // Takes a column of three cells, the deepest first: z = 30 gives 31, 30, 29. The height
        // test leaves out the bottom layers and, for a z at the top of the map, the cell above it.
        for (int64_t cz = int64_t(z) + 1; cz >= int64_t(z) - 1; cz--) {
            int64_t height = wire_depth_to_height(cz);
            if (height > 1 && height < 64) remove_block(x, y, static_cast<int>(cz));
        }
        int64_t height = wire_depth_to_height(z);
        // Debris flies only from the middle cell, and only if a block stood there and the height
        // test let it be removed.
        if (middle && height > 1 && height < 64) debris(x, y, z, color);
        break;
    }
    case BLOCK_ACTION_GRENADE:
        // A cube of up to 27 cells round the centre. It may hang over the map's edge, so each cell
        // is checked: at x = 0 the cells at x = -1 are skipped, leaving at most 18. Empty cells do
        // nothing in remove_block, and no debris is thrown.
        for (int64_t cx = int64_t(x) - 1; cx <= int64_t(x) + 1; cx++)
            for (int64_t cy = int64_t(y) - 1; cy <= int64_t(y) + 1; cy++)
                for (int64_t cz = int64_t(z) - 1; cz <= int64_t(z) + 1; cz++)
                    if (wire_cell_inside(cx, cy, cz) && wire_depth_to_height(cz) > 1)
                        remove_block(static_cast<int>(cx), static_cast<int>(cy),
                                     static_cast<int>(cz));
        break;
    default:
        break;
    }
}

void on(GameState& g, const PacketBlockLine& m) {
    // One colour for the whole line: the builder's at the moment the message arrives.
    uint32_t color = player_color(g.players[m.player_id]);
    const int32_t* s = m.start;
    const int32_t* e = m.end;
    // One end outside the map drops the whole line, not just the cells outside.
    if (!wire_cell_inside(s[0], s[1], s[2]) || !wire_cell_inside(e[0], e[1], e[2])) return;
    // Pending falls are settled first, as for a single build, so cells that should be empty by now
    // are empty when the line tests them.
    collapse_settle();
    // Only into empty cells, as the server builds them: a block there keeps its colour.
    BlockLineCells cells;
    int count = block_line_walk(s, e, cells);
    for (int i = 0; i < count; i++) {
        const BlockCell& cell = cells[i];
        if (!wire_cell_inside(cell.x, cell.y, cell.z)) continue;
        glm::ivec3 c = wire_cell_to_client(cell.x, cell.y, cell.z);
        if (!map_is_solid(c.x, c.y, c.z)) map_set(c.x, c.y, c.z, color);
    }
    // A single sound for the line, halfway between the centres of its two ends, whatever number of
    // cells was filled.
    glm::vec3 a = wire_cell_centre(s[0], s[1], s[2]), b = wire_cell_centre(e[0], e[1], e[2]);
    glm::vec3 mid = (a + b) * 0.5f;
    session_seams.sound_at("wav/build.wav", mid.x, mid.y, mid.z, -1);
}

// ---- Kills ----------------------------------------------------------------------------

void on(GameState& g, const PacketKillAction& m) {
    // Kinds run from 0 to 6; the default branch below takes the last one.
    if (m.kind > 6) return;
    Player& victim = g.players[m.victim];
    Player& killer = g.players[m.killer];
    if (is_local_slot(g, m.victim)) {
        // The killer's name and weapon are copied, so the death text stays right if the killer
        // changes weapon or leaves and the slot gets a new user.
        CombatMarks& d = g.match.marks;
        d.death_time = now();
        d.killer = m.killer;
        d.kind = m.kind;
        d.weapon = killer.weapon;
        snprintf(d.killer_name, sizeof d.killer_name, "%s", killer.name);
        g.local.death_time = now();
        g.local.respawn_time = m.respawn_time;
        session_seams.sound_local("wav/death.wav");
        camera_local_killed(killer.pos, m.killer == m.victim);
        g.match.killer_pos[0] = killer.pos.x;
        g.match.killer_pos[1] = killer.pos.z;
    }
    // Not alive means world updates skip the victim until a spawn. Clearing keys and buttons keeps
    // a dead player from appearing to walk or shoot.
    victim.alive = 0;
    victim.input_keys = 0;
    victim.buttons = 0;
    // Killing oneself scores nothing.
    if (m.killer != m.victim) killer.kills = kills_add(killer.kills, 1);
    // The comparison relies on the order of the kinds: those up to KILL_GRENADE are real kills,
    // while falls and changes of team or weapon leave no kill mark.
    if (is_local_slot(g, m.killer) && m.killer != m.victim && m.kind <= KILL_GRENADE)
        g.match.marks.kill_time = now();

    std::string text;
    switch (m.kind) {
    case KILL_WEAPON:
        text = line("%s killed %s (%s)", killer.name, victim.name, weapon_name(killer.weapon));
        break;
    case KILL_HEADSHOT:
        text = line("%s killed %s (Headshot)", killer.name, victim.name);
        break;
    case KILL_MELEE:
        text = line("%s killed %s (Spade)", killer.name, victim.name);
        break;
    case KILL_GRENADE:
        text = line("%s killed %s (Grenade)", killer.name, victim.name);
        break;
    case KILL_FALL:
        text = line("%s fell too far", victim.name);
        break;
    case KILL_TEAM_CHANGE:
        text = line("%s changed teams", victim.name);
        break;
    default:
        text = line("%s changed weapons", victim.name);
        break;
    }
    // The kill feed shows what the local player took part in, and the others' kills in
    // the killer's team colour.
    Event death{.kind = EVENT_PLAYER_KILLED,
                .player = m.victim,
                .other = m.killer,
                .detail = m.kind,
                .local = is_local_slot(g, m.victim)};
    if (is_local_slot(g, m.killer) || is_local_slot(g, m.victim)) {
        // The event borrows the buffer of the local string, which is gone once this handler
        // returns. A listener that keeps the text has to copy it.
        death.text = text.c_str();
        death.colour = RED;
    } else if (killer.team == 0 || killer.team == 1) {
        death.text = text.c_str();
        death.colour = game_team_color(killer.team);
    }
    if (death.text[0]) log_info("%s", text_printable(text).c_str());
    // Sent for each accepted kill, even when no text was set because the killer is on neither team
    // and the local player is not involved.
    event_emit(death);
}

// ---- Chat -----------------------------------------------------------------------------

void on(GameState& g, const PacketChatMessage& m) {
    switch (m.kind) {
    case CHAT_KIND_SYSTEM:
        // Player id 255 on a system message marks the kick reason. It is stored in the session and
        // not printed as chat.
        if (m.player_id == 255) {
            // The kick reason, shown when the disconnect follows.
            text_copy(connection.session.disconnect_text, sizeof connection.session.disconnect_text,
                      m.text);
            return;
        }
        chat_line(RED, line("%s", m.text.c_str()));
        return;
    case CHAT_KIND_BIG:
        center(m.text, RED);
        return;
    case CHAT_KIND_INFO:
        center(m.text, WHITE);
        return;
    case CHAT_KIND_WARNING:
        center(m.text, YELLOW);
        session_seams.sound_local("wav/beep1.wav");
        return;
    case CHAT_KIND_ERROR:
        center(m.text, RED);
        session_seams.sound_local("wav/beep2.wav");
        return;
    case CHAT_KIND_ALL:
    case CHAT_KIND_TEAM:
        break;
    default:
        chat_line(WHITE, line("%s", m.text.c_str()));
        return;
    }
    // Only the two player chat kinds get this far; the others have returned above.
    const Player& sender = g.players[m.player_id];
    bool known =
        sender.connected && (team_is_playing(sender.team) || sender.team == TEAM_SPECTATOR);
    // Stays a bare colon when the sender's slot is empty or its team is not a known one.
    std::string prefix = ": ";
    if (known) {
        // Holds 63 characters, so a long name with its team is cut here before the colon is added.
        // Ann on team Blue saying hi becomes "Ann (Blue): hi".
        char part[64];
        snprintf(part, sizeof part, "%s (%s)", sender.name, game_team_name(sender.team));
        prefix = line("%s: ", part);
    }
    uint32_t color = WHITE;
    // Team chat takes the colour of the sender's team. If the sender is not connected here, the
    // local player's team stands in, since team chat is meant for it.
    if (m.kind == CHAT_KIND_TEAM)
        color = game_team_color(sender.connected ? sender.team : local_team(g));
    chat_line(color, line("%s%s", prefix.c_str(), m.text.c_str()));
}

// ---- Game state and the two modes ---------------------------------------------------

// A non-finite place is refused: the old one stays.
void copy_vec(float out[3], WireVec3 v) {
    if (!finite3(v)) return;
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The message that ends the loading of a map: it names the local slot, sets colours, names and
// mode, and leaves the camera in overview until the local player spawns.
void on(GameState& g, const PacketStateData& m) {
    g.local.slot = m.player_id;
    // Bytes 0 to 255 become 0 to 1: 128 gives about 0.502.
    g.match.fog_color[0] = m.fog.r / 255.0f;
    g.match.fog_color[1] = m.fog.g / 255.0f;
    g.match.fog_color[2] = m.fog.b / 255.0f;
    for (int t = 0; t < 2; t++) {
        g.match.team_colors[t][0] = m.team_colors[t].r;
        g.match.team_colors[t][1] = m.team_colors[t].g;
        g.match.team_colors[t][2] = m.team_colors[t].b;
        text_copy(g.match.team_names[t], sizeof g.match.team_names[t], m.team_names[t]);
    }
    log_info("teams: %s and %s", text_printable(g.match.team_names[0]).c_str(),
             text_printable(g.match.team_names[1]).c_str());
    g.match.game_mode = m.mode;
    if (m.mode == MODE_CTF) {
        g.match.team_scores[0] = m.ctf.scores[0];
        g.match.team_scores[1] = m.ctf.scores[1];
        g.match.capture_limit = m.ctf.capture_limit;
        g.match.intel_flags = m.ctf.intel_flags;
        for (int t = 0; t < 2; t++) {
            // Stored whatever the flags say; intel_flags tells whether the intel is carried at
            // present.
            g.match.intel[t].carrier = m.ctf.intel[t].carrier;
            copy_vec(g.match.intel[t].pos, m.ctf.intel[t].position);
            copy_vec(g.match.bases[t], m.ctf.bases[t]);
        }
    } else if (m.mode == MODE_TC) {
        // The message holds 16 records whatever its count byte says.
        g.match.territory_count = std::min<uint8_t>(m.tc.count, GAME_TERRITORIES);
        // Records past the count are unused: whatever they hold is ignored.
        for (int i = 0; i < GAME_TERRITORIES; i++) {
            TerritoryPlace& t = g.match.territories[i];
            if (i >= g.match.territory_count) {
                // Emptied, so that a shorter list leaves no territories of an earlier one behind.
                t = TerritoryPlace{};
                continue;
            }
            copy_vec(t.pos, m.tc.territories[i].position);
            t.team = m.tc.territories[i].team;
        }
    }
    camera.mode = CAM_OVERVIEW;
    event_emit({.kind = EVENT_MAP_READY});
    // The map half: the join goes on even when the state half is unreadable.
    map_transfer_finish();
}

// The bound for territory ids from the wire: the callers refuse an id at or above it. The cap at
// GAME_TERRITORIES keeps the index inside the array.
int territory_limit(const GameState& g) {
    return std::min<int>(g.match.territory_count, GAME_TERRITORIES);
}

void on(GameState& g, const PacketMoveObject& m) {
    if (g.match.game_mode == MODE_CTF) {
        // Ids 0 and 1 are the two intels, 2 and 3 the two bases, so id 3 moves bases[1].
        switch (m.object_id) {
        case 0:
        case 1:
            copy_vec(g.match.intel[m.object_id].pos, m.position);
            // An intel that was placed is no longer carried, so its bit is cleared: with flags 3
            // and id 1, flags become 1.
            g.match.intel_flags &= static_cast<uint8_t>(~(1u << m.object_id));
            break;
        case 2:
        case 3:
            copy_vec(g.match.bases[m.object_id - 2], m.position);
            break;
        default:
            break;
        }
    } else if (g.match.game_mode == MODE_TC && m.object_id < territory_limit(g)) {
        copy_vec(g.match.territories[m.object_id].pos, m.position);
        g.match.territories[m.object_id].team = m.team;
    }
}

// Only teams 0 and 1 have names; any other value is announced as "Neutral" and does not index the
// array.
void team_wins(const GameState& g, int team) {
    center(line("%s Team Wins!", team == 0 || team == 1 ? g.match.team_names[team] : "Neutral"),
           RED);
}

void on(GameState& g, const PacketIntelPickup& m) {
    if (g.match.game_mode != MODE_CTF) return;
    const Player& p = g.players[m.player_id];
    if (p.team != 0 && p.team != 1) return;
    // A player of team 0 takes intel 1, which sets bit 1 of the flags (adds 2).
    int intel = 1 - p.team; // the other team's
    g.match.intel_flags |= static_cast<uint8_t>(1u << intel);
    g.match.intel[intel].carrier = m.player_id;
    chat_line(RED, line("%s has the %s Intel", p.name, g.match.team_names[intel]));
    session_seams.sound_local("wav/pickup.wav");
}

void on(GameState& g, const PacketIntelDrop& m) {
    if (g.match.game_mode != MODE_CTF) return;
    const Player& p = g.players[m.player_id];
    if (p.team != 0 && p.team != 1) return;
    int intel = 1 - p.team;
    // Clearing the bit is what ends the carrying. The carrier field keeps the old id, so it means
    // something only while the bit is set.
    g.match.intel_flags &= static_cast<uint8_t>(~(1u << intel));
    copy_vec(g.match.intel[intel].pos, m.position);
    chat_line(RED, line("%s has dropped the %s Intel", p.name, g.match.team_names[intel]));
}

void on(GameState& g, const PacketIntelCapture& m) {
    if (g.match.game_mode != MODE_CTF) return;
    Player& p = g.players[m.player_id];
    if (p.team != 0 && p.team != 1) return;
    // The team was checked above, which makes it usable as an index here and in the line below.
    g.match.team_scores[p.team]++;
    chat_line(RED, line("%s has captured the %s Intel", p.name, g.match.team_names[1 - p.team]));
    session_seams.sound_local(m.winning ? "wav/horn.wav" : "wav/pickup.wav");
    // A capture is worth ten points on the player's kill count, capped like any other addition.
    p.kills = kills_add(p.kills, 10);
    if (m.winning) {
        team_wins(g, p.team);
        // Both scores start again from zero after a win. The capture is counted first and the
        // winner announced before this.
        g.match.team_scores[0] = g.match.team_scores[1] = 0;
    }
}

void on(GameState& g, const PacketTerritoryCapture& m) {
    if (g.match.game_mode != MODE_TC || m.territory >= territory_limit(g)) return;
    TerritoryPlace& t = g.match.territories[m.territory];
    // The new owner is stored before the text branch, so a team other than 0 or 1 still takes the
    // territory and plays the sound, only without a capture line.
    t.team = m.team;
    session_seams.sound_local(m.winning ? "wav/horn.wav" : "wav/pickup.wav");
    if (m.team == 0 || m.team == 1) {
        // The map is 8 x 8 squares of 64 blocks: column letter, row digit.
        auto square = [](float v) {
            // Converting a non-finite float to int is undefined, hence the test before the cast. A
            // place at x = 200, y = 70 gives columns 3 and 1, printed as "D2"; a coordinate of 512
            // or more is held at 7.
            return std::isfinite(v)
                       ? static_cast<int>(std::clamp(std::floor(v / 64.0f), 0.0f, 7.0f))
                       : 0;
        };
        chat_line(RED, line("%s have captured %c%c", g.match.team_names[m.team],
                            'A' + square(t.pos[0]), '1' + square(t.pos[1])));
    }
    if (m.winning) team_wins(g, m.team);
}

void on(GameState& g, const PacketProgressBar& m) {
    if (g.match.game_mode != MODE_TC || m.territory >= territory_limit(g)) return;
    // A non-finite progress counts as none. Clamp alone would let a NaN through, because its
    // comparisons are all false.
    float progress = std::isfinite(m.progress) ? std::clamp(m.progress, 0.0f, 1.0f) : 0.0f;
    // Stored with the time of arrival, since the rate is meaningful only from that moment on.
    g.match.progress = {m.territory, m.team, static_cast<float>(m.rate), progress,
                        static_cast<float>(now())};
}

// ---- Environment ----------------------------------------------------------------------

void on(GameState& g, const PacketFogColor& m) {
    g.match.fog_color[0] = m.color.r / 255.0f;
    g.match.fog_color[1] = m.color.g / 255.0f;
    g.match.fog_color[2] = m.color.b / 255.0f;
}

void on(GameState& g, const PacketGrenade& m) {
    // A grenade without a place, a flight or a fuse cannot be drawn.
    if (!finite3(m.position) || !finite3(m.velocity) || !std::isfinite(m.fuse)) return;
    glm::vec3 pos = wire_position_to_client(m.position);
    // A velocity is not a place in the map, so it takes the direction conversion, as orientations
    // do.
    glm::vec3 velocity = wire_direction_to_client(m.velocity);
    float p[3] = {pos.x, pos.y, pos.z};
    float v[3] = {velocity.x, velocity.y, velocity.z};
    // The team is the thrower's at this moment; a later team change does not reach the grenade
    // through this call.
    session_seams.grenade_add(g.players[m.player_id].team, m.fuse, p, v, now());
}

// ---- Handshake, version, extensions, properties -----------------------------------

void on(GameState& g, const PacketHandshakeInit& m) {
    // The answer is built from the received message, so it can be sent at once and nothing is
    // remembered.
    network_send_packet(client_handshake_return(m));
}

void on(GameState& g, const PacketVersionGet& m) {
    network_send_packet(client_version_send());
}

void on(GameState& g, const PacketExtInfo& m) {
    if (m.extensions.empty()) {
        log_info("Server does not support extensions");
    } else {
        log_info("Server supports the following extensions:");
        for (const ExtensionEntry& e : m.extensions) {
            log_info("Extension 0x%02X of version %i", e.id, e.version);
            if (e.id >= 192) log_info("(which is packetless)");
        }
    }
    // Our own list is sent in both cases, even when the server named no extensions.
    network_send_packet(client_ext_info());
}

void on(GameState& g, const PacketPlayerProperties& m) {
    // Only sub-id 0 is understood; others are ignored whole.
    if (m.sub_id != 0) return;
    Player& p = g.players[m.player_id];
    p.ammo = m.ammo;
    p.ammo_reserve = m.reserve;
    p.kills = kills_from_wire(m.score);
    // The local player's ammunition is held twice, in the slot and in the local record, so both
    // are set. Health, blocks and grenades are kept for the local player only.
    if (is_local_slot(g, m.player_id)) {
        g.local.health = m.health;
        g.local.blocks = m.blocks;
        g.local.grenades = m.grenades;
        g.local.ammo = m.ammo;
        g.local.ammo_reserve = m.reserve;
    }
}

} // namespace

namespace {

// These two only pass the message on; the transfer keeps its state in connection.transfer and
// needs nothing from g.
void on(GameState& g, const PacketMapStart& m) {
    map_transfer_start(m);
}
void on(GameState& g, const PacketMapChunk& m) {
    map_transfer_chunk(m);
}

// A refused message changes nothing, but a state data message still ends the map transfer.
template <class T> void refused() {}
// Without this, an unreadable state message would leave the transfer loading and the downloaded
// map would never be put in place.
template <> void refused<PacketStateData>() {
    map_transfer_finish();
}

} // namespace

void session_handlers_install(NetHandler table[256]) {
    // Cleared first, so an id that no server message uses stays null instead of holding whatever
    // was there.
    for (int i = 0; i < 256; i++) table[i] = nullptr;
    // Every message a server sends has its `on`: a new message without one fails the build.
    packet_for_each<PACKET_FROM_SERVER>([&]<class T>() {
        // Captures nothing: the type T alone picks the decoder and the `on` overload.
        table[PacketTraits<T>::id] = [](GameState& g, const uint8_t* data, size_t size) {
            // A new message for each call, passed on only after a full decode, so no handler sees
            // a half-read one.
            T m;
            if (packet_read(std::span<const uint8_t>(data, size), m) == DECODE_OK)
                on(g, m);
            else
                refused<T>();
        };
    });
}
