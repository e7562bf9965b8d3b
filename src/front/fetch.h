// The browser's three service requests (server list, version, news): at most one of each
// kind in flight, polled once a frame; a failed one is tried again after a delay that
// doubles from one second up to a minute, and a success resets the delay.
//
//   fetch_configure(list_host, service_host, options)
//   fetch_want(kind, now)        start it now unless in flight or waiting for its retry
//   fetch_now(kind, now)         start it now unless in flight (a user's Refresh)
//   fetch_poll(now, out)         finished requests since the last poll; starts due retries
#pragma once

#include "front/http.h"

#include <string>
#include <vector>

enum FetchKind {
    FETCH_NEWS = 0, // polled in this order
    FETCH_VERSION = 1,
    FETCH_LIST = 2,
    FETCH_KINDS = 3,
};

constexpr double FETCH_RETRY_FIRST = 1.0;
constexpr double FETCH_RETRY_MAX = 60.0;

struct FetchSlot {
    HttpRequest* request = nullptr;
    bool retry = false; // a failed request waits for next_try
    double next_try = 0;
    double delay = FETCH_RETRY_FIRST;
    int failures = 0;
};

struct FetchResult {
    int kind;
    bool ok;
    std::string body;
};

struct FetchState {
    std::string urls[FETCH_KINDS];
    HttpOptions options;
    FetchSlot slots[FETCH_KINDS];
};

extern FetchState fetch_state;

// Hosts are "host[:port]"; the paths are the services' own.
void fetch_configure(const std::string& list_host, const std::string& service_host,
                     const HttpOptions& options = {});
bool fetch_want(int kind, double now);
// A user asked: the retry's wait does not apply (its delay still grows on failures).
bool fetch_now(int kind, double now);
bool fetch_in_flight(int kind);
void fetch_poll(double now, std::vector<FetchResult>& out);
// Releases every request and forgets the retries (tests, shutdown).
void fetch_reset();
