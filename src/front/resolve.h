// Host names of the server list looked up off the main thread: getaddrinfo for IPv4 and
// IPv6 on a few threads of a batch's own. A lookup can hang for as long as the system's
// resolver likes, so nobody waits for one: the threads hold the batch, and a batch that
// is dropped or cancelled only stops them taking more names.
//
//   resolve_start(names)   looks the names up, a few at a time
//   resolve_take(batch)    the lookups finished since the last take
//   resolve_done(batch)    every name answered (found or not)
//   resolve_cancel(batch)  names not yet begun are skipped
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct ResolvedAddress {
    sockaddr_storage address; // port 0
    socklen_t size;
};

struct ResolveResult {
    size_t index;                           // of the name in resolve_start
    std::vector<ResolvedAddress> addresses; // IPv4 and IPv6 for datagrams; empty: not found
};

// At most this many addresses per name are kept (a name may have dozens).
constexpr size_t RESOLVE_ADDRESSES_MAX = 4;
constexpr int RESOLVE_THREADS = 4;

struct ResolveBatch;

std::shared_ptr<ResolveBatch> resolve_start(std::vector<std::string> names);
std::vector<ResolveResult> resolve_take(ResolveBatch& batch);
bool resolve_done(ResolveBatch& batch);
void resolve_cancel(ResolveBatch& batch);
