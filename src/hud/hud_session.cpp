#include "hud/hud_session.h"

#include "hud/browser.h"
#include "hud/chat.h"
#include "hud/connecting.h"
#include "hud/messages.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "session/seams.h"

namespace {

// show_server_list comes first, then the reason as a centred message.
bool g_reason_next = false;

} // namespace

void hud_session_chat(uint32_t colour, const char* text) {
    chat_push(colour, text); // the session has logged it
}

void hud_session_kill(uint32_t colour, const char* text) {
    killfeed_add(colour, text);
}

void hud_session_center(const char* text, uint32_t colour, float seconds) {
    center_message_show(text, colour, seconds);
    if (g_reason_next) hud_serverlist_disconnected(text);
    g_reason_next = false;
}

void hud_session_dropped() {
    g_reason_next = true;
    screen_switch(&screen_serverlist);
}

void hud_session_new_map() {
    session_seams_defaults().players_reset();
    hud_selection.menu = SELECTION_NONE;
}

void hud_session_start() {
    g_reason_next = false;
    hud_selection_reset();
    hud_messages_reset();
}

void hud_session_install() {
    session_seams.chat_add = hud_session_chat;
    session_seams.killfeed_add = hud_session_kill;
    session_seams.center_message = hud_session_center;
    session_seams.center_message_clear = center_message_clear;
    session_seams.show_server_list = hud_session_dropped;
    session_seams.show_team_select = hud_selection_map_ready;
    session_seams.players_reset = hud_session_new_map;
    session_seams.connect_done = hud_connect_done;
}
