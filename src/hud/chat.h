// Chat lines and the chat input state of the in-game input and the HUD.
//
//   chat_lines[0]            the chat input line; 1..9 messages, newest first
//   chat_mode                CHAT_CLOSED or the open input's kind
//   chat_add(colour, text)   posts a message line (colour: red in the low byte) and logs it
#pragma once

#include <cstdint>

enum ChatMode {
    CHAT_CLOSED = 0,
    CHAT_GLOBAL = 1,
    CHAT_TEAM = 2,
};

constexpr int CHAT_LINES = 10;
constexpr int CHAT_LINE_SIZE = 256;
// Typing appends while the input line holds at most this many characters.
constexpr int CHAT_INPUT_TYPED_MAX = 127;

struct ChatLine {
    char text[CHAT_LINE_SIZE];
    uint32_t colour;
    double time;
};

extern ChatLine chat_lines[CHAT_LINES];
extern int chat_mode;

constexpr uint32_t CHAT_RED = 0x0000FF;

void chat_add(uint32_t colour, const char* text);
// The same without the log line, for lines their sender has logged already (the session).
void chat_push(uint32_t colour, const char* text);
// A typed character joins the open input line while it holds at most CHAT_INPUT_TYPED_MAX.
void chat_type(char c);
