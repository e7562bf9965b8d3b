#include "hud/chat.h"

#include "core/log.h"
#include "core/text.h"
#include "window/window.h"

#include <cstring>

void chat_add(uint32_t colour, const char* text) {
    for (int i = CHAT_LINES - 1; i > 1; i--) chat_lines[i] = chat_lines[i - 1];
    text_copy(chat_lines[1].text, sizeof chat_lines[1].text, text ? text : "");
    chat_lines[1].colour = colour;
    chat_lines[1].time = window_time();
    log_info("%s", text_printable(chat_lines[1].text).c_str());
}
