/*
 * Turns a client's packets into calls on the match. A join has its team and weapon checked, then
 * its name settled, and only then reaches match_join. After that the packet's type picks the
 * overload, and each one acts for the slot the caller gives, not for an id inside the packet.
 */
#include "server/client_rules.h"

#include "core/text.h"
#include "server/building.h"
#include "server/combat.h"

#include <strings.h>

bool client_settle_name(const Match& m, int self, std::string& name) {
    // Cleaning comes before the prefix test, so "  [Bot] x" is refused too.
    name = text_without_controls(name);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    // Everyone can tell the server's bots by their names.
    if (strncasecmp(name.c_str(), "[bot]", 5) == 0) return false;
    if (name.empty()) name = "Player";
    if (name.size() > 15) name.resize(15);
    std::string base = name;
    for (int n = 2; match_name_taken(m, self, name) && n < 1000; n++) {
        std::string suffix = std::to_string(n);
        // The base gives up its end to the number, keeping within 15 bytes: a taken
        // "abcdefghijklmno" becomes "abcdefghijklmn2", a taken "Player" just "Player2".
        name = base.substr(0, 15 - suffix.size()) + suffix;
    }
    return true;
}

ClientJoin client_join(Match& m, int id, const PacketExistingPlayer& p, std::string& name) {
    if ((p.team != TEAM_FIRST && p.team != TEAM_SECOND && p.team != TEAM_SPECTATOR) ||
        p.weapon > WEAPON_SHOTGUN)
        return CLIENT_JOIN_BAD_TEAM;
    // Written before the checks that can still fail, so the caller's string changes on a refusal
    // as well.
    name = p.name;
    if (!client_settle_name(m, id, name)) return CLIENT_JOIN_BAD_NAME;
    if (!match_join(m, id, name, p.team, p.weapon, p.color, false)) return CLIENT_JOIN_FULL;
    return CLIENT_JOIN_OK;
}

void client_rules_apply(Match& m, int id, const PacketPositionData& p) {
    match_position(m, id, p.position);
}
void client_rules_apply(Match& m, int id, const PacketOrientationData& p) {
    match_orientation(m, id, p.orientation);
}
void client_rules_apply(Match& m, int id, const PacketInputData& p) {
    match_input(m, id, p.keys);
}
void client_rules_apply(Match& m, int id, const PacketWeaponInput& p) {
    // Only the two lowest bits pass: 7 arrives as 3.
    match_weapon_input(m, id, p.buttons & 3);
}
void client_rules_apply(Match& m, int id, const PacketSetTool& p) {
    match_set_tool(m, id, p.tool);
}
void client_rules_apply(Match& m, int id, const PacketSetColor& p) {
    match_set_color(m, id, p.color);
}
void client_rules_apply(Match& m, int id, const PacketChatMessage& p) {
    match_chat(m, id, p.kind, p.text);
}
void client_rules_apply(Match& m, int id, const PacketBlockAction& p) {
    building_block_action(m, id, p);
}
void client_rules_apply(Match& m, int id, const PacketBlockLine& p) {
    building_block_line(m, id, p);
}
void client_rules_apply(Match& m, int id, const PacketChangeTeam& p) {
    match_change_team(m, id, p.team);
}
void client_rules_apply(Match& m, int id, const PacketChangeWeapon& p) {
    match_change_weapon(m, id, p.weapon);
}
void client_rules_apply(Match& m, int id, const PacketGrenade& p) {
    combat_grenade(m, id, p);
}
// The packet's ammunition counts are ignored; combat_reload works from the server's own.
void client_rules_apply(Match& m, int id, const PacketWeaponReload&) {
    combat_reload(m, id);
}
void client_rules_apply(Match& m, int id, const PacketHit& p) {
    combat_hit(m, id, p);
}
