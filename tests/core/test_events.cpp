// Broadcasts: every listener of a kind hears it, in the order added, once however often it
// was added; a listener that joins or leaves during a broadcast counts from the next one.
#include "core/events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> heard;

void first(const Event& e, void* ctx) {
    heard.push_back(std::string(static_cast<const char*>(ctx)) + ":" + e.text);
}
void second(const Event& e, void*) {
    heard.push_back(std::string("second:") + e.text);
}
// Stops listening and starts `second` while a broadcast runs.
void changes_the_list(const Event&, void*) {
    heard.push_back("changes");
    event_unlisten(EVENT_MAP_LOADING, changes_the_list);
    event_listen(EVENT_MAP_LOADING, second);
}

class Events : public ::testing::Test {
  protected:
    void SetUp() override {
        events_reset();
        heard.clear();
    }
    void TearDown() override { events_reset(); }
    static void emit(EventKind kind, const char* text) { event_emit({.kind = kind, .text = text}); }
};

} // namespace

TEST_F(Events, EveryListenerOfTheKindHearsItInOrderOnce) {
    static char hud[] = "hud", app[] = "app";
    event_listen(EVENT_MAP_READY, first, hud);
    event_listen(EVENT_MAP_READY, first, app);
    event_listen(EVENT_MAP_READY, first, hud); // already there
    event_listen(EVENT_DISCONNECTED, second);
    emit(EVENT_MAP_READY, "1");
    EXPECT_EQ(heard, (std::vector<std::string>{"hud:1", "app:1"}));

    heard.clear();
    emit(EVENT_DISCONNECTED, "Kicked");
    EXPECT_EQ(heard, (std::vector<std::string>{"second:Kicked"})) << "kinds are apart";

    heard.clear();
    event_unlisten(EVENT_MAP_READY, first, hud);
    emit(EVENT_MAP_READY, "2");
    EXPECT_EQ(heard, (std::vector<std::string>{"app:2"}));

    heard.clear();
    events_reset();
    emit(EVENT_MAP_READY, "3");
    emit(EVENT_KINDS, "none");
    EXPECT_TRUE(heard.empty());
}

TEST_F(Events, AChangeDuringABroadcastCountsFromTheNext) {
    event_listen(EVENT_MAP_LOADING, changes_the_list);
    emit(EVENT_MAP_LOADING, "a");
    EXPECT_EQ(heard, (std::vector<std::string>{"changes"}));
    heard.clear();
    emit(EVENT_MAP_LOADING, "b");
    EXPECT_EQ(heard, (std::vector<std::string>{"second:b"}));
}
