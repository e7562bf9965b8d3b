// The HUD's display lists beside the chat: the kill feed and the centred message.
//
//   killfeed_lines[1..9]                  kill-feed lines, newest first (entry 0 unused)
//   killfeed_add(colour, text)            a kill (colour: red in the low byte)
//   center_message_show(text, colour, s)  the alert in the middle for s seconds
#pragma once

#include "hud/chat.h"

#include <cstdint>

extern ChatLine killfeed_lines[CHAT_LINES];

void killfeed_add(uint32_t colour, const char* text);

struct CenterMessage {
    char text[CHAT_LINE_SIZE];
    uint32_t colour; // red in the low byte
    double start;    // clock_now() when it was set
    float duration;  // seconds
};

extern CenterMessage center_message;

void center_message_show(const char* text, uint32_t colour, float seconds);
void center_message_clear();
bool center_message_showing(double now);

// Empties the chat lines, the kill feed and the centred message (a new connection, tests).
void hud_messages_reset();
