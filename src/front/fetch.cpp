/*
 * Runs the three service requests through one slot per kind in fetch_state. fetch_want and
 * fetch_now start a request, and fetch_poll, called with the same clock, advances it, hands out
 * the result and frees the slot. A failure sets retry and next_try, from which a later poll starts
 * the request again by itself.
 */
#include "front/fetch.h"

#include "core/log.h"
#include "core/text.h"

#include <algorithm>

FetchState fetch_state;

namespace {

const char* const NAMES[FETCH_KINDS] = {"news", "version", "server list"};

// Returns whether a request is now in flight. The slot must be empty, as the pointer is
// overwritten. A failed start adds no FetchResult and leaves failures alone.
bool start(int kind, double now) {
    FetchSlot& s = fetch_state.slots[kind];
    s.retry = false;
    s.request = http_get(fetch_state.urls[kind], fetch_state.options);
    if (s.request) return true;
    // Not even started (a bad host setting): wait as after a failure.
    s.retry = true;
    s.next_try = now + s.delay;
    // The waits run 1, 2, 4, 8, 16, 32 and then 60 seconds.
    s.delay = std::min(s.delay * 2, FETCH_RETRY_MAX);
    log_warn("Could not request the %s from %s", NAMES[kind],
             text_printable(fetch_state.urls[kind]).c_str());
    return false;
}

} // namespace

void fetch_configure(const std::string& list_host, const std::string& service_host,
                     const HttpOptions& options) {
    // Drops requests to the previous hosts, so that their answers cannot arrive as the new ones'.
    fetch_reset();
    fetch_state.urls[FETCH_LIST] = "http://" + list_host + "/serverlist.json";
    fetch_state.urls[FETCH_VERSION] = "http://" + service_host + "/cw/version/";
    fetch_state.urls[FETCH_NEWS] = "http://" + service_host + "/cw/news/";
    fetch_state.options = options;
}

bool fetch_in_flight(int kind) {
    return fetch_state.slots[kind].request != nullptr;
}

bool fetch_want(int kind, double now) {
    FetchSlot& s = fetch_state.slots[kind];
    if (s.request) return true;
    if (s.retry && now < s.next_try) return false;
    return start(kind, now);
}

bool fetch_now(int kind, double now) {
    FetchSlot& s = fetch_state.slots[kind];
    if (s.request) return true;
    return start(kind, now);
}

void fetch_poll(double now, std::vector<FetchResult>& out) {
    for (int kind = 0; kind < FETCH_KINDS; kind++) {
        FetchSlot& s = fetch_state.slots[kind];
        if (!s.request) {
            // A request started here is first advanced by the next poll.
            if (s.retry && now >= s.next_try) start(kind, now);
            continue;
        }
        int status = http_process(s.request);
        if (status == HTTP_PENDING) continue;
        if (status == HTTP_COMPLETED) {
            out.push_back({kind, true, std::move(s.request->body)});
            s.delay = FETCH_RETRY_FIRST;
            s.failures = 0;
        } else {
            s.failures++;
            log_warn("Fetching the %s failed (%s), retrying in %.0f s", NAMES[kind],
                     text_printable(s.request->error).c_str(), s.delay);
            out.push_back({kind, false, {}});
            s.retry = true;
            s.next_try = now + s.delay;
            s.delay = std::min(s.delay * 2, FETCH_RETRY_MAX);
        }
        // Released only after body and error have been read from the request.
        http_release(s.request);
        s.request = nullptr;
    }
}

void fetch_reset() {
    for (FetchSlot& s : fetch_state.slots) {
        http_release(s.request);
        s = FetchSlot{};
    }
}
