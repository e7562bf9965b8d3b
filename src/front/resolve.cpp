/*
 * Looks up a batch of names on detached threads that share it by shared_ptr. Each thread claims
 * the next index from an atomic counter, sends its result through the channel and then counts it
 * as answered. A caller that wants every result must therefore ask resolve_done before
 * resolve_take.
 */
#include "front/resolve.h"

#include "core/channel.h"

#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

struct ResolveBatch {
    std::vector<std::string> names;
    std::atomic<size_t> next{0};
    std::atomic<size_t> answered{0};
    std::atomic<bool> cancelled{false};
    Channel<ResolveResult> results{16};
};

namespace {

std::vector<ResolvedAddress> lookup(const std::string& name) {
    std::vector<ResolvedAddress> out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type, or getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return out;
    for (addrinfo* a = list; a && out.size() < RESOLVE_ADDRESSES_MAX; a = a->ai_next) {
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
            a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        ResolvedAddress r{};
        memcpy(&r.address, a->ai_addr, a->ai_addrlen);
        r.size = a->ai_addrlen;
        bool seen = std::any_of(out.begin(), out.end(), [&](const ResolvedAddress& o) {
            return o.size == r.size && memcmp(&o.address, &r.address, r.size) == 0;
        });
        if (!seen) out.push_back(r);
    }
    freeaddrinfo(list);
    return out;
}

void work(std::shared_ptr<ResolveBatch> batch) {
    for (;;) {
        size_t i = batch->next++;
        // Each thread ends by claiming an index past the last name, so next may exceed the number
        // of names.
        if (i >= batch->names.size() || batch->cancelled) return;
        ResolveResult r{i, lookup(batch->names[i])};
        batch->results.send(std::move(r));
        // Counted after the send: once all are answered, every result is already in the channel.
        batch->answered++;
    }
}

} // namespace

std::shared_ptr<ResolveBatch> resolve_start(std::vector<std::string> names) {
    auto batch = std::make_shared<ResolveBatch>();
    batch->names = std::move(names);
    // Two names start two threads; no names start none, and such a batch is done at once.
    int threads = static_cast<int>(std::min<size_t>(RESOLVE_THREADS, batch->names.size()));
    for (int i = 0; i < threads; i++) std::thread(work, batch).detach();
    return batch;
}

std::vector<ResolveResult> resolve_take(ResolveBatch& batch) {
    std::vector<ResolveResult> out;
    while (auto r = batch.results.try_receive()) out.push_back(std::move(*r));
    return out;
}

bool resolve_done(ResolveBatch& batch) {
    return batch.cancelled || batch.answered >= batch.names.size();
}

void resolve_cancel(ResolveBatch& batch) {
    batch.cancelled = true;
}
