// What a client's messages ask of the match: the join request (team, weapon and name
// checked, the name settled) and every message of a joined player, each handed to the
// rule module that judges it. The network layer and the fuzz target both come through here.
#pragma once

#include "net/protocol.h"
#include "server/match.h"

#include <string>

enum ClientJoin {
    CLIENT_JOIN_OK,
    CLIENT_JOIN_FULL,     // the team is full: the player was told and may choose again
    CLIENT_JOIN_BAD_TEAM, // a team or weapon that does not exist
    CLIENT_JOIN_BAD_NAME, // a name kept for bots
};

// Control characters go and the blanks round the name; an empty name becomes "Player", a
// taken one gets a number. False for names beginning "[bot]" (in any case): those are the
// bots'.
bool client_settle_name(const Match& m, int self, std::string& name);
// Player `id` asks to join; on success `name` holds the name it plays under.
ClientJoin client_join(Match& m, int id, const PacketExistingPlayer& join, std::string& name);

// The messages of a joined player (the caller checks that it has joined).
void client_rules_apply(Match& m, int id, const PacketPositionData& p);
void client_rules_apply(Match& m, int id, const PacketOrientationData& p);
void client_rules_apply(Match& m, int id, const PacketInputData& p);
void client_rules_apply(Match& m, int id, const PacketWeaponInput& p);
void client_rules_apply(Match& m, int id, const PacketSetTool& p);
void client_rules_apply(Match& m, int id, const PacketSetColor& p);
void client_rules_apply(Match& m, int id, const PacketChatMessage& p);
void client_rules_apply(Match& m, int id, const PacketBlockAction& p);
void client_rules_apply(Match& m, int id, const PacketBlockLine& p);
void client_rules_apply(Match& m, int id, const PacketChangeTeam& p);
void client_rules_apply(Match& m, int id, const PacketChangeWeapon& p);
void client_rules_apply(Match& m, int id, const PacketGrenade& p);
void client_rules_apply(Match& m, int id, const PacketWeaponReload& p);
void client_rules_apply(Match& m, int id, const PacketHit& p);

// Messages the match judges have a client_rules_apply.
template <class T>
concept ClientRuled = requires(Match& m, const T& p) {
    client_rules_apply(m, 0, p);
};
