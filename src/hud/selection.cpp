/*
 * Runs the team and weapon menus and the exit prompt, and sends the packets their choices call
 * for. A playing team leads on to the weapon menu, and nothing is sent until a gun is picked;
 * spectating is sent at once. Whether the player has joined decides between a join packet and
 * change packets. All of it works on hud_selection, where chosen_team and team_change carry the
 * pending team from one menu to the next.
 */
#include "hud/selection.h"

#include "config/keys.h"
#include "config/settings.h"
#include "core/log.h"
#include "core/text.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "net/protocol.h"
#include "session/connection.h"
#include "session/network.h"
#include "window/window.h"

HudSelection hud_selection;

namespace {

// The team menu's choices, by the key pressed: 1, 2, 3.
constexpr int8_t MENU_TEAMS[3] = {TEAM_FIRST, TEAM_SECOND, TEAM_SPECTATOR};

// Relies on the three select keys having consecutive codes; the result, 0 to 2, indexes MENU_TEAMS
// and serves directly as the weapon number.
int choice_of(int key) {
    if (key >= WINDOW_KEY_SELECT1 && key <= WINDOW_KEY_SELECT3) return key - WINDOW_KEY_SELECT1;
    return -1;
}

void send_join(int8_t team, uint8_t weapon) {
    if (team_is_playing(team))
        log_info("Joining the %s team with the %s", text_printable(game_team_name(team)).c_str(),
                 weapon_name(weapon));
    else
        log_info("Joining as a spectator");
    // The join needs the slot the server's state named.
    const Player* me = local_slot(game);
    if (!connection.session.connected || !me) return;
    PacketExistingPlayer join;
    join.player_id = *game.local.slot;
    join.team = team;
    join.weapon = weapon;
    join.tool = TOOL_GUN;
    join.kills = 0;
    // The colour comes from the player's existing slot, not from the settings as the name does.
    join.color = Rgb{me->color[0], me->color[1], me->color[2]};
    join.name = settings.name;
    network_send_packet(join);
}

void team_choice(int choice) {
    int8_t team = MENU_TEAMS[choice];
    HudSelection& s = hud_selection;
    if (connection.session.joined && !team_is_playing(team)) {
        if (connection.session.connected && game.local.slot)
            network_send_packet(PacketChangeTeam{*game.local.slot, team});
        s.menu = SELECTION_NONE;
    } else if (connection.session.joined) {
        // On to the gun, as on joining; the change goes out with its choice.
        s.chosen_team = team;
        // Tells weapon_choice that a team is waiting to be sent along with the gun.
        s.team_change = true;
        s.menu = SELECTION_WEAPON;
    } else if (!team_is_playing(team)) {
        // The join packet has a weapon field even for a spectator, so it gets the rifle and the
        // weapon menu is skipped.
        send_join(TEAM_SPECTATOR, WEAPON_RIFLE);
        s.menu = SELECTION_NONE;
    } else {
        s.chosen_team = team;
        s.menu = SELECTION_WEAPON;
    }
}

void weapon_choice(int choice) {
    uint8_t weapon = uint8_t(choice);
    HudSelection& s = hud_selection;
    if (connection.session.joined) {
        if (const Player* me = local_slot(game); me && connection.session.connected) {
            const uint8_t id = *game.local.slot;
            // After a team pick only the differences are sent, team first: a new team with the
            // same gun sends one packet, and the same team with the same gun sends none. From the
            // weapon menu alone, the gun is sent even if it is the current one.
            if (s.team_change && s.chosen_team != me->team)
                network_send_packet(PacketChangeTeam{id, s.chosen_team});
            if (!s.team_change || weapon != me->weapon)
                network_send_packet(PacketChangeWeapon{id, weapon});
        }
        s.team_change = false;
    } else {
        send_join(hud_selection.chosen_team, weapon);
    }
    hud_selection.menu = SELECTION_NONE;
}

} // namespace

void hud_selection_reset() {
    hud_selection = HudSelection{};
}

void hud_selection_map_ready() {
    hud_selection.menu = SELECTION_TEAM;
}

// False means no menu is open and the key is free for others. With a menu open it is true even for
// keys that do nothing, so they go no further.
bool hud_selection_menu_key(int key) {
    HudSelection& s = hud_selection;
    if (s.menu != SELECTION_TEAM && s.menu != SELECTION_WEAPON) return false;
    int choice = choice_of(key);
    if (choice >= 0) {
        if (s.menu == SELECTION_TEAM)
            team_choice(choice);
        else
            weapon_choice(choice);
        return true;
    }
    // The key that opens a menu also closes it, but the other menu's key has no effect while this
    // one is open.
    int own = s.menu == SELECTION_TEAM ? WINDOW_KEY_CHANGETEAM : WINDOW_KEY_CHANGEWEAPON;
    if (key == own || key == WINDOW_KEY_ESCAPE) {
        // Before the join there is nothing to go back to: only leaving is offered.
        if (!connection.session.connected || connection.session.joined) {
            s.menu = SELECTION_NONE;
            s.team_change = false; // a team picked but no gun yet: nothing changes
        } else if (key == WINDOW_KEY_ESCAPE)
            hud_exit_prompt_toggle();
    }
    return true;
}

void hud_selection_open(int menu) {
    if (menu != SELECTION_TEAM && menu != SELECTION_WEAPON) return;
    hud_selection.menu = menu;
    // Drops a team left pending by an earlier visit; otherwise the next gun choice would send that
    // team change as well.
    hud_selection.team_change = false;
}

void hud_exit_prompt_toggle() {
    HudSelection& s = hud_selection;
    s.exit_prompt = !s.exit_prompt;
    // The mouse is released for the prompt and captured again after it. Only the opposite mode is
    // changed, so any third mode is left alone.
    int mode = window_get_mousemode();
    if (s.exit_prompt && mode == WINDOW_CURSOR_DISABLED) window_mousemode(WINDOW_CURSOR_NORMAL);
    if (!s.exit_prompt && mode == WINDOW_CURSOR_NORMAL) window_mousemode(WINDOW_CURSOR_DISABLED);
}

void hud_exit_prompt_close() {
    // Goes through the toggle so that the cursor is captured again; without the test it would open
    // a closed prompt.
    if (hud_selection.exit_prompt) hud_exit_prompt_toggle();
}

// Before the join, or while a team change waits for its gun, this is the team picked in the menu;
// otherwise it is the team in the player's slot.
int hud_selection_team() {
    if (const Player* me = local_slot(game);
        me && connection.session.joined && !hud_selection.team_change)
        return me->team;
    return hud_selection.chosen_team;
}
