/*
 * Measures ping times and finds LAN servers on two worker threads that share g_state. ping_start
 * stores the config and callbacks and opens the sockets before the threads exist, so the workers
 * read them without a lock. Jobs enter through one channel per worker: the ping worker keeps its
 * targets and name lookups in a Pinger of its own, while the LAN worker runs one discovery at a
 * time. Results leave through the callback on the thread that got the reply, so the callback must
 * cope with calls from both. ping_stop joins both workers before it closes their sockets.
 */
#include "front/ping.h"

#include "core/channel.h"
#include "core/log.h"
#include "core/text.h"
#include "front/documents.h"
#include "front/resolve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// One job type serves both channels: the ping worker reads targets, the LAN worker reads lan and
// round, and both return on quit.
struct PingJob {
    std::vector<PingRequest> targets;
    bool lan = false;
    uint8_t round = 0;
    bool quit = false;
};

// One address being asked. A name with several addresses gives several of these with the same
// identifier, and the first answer removes them all.
struct PingTarget {
    sockaddr_storage address;
    socklen_t size;
    char identifier[64];
    double time_sent; // the last "HELLO"
    int sends;
};

// Names of one job being looked up; results come back by their index.
struct Lookup {
    std::shared_ptr<ResolveBatch> batch;
    // Filled in step with the names given to resolve_start, so a result's index picks its request
    // here.
    std::vector<PingRequest> requests;
    double give_up;
};

// Pings and discovery both wait in slices, so that new jobs and ping_stop are seen soon.
constexpr double WAIT_SLICE = 0.1;
constexpr int PING_SENDS = 3; // one "HELLO" per window

struct PingState {
    PingConfig config;
    PingCallback callback = nullptr;
    PingLanDone lan_done = nullptr;
    Channel<PingJob> ping_channel{4};
    Channel<PingJob> lan_channel{4};
    int ping4 = -1, ping6 = -1, lan_fd = -1;
    std::thread ping_thread;
    std::thread lan_thread;
    std::atomic<bool> stopping{false};
    // Not atomic: the workers never read it, just the ping_ functions, which therefore belong on
    // one calling thread.
    bool running = false;
};

PingState g_state;

// The steady clock does not jump when the system time is set, which would otherwise distort pings
// and windows.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool same_address(const sockaddr_storage& a, const sockaddr_storage& b) {
    // Fields are compared one by one because others in the structures, such as the IPv6 flow
    // label, may differ between a looked-up address and a received one.
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        auto& x = reinterpret_cast<const sockaddr_in&>(a);
        auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_addr.s_addr == y.sin_addr.s_addr && x.sin_port == y.sin_port;
    }
    if (a.ss_family == AF_INET6) {
        auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0 &&
               x.sin6_port == y.sin6_port && x.sin6_scope_id == y.sin6_scope_id;
    }
    return false;
}

