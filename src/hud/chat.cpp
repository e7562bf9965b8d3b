#include "hud/chat.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "hud/hud_seams.h"

#include <cstring>

ChatLine chat_lines[CHAT_LINES] = {};
int chat_mode = CHAT_CLOSED;

void chat_type(char c) {
    if (chat_mode == CHAT_CLOSED || c == 0) return;
    char* line = chat_lines[0].text;
    size_t len = strnlen(line, CHAT_LINE_SIZE - 1);
    // With 127 characters one more still fits: 128 and the zero.
    if (len <= static_cast<size_t>(CHAT_INPUT_TYPED_MAX)) {
        line[len] = c;
        line[len + 1] = 0;
    }
}

void chat_push(uint32_t colour, const char* text) {
    // Goes from the oldest down, so no line is overwritten before it is copied, and stops at 2 to
    // spare the input line.
    for (int i = CHAT_LINES - 1; i > 1; i--) chat_lines[i] = chat_lines[i - 1];
    text_copy(chat_lines[1].text, sizeof chat_lines[1].text, text ? text : "");
    chat_lines[1].colour = colour;
    chat_lines[1].time = clock_now();
}

void chat_add(uint32_t colour, const char* text) {
    chat_push(colour, text);
    log_info("%s", text_printable(chat_lines[1].text).c_str());
}
