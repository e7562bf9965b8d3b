// The news feed is read on a worker: the caller goes on while it reads, and collects the
// entries, images decoded, once.
#include "front/news_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The lock guards both open and reader, which the test thread and the reading thread share.
// Nothing shuts the gate again once it is open.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::thread::id reader;
};
Gate g_gate;

std::vector<NewsItem> held_read(std::string_view body) {
    std::unique_lock<std::mutex> guard(g_gate.lock);
    g_gate.reader = std::this_thread::get_id();
    // Waiting releases the lock, so the test can take it to open the gate. The predicate covers
    // spurious wake-ups and a gate opened before the wait began.
    g_gate.changed.wait(guard, [] { return g_gate.open; });
    return doc_news(body);
}

TEST(NewsWorker, TheCallerGoesOnWhileTheFeedIsRead) {
    news_worker_read = held_read;
    news_worker_start(R"([{"caption":"one"},{"caption":"two"}])");
    std::vector<NewsItem> items;
    // However long the reader takes, a poll returns at once.
    for (int frame = 0; frame < 20; frame++) {
        // The gate stays shut for all 20 polls, about 40 ms, so no result can be ready yet.
        EXPECT_FALSE(news_worker_poll(&items));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(news_worker_busy());
    {
        std::lock_guard<std::mutex> guard(g_gate.lock);
        g_gate.open = true;
        EXPECT_NE(g_gate.reader, std::this_thread::get_id());
    }
    g_gate.changed.notify_all();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The poll that returns true also fills items. After ten seconds without one, items is still
    // empty and the size check below fails.
    while (!news_worker_poll(&items) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].caption, "two");
    EXPECT_FALSE(news_worker_busy());
    EXPECT_FALSE(news_worker_poll(&items)); // once
    // The hook is a global that outlives this test, so it must not keep pointing at held_read.
    news_worker_read = doc_news;
}

TEST(NewsWorker, StopWaitsAndDropsTheResult) {
    news_worker_start(R"([{"caption":"dropped"}])");
    news_worker_stop();
    std::vector<NewsItem> items;
    EXPECT_FALSE(news_worker_poll(&items));
    EXPECT_FALSE(news_worker_busy());
}

} // namespace
