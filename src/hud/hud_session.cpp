/*
 * Connects the session to the HUD in two ways: function pointers in session_seams for direct
 * calls, and listeners for broadcast events. hud_session_install sets up both, and from then on
 * the handlers pass each call or event to the chat, kill feed, team menu or server list. A
 * connection reset runs the same hud_session_start that gives the HUD its start-up state.
 */
#include "hud/hud_session.h"

#include "core/events.h"
#include "demo/playback.h"
#include "hud/browser.h"
#include "hud/chat.h"
#include "hud/connecting.h"
#include "hud/ingame_input.h"
#include "hud/messages.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "session/seams.h"

namespace {

void on_killed(const Event& e, void*) {
    // A death event with an empty text adds no line to the kill feed.
    if (e.text[0]) killfeed_add(e.colour, e.text); // the session has logged it
}

void on_map_loading(const Event&, void*) {
    hud_selection.menu = SELECTION_NONE;
}

void on_map_ready(const Event&, void*) {
    // A demo's viewer is nobody in the match: no team to choose.
    if (!demo_playing()) hud_selection_map_ready();
}

void on_disconnected(const Event& e, void*) {
    // The server list becomes the current screen before it is handed the reason.
    screen_switch(&screen_serverlist);
    hud_serverlist_disconnected(e.text);
}

void on_connection_reset(const Event&, void*) {
    hud_session_start();
}

} // namespace

void hud_session_chat(uint32_t colour, const char* text) {
    chat_push(colour, text); // the session has logged it
}

void hud_session_center(const char* text, uint32_t colour, float seconds) {
    center_message_show(text, colour, seconds);
}

void hud_session_start() {
    hud_selection_reset();
    hud_messages_reset();
    ingame_input_reset();
    chat_mode = CHAT_CLOSED;
}

void hud_session_install() {
    session_seams.chat_add = hud_session_chat;
    session_seams.center_message = hud_session_center;
    session_seams.center_message_clear = center_message_clear;
    session_seams.connect_done = hud_connect_done;
    event_listen(EVENT_PLAYER_KILLED, on_killed);
    event_listen(EVENT_MAP_LOADING, on_map_loading);
    event_listen(EVENT_MAP_READY, on_map_ready);
    event_listen(EVENT_DISCONNECTED, on_disconnected);
    event_listen(EVENT_CONNECTION_RESET, on_connection_reset);
}
