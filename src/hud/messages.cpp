/*
 * Stores the kill feed and the centred alert in fixed buffers, stamped with clock_now() so that
 * their age can be told later.
 */
#include "hud/messages.h"

#include "core/clock.h"
#include "core/text.h"
#include "hud/hud_seams.h"

#include <cmath>

ChatLine killfeed_lines[CHAT_LINES] = {};
CenterMessage center_message = {};

void killfeed_add(uint32_t colour, const char* text) {
    // Copies from the oldest end, so no line is overwritten before it has moved; the last one
    // drops out.
    for (int i = CHAT_LINES - 1; i > 1; i--) killfeed_lines[i] = killfeed_lines[i - 1];
    text_copy(killfeed_lines[1].text, sizeof killfeed_lines[1].text, text ? text : "");
    killfeed_lines[1].colour = colour;
    killfeed_lines[1].time = clock_now();
}

void center_message_show(const char* text, uint32_t colour, float seconds) {
    text_copy(center_message.text, sizeof center_message.text, text ? text : "");
    center_message.colour = colour;
    center_message.start = clock_now();
    // NaN or infinity becomes 0, which the strict comparison in center_message_showing treats as
    // already over.
    center_message.duration = std::isfinite(seconds) ? seconds : 0;
}

void center_message_clear() {
    center_message.duration = 0;
}

bool center_message_showing(double now) {
    return center_message.text[0] && now - center_message.start < center_message.duration;
}

void hud_messages_reset() {
    for (ChatLine& l : chat_lines) l = ChatLine{};
    for (ChatLine& l : killfeed_lines) l = ChatLine{};
    center_message = CenterMessage{};
}