void set_port(sockaddr_storage& a, uint16_t port) {
    if (a.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(a).sin_port = htons(port);
    if (a.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(a).sin6_port = htons(port);
}

// A host written as an address, without asking any resolver.
bool numeric_address(const char* host, sockaddr_storage* out, socklen_t* size) {
    // Zeroing leaves the port for add to fill in and the IPv6 scope at 0, which same_address
    // compares.
    memset(out, 0, sizeof *out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(out);
    if (inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        *size = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
    if (inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        *size = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

int socket_for(const sockaddr_storage& a) {
    return a.ss_family == AF_INET6 ? g_state.ping6 : g_state.ping4;
}

void send_text(int fd, const sockaddr_storage& to, socklen_t size, const char* text, size_t n) {
    if (fd < 0) return;
    // Errors are ignored: the windows decide.
    sendto(fd, text, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), size);
}

// Waits for data on any of fds until deadline or one slice; false when the worker must stop.
bool wait_readable(const int* fds, int count, double deadline, bool* ready) {
    if (g_state.stopping) return false;
    // Clamped at both ends: with 2.5 seconds left this waits 0.1, and a deadline already past
    // gives 0, since a negative timeout would make poll wait without end.
    double left = std::clamp(deadline - now_seconds(), 0.0, WAIT_SLICE);
    // Room for two descriptors, so count must not exceed 2; closed ones (-1) are left out.
    pollfd p[2];
    int n = 0;
    for (int i = 0; i < count; i++)
        if (fds[i] >= 0) p[n++] = {fds[i], POLLIN, 0};
    *ready = poll(p, nfds_t(n), int(left * 1000.0)) > 0;
    return !g_state.stopping;
}

// One datagram of at most PING_DATAGRAM_MAX bytes; -1 when none is waiting, 0 when it was
// empty or longer than that (dropped).
ssize_t receive(int fd, sockaddr_storage* from, char (&buf)[PING_DATAGRAM_MAX + 1]) {
    socklen_t len = sizeof *from;
    // MSG_TRUNC makes recvfrom return the datagram's full length even when it was cut to fit: one
    // of 600 bytes gives 600 and is dropped, one of 512 is kept and the extra byte of buf takes
    // the terminating zero.
    ssize_t n = recvfrom(fd, buf, PING_DATAGRAM_MAX, MSG_TRUNC | MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(from), &len);
    if (n < 0) return -1;
    if (size_t(n) > PING_DATAGRAM_MAX) return 0;
    buf[n] = 0;
    return n;
}

// The ping worker's targets: each has its own three windows, and new ones join any time.
struct Pinger {
    std::vector<PingTarget> targets;
    std::vector<Lookup> lookups;
    bool missed = false; // a target got no answer since the worker was last idle

    bool idle() const { return targets.empty() && lookups.empty(); }

    void send(PingTarget& t, double now) {
        t.time_sent = now;
        t.sends++;
        send_text(socket_for(t.address), t.address, t.size, "HELLO", 5);
    }

    // Starts the windows of one address at once. The port comes from the request, as looked-up
    // addresses carry none, and it must be set before the search because same_address compares it.
    void add(const PingRequest& r, sockaddr_storage address, socklen_t size, double now) {
        set_port(address, r.port);
        // Without a socket for its family the address never becomes a target, so it does not count
        // as missed either.
        if ((address.ss_family == AF_INET6 ? g_state.ping6 : g_state.ping4) < 0) return;
        // The later row of the same address replaces the earlier one.
        auto it = std::find_if(targets.begin(), targets.end(), [&](const PingTarget& t) {
            return same_address(t.address, address);
        });
        if (it == targets.end()) {
            targets.push_back(PingTarget{});
            // push_back may move the vector, so the iterator is taken afresh.
            it = targets.end() - 1;
        }
        it->address = address;
        it->size = size;
        memcpy(it->identifier, r.identifier, sizeof it->identifier);
        it->identifier[sizeof it->identifier - 1] = 0;
        // A replaced target also starts over with all its windows, under the new identifier.
        it->sends = 0;
        send(*it, now);
    }

    // Splits a job in two: numeric hosts become targets right away, names go to one resolver
    // batch. Names and requests grow together, which keeps the result indices valid; an empty host
    // is skipped.
    void add_job(const PingJob& job, double now) {
        Lookup lookup;
        std::vector<std::string> names;
        for (const PingRequest& r : job.targets) {
            char host[sizeof r.host];
            // Copied so that it is terminated even when the request fills the whole array.
            memcpy(host, r.host, sizeof host);
            host[sizeof host - 1] = 0;
            sockaddr_storage a;
            socklen_t size;
            if (numeric_address(host, &a, &size)) {
                add(r, a, size, now);
            } else if (host[0]) {
                names.push_back(host);
                lookup.requests.push_back(r);
            }
        }
        if (names.empty()) return;
        lookup.batch = resolve_start(std::move(names));
        // A name that takes longer than a target's windows is given up like a silent server.
        lookup.give_up = now + PING_SENDS * g_state.config.ping_window;
        lookups.push_back(std::move(lookup));
    }

    // Turns finished lookups into targets. Results are taken as they arrive, so a fast name is
    // pinged while a slow one in the same batch is still pending.
    void collect_lookups(double now) {
        for (size_t i = 0; i < lookups.size();) {
            Lookup& l = lookups[i];
            bool done = resolve_done(*l.batch); // before the take: nothing is left behind
            for (const ResolveResult& r : resolve_take(*l.batch)) {
                if (r.index >= l.requests.size()) continue;
                if (r.addresses.empty()) missed = true;
                for (const ResolvedAddress& a : r.addresses)
                    add(l.requests[r.index], a.address, a.size, now);
            }
            // A batch found finished above is not counted as given up, even if the time has passed
            // too.
            if (!done && now >= l.give_up) {
                resolve_cancel(*l.batch);
                missed = true;
                done = true;
            }
            if (done)
                lookups.erase(lookups.begin() + long(i));
            else
                i++;
        }
    }

    // With the default window of 2.5 seconds a silent target is sent "HELLO" at about 0, 2.5 and 5
    // seconds and dropped at 7.5. The index moves on just when the entry stays, because erase puts
    // the next one in its place.
    void resend_due(double now) {
        for (size_t i = 0; i < targets.size();) {
            PingTarget& t = targets[i];
            if (now - t.time_sent < g_state.config.ping_window) {
                i++;
            } else if (t.sends < PING_SENDS) {
                log_warn("Ping timeout on %s, retrying (%i)", text_printable(t.identifier).c_str(),
                         t.sends);
                send(t, now);
                i++;
            } else {
                missed = true;
                targets.erase(targets.begin() + long(i));
            }
        }
    }

    // The earliest moment resend_due could have work, but at most one slice away so that new jobs
    // and lookup results are picked up.
    double next_deadline(double now) const {
        double d = now + WAIT_SLICE;
        for (const PingTarget& t : targets)
            d = std::min(d, t.time_sent + g_state.config.ping_window);
        return d;
    }

    void receive_from(int fd) {
        if (fd < 0) return;
        // Empties the socket, since one wake-up may stand for several datagrams.
        for (;;) {
            char buf[PING_DATAGRAM_MAX + 1];
            sockaddr_storage from{};
            ssize_t n = receive(fd, &from, buf);
            if (n < 0) return;
            if (n == 0 || !ping_reply_valid(reinterpret_cast<uint8_t*>(buf), size_t(n))) continue;
            auto it = std::find_if(targets.begin(), targets.end(), [&](const PingTarget& t) {
                return same_address(t.address, from);
            });
            if (it == targets.end()) continue; // not pinged by us: not an answer
            double now = now_seconds();
            // Copied out because remove_if below overwrites entries while it still compares
            // against this identifier.
            char identifier[sizeof it->identifier];
            memcpy(identifier, it->identifier, sizeof identifier);
            // The seconds run from the latest "HELLO" to this address, not from the first.
            g_state.callback(nullptr, static_cast<float>(now - it->time_sent), identifier);
            // The row is answered: its other addresses need not be asked again.
            targets.erase(std::remove_if(targets.begin(), targets.end(),
                                         [&](const PingTarget& t) {
                                             return strcmp(t.identifier, identifier) == 0;
                                         }),
                          targets.end());
        }
    }
};

// Alternates between two ways of taking jobs: with nothing in progress it waits in receive,
// otherwise it polls the channel between slices so that running windows go on.
void ping_worker() {
    Pinger p;
    for (;;) {
        if (p.idle()) {
            // Logged once when the work runs out, not once per silent target.
            if (p.missed) log_warn("Some servers did not reply to ping requests");
            p.missed = false;
            PingJob job = g_state.ping_channel.receive();
            if (job.quit || g_state.stopping) return;
            p.add_job(job, now_seconds());
        }
        while (std::optional<PingJob> job = g_state.ping_channel.try_receive()) {
            if (job->quit || g_state.stopping) return;
            p.add_job(*job, now_seconds());
        }
        double now = now_seconds();
        // Lookups come first, so their new targets are part of the deadline computed below;
        // resends come before it too, because they move time_sent.
        p.collect_lookups(now);
        p.resend_due(now);
        const int fds[2] = {g_state.ping4, g_state.ping6};
        bool ready = false;
        if (!wait_readable(fds, 2, p.next_deadline(now), &ready)) return;
        if (!ready) continue;
        // ready says that some socket has data, not which; reading both is fine because receive
        // does not block.
        p.receive_from(g_state.ping4);
        p.receive_from(g_state.ping6);
    }
}

void lan_job(uint8_t round) {
    // One start time for all ports, so a reply's elapsed time includes the sending loop.
    double t0 = now_seconds();
    sockaddr_storage to{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(to);
    v4.sin_family = AF_INET;
    if (inet_pton(AF_INET, g_state.config.lan_broadcast.c_str(), &v4.sin_addr) != 1) {
        log_warn("LAN broadcast address %s is not an IPv4 address",
                 text_printable(g_state.config.lan_broadcast).c_str());
        return;
    }
    // By default ports 32882 to 32891, one datagram each.
    for (int i = 0; i < g_state.config.lan_port_count; i++) {
        set_port(to, static_cast<uint16_t>(g_state.config.lan_port_first + i));
        send_text(g_state.lan_fd, to, sizeof(sockaddr_in), "HELLOLAN", 8);
    }
    int found = 0;
    double deadline = t0 + g_state.config.lan_window;
    bool ready = false;
    while (now_seconds() < deadline && wait_readable(&g_state.lan_fd, 1, deadline, &ready)) {
        if (!ready) continue;
        for (;;) {
            char buf[PING_DATAGRAM_MAX + 1];
            sockaddr_storage from{};
            ssize_t n = receive(g_state.lan_fd, &from, buf);
            if (n < 0) break;
            // A dropped datagram must not end the loop, as more may be waiting behind it.
            if (n == 0 || from.ss_family != AF_INET) continue;
            auto& sender = reinterpret_cast<const sockaddr_in&>(from);
            ServerEntry e;
            double elapsed = now_seconds() - t0;
            if (!ping_lan_row(std::string_view(buf, size_t(n)), sender.sin_addr.s_addr,
                              ntohs(sender.sin_port), elapsed, &e))
                continue;
            // Marks the row as seen in this discovery, which lets serverlist_lan_end tell it from
            // rows of earlier rounds.
            e.lan_round = round;
            g_state.callback(&e, static_cast<float>(elapsed), nullptr);
            found++;
        }
    }
    // A discovery cut short by ping_stop does not report its end: silent servers had no full
    // window to answer in.
    if (g_state.stopping) return;
    if (found == 0) log_info("No local servers found");
    if (g_state.lan_done) g_state.lan_done(round);
}

void lan_worker() {
    for (;;) {
        PingJob job = g_state.lan_channel.receive();
        if (job.quit || g_state.stopping) return;
        if (job.lan) lan_job(job.round);
    }
}

int open_socket(int family, bool broadcast) {
    int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fd;
    int one = 1;
    // Keeps IPv4 traffic off this socket, so IPv4 peers appear just on the other one, with AF_INET
    // addresses that same_address can match.
    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // The system refuses to send to a broadcast address without this option.
    if (broadcast) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    return fd;
}

void close_socket(int& fd) {
    if (fd >= 0) close(fd);
    // The -1 makes a second close do nothing and tells send_text and receive_from to skip the
    // socket.
    fd = -1;
}

} // namespace

// "HI" and "HI" with two zero bytes pass; "H" and "HI!" do not.
bool ping_reply_valid(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 'H' || data[1] != 'I') return false;
    for (size_t i = 2; i < size; i++)
        if (data[i] != 0) return false;
    return true;
}

bool ping_lan_row(std::string_view payload, uint32_t host, uint16_t port, double elapsed,
                  ServerEntry* out) {
    // Built in a local entry, so out is untouched when the reply is refused.
    ServerEntry e;
    if (port == 0 || !doc_lan_reply(payload, &e)) return false;
    // Rounded up to whole milliseconds: 0.0123 seconds becomes 13. The clamp keeps the conversion
    // to int in range.
    e.ping = static_cast<int>(std::ceil(std::clamp(elapsed, 0.0, 3600.0) * 1000.0));
    std::string id = ping_lan_identifier(host, port);
    snprintf(e.identifier, sizeof e.identifier, "%s", id.c_str());
    *out = e;
    return true;
}

std::string ping_lan_identifier(uint32_t host, uint16_t port) {
    uint8_t b[4];
    memcpy(b, &host, 4);
    uint32_t value =
        uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    char text[32];
    snprintf(text, sizeof text, "kel://%u:%u", value, unsigned(port));
    return text;
}

bool ping_request_for(const char* identifier, PingRequest* out) {
    ServerHost h;
    if (!serverlist_host_of(identifier, &h)) return false;
    PingRequest r{};
    snprintf(r.identifier, sizeof r.identifier, "%s", identifier);
    snprintf(r.host, sizeof r.host, "%s", h.host);
    r.port = h.port;
    *out = r;
    return true;
}

bool ping_start(const PingConfig& config, PingCallback callback, PingLanDone lan_done) {
    // A second start changes nothing: the config and callbacks of the first stay in force.
    if (g_state.running) return true;
    g_state.config = config;
    g_state.callback = callback;
    g_state.lan_done = lan_done;
    g_state.stopping = false;
    g_state.ping4 = open_socket(AF_INET, false);
    g_state.ping6 = open_socket(AF_INET6, false); // none without IPv6: such targets are skipped
    g_state.lan_fd = open_socket(AF_INET, true);
    if (g_state.ping4 < 0 || g_state.lan_fd < 0) {
        log_error("Could not create the ping sockets");
        close_socket(g_state.ping4);
        close_socket(g_state.ping6);
        close_socket(g_state.lan_fd);
        return false;
    }
    // From here the workers read g_state, so everything they use must be set above.
    g_state.ping_thread = std::thread(ping_worker);
    g_state.lan_thread = std::thread(lan_worker);
    g_state.running = true;
    return true;
}

void ping_targets(const std::vector<PingRequest>& targets) {
    if (!g_state.running || targets.empty()) return;
    PingJob job;
    job.targets = targets;
    g_state.ping_channel.send(std::move(job));
}

void ping_lan(uint8_t round) {
    if (!g_state.running) return;
    // Drops a discovery that has not begun; one already running goes on and reports its own round.
    g_state.lan_channel.clear();
    PingJob lan;
    lan.lan = true;
    lan.round = round;
    g_state.lan_channel.send(std::move(lan));
}

void ping_clear() {
    g_state.ping_channel.clear();
    g_state.lan_channel.clear();
}

void ping_stop() {
    if (!g_state.running) return;
    // The flag comes before the quit jobs: it ends a worker that is in the middle of its windows,
    // while the quit job reaches one waiting in receive.
    g_state.stopping = true;
    ping_clear();
    PingJob quit;
    quit.quit = true;
    g_state.ping_channel.send(quit);
    g_state.lan_channel.send(quit);
    // Both threads must be gone before the sockets close, or a worker could use a descriptor
    // number the system has given to something else.
    g_state.ping_thread.join();
    g_state.lan_thread.join();
    close_socket(g_state.ping4);
    close_socket(g_state.ping6);
    close_socket(g_state.lan_fd);
    g_state.running = false;
}
