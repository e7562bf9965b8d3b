/*
 * Keeps the kill feed and the chat as fixed arrays, newest line first, moving the older ones down
 * on each entry.
 */
#include "session/feed.h"

#include "core/text.h"

#include <cstring>

FeedList kill_feed;
FeedList chat_feed;

void feed_add(FeedList& list, uint32_t color, const char* text, float time) {
    // memmove, as the ranges overlap; the ninth line is overwritten.
    memmove(&list.lines[1], &list.lines[0], sizeof(FeedLine) * (FEED_LINES - 1));
    text_copy(list.lines[0].text, sizeof list.lines[0].text, text ? text : "");
    list.lines[0].color = color;
    list.lines[0].time = time;
    if (list.count < FEED_LINES) list.count++;
}

void feed_clear(FeedList& list) {
    list = FeedList{};
}
