// The text lists the HUD draws: chat lines and the kill feed, 9 lines each, newest first.
#pragma once

#include <cstdint>

constexpr int FEED_LINES = 9;
constexpr int FEED_LINE_SIZE = 256; // 255 characters and a NUL

struct FeedLine {
    char text[FEED_LINE_SIZE];
    uint32_t color; // game form: red in the low byte
    float time;     // when it was added
};

struct FeedList {
    FeedLine lines[FEED_LINES]; // [0] newest
    int count;
};

extern FeedList kill_feed;
extern FeedList chat_feed;

// Enters at the top; the oldest line drops out. Text is cut to 255 characters.
void feed_add(FeedList& list, uint32_t color, const char* text, float time);
void feed_clear(FeedList& list);
