/*
 * Runs one read at a time on a worker thread and passes its entries back through a channel. The
 * worker never touches busy, which belongs to the calling thread.
 */
#include "front/news_worker.h"

#include "core/channel.h"

#include <thread>

std::vector<NewsItem> (*news_worker_read)(std::string_view body) = doc_news;

namespace {

struct NewsWorker {
    std::thread thread;
    Channel<std::vector<NewsItem>> done{1};
    bool busy = false; // started and not yet collected
    ~NewsWorker() {
        // Destroying a joinable std::thread ends the program; joining here also keeps the channel
        // alive until the worker has sent.
        if (thread.joinable()) thread.join();
    }
};

NewsWorker g_worker;

} // namespace

void news_worker_start(std::string body) {
    news_worker_stop();
    g_worker.busy = true;
    auto read = news_worker_read;
    g_worker.thread =
        std::thread([read, body = std::move(body)] { g_worker.done.send(read(body)); });
}

bool news_worker_poll(std::vector<NewsItem>* out) {
    std::optional<std::vector<NewsItem>> items = g_worker.done.try_receive();
    if (!items) return false;
    if (g_worker.thread.joinable()) g_worker.thread.join();
    g_worker.busy = false;
    *out = std::move(*items);
    return true;
}

bool news_worker_busy() {
    return g_worker.busy;
}

void news_worker_stop() {
    if (g_worker.thread.joinable()) g_worker.thread.join();
    // Cleared after the join, or a late result could slip into the next read.
    g_worker.done.clear();
    g_worker.busy = false;
}
