/*
 * Measures server latency and searches the local network on two worker threads, each with its own
 * channel and socket. ping_queue hands a job to each channel; worker passes it to ping_job or
 * lan_job, which send datagrams, collect replies until a deadline and report through the callback
 * on the worker's thread. A ping result carries a null entry and an identifier, a LAN result an
 * entry and a null identifier. ping_start must come first, and ping_stop ends both threads before
 * it closes the sockets.
 */
#include "front/ping.h"

#include "core/channel.h"
#include "core/hashtable.h"
#include "core/log.h"
#include "front/documents.h"

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// What a worker receives: targets for the ping thread, lan for the LAN thread, quit for either.
struct PingJob {
    std::vector<PingRequest> targets;
    bool lan = false;
    bool quit = false;
};

// The table key: host and port with the padding zeroed, since keys compare as bytes.
struct PingKey {
    uint32_t host;
    uint16_t port;
    uint16_t zero;
};
// Eight bytes means no hidden padding, which could hold arbitrary bytes and break the comparison.
static_assert(sizeof(PingKey) == 8);

struct PingTarget {
    ENetAddress address;
    char identifier[64];
    double time_sent;
};

constexpr size_t RECEIVE_MAX = 511; // and a terminator
// Waits are cut into slices so that ping_stop never waits for a whole window.
constexpr double WAIT_SLICE = 0.1;

// config, callback and the sockets are set before the threads start and only read by them, so they
// need no lock; stopping is atomic because ping_stop sets it while the workers look at it.
struct PingState {
    PingConfig config;
    PingCallback callback = nullptr;
    Channel<PingJob> ping_channel{4};
    Channel<PingJob> lan_channel{4};
    ENetSocket ping_socket = ENET_SOCKET_NULL;
    ENetSocket lan_socket = ENET_SOCKET_NULL;
    std::thread ping_thread;
    std::thread lan_thread;
    std::atomic<bool> stopping{false};
    bool running = false;
};

PingState g_state;

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

PingKey key_of(const ENetAddress& a) {
    PingKey k;
    memset(&k, 0, sizeof k);
    k.host = a.host;
    k.port = a.port;
    return k;
}

void send_text(ENetSocket s, const ENetAddress& to, const char* text, size_t size) {
    ENetBuffer buf;
    buf.data = const_cast<char*>(text);
    buf.dataLength = size;
    enet_socket_send(s, &to, &buf, 1); // errors are ignored: the window decides
}

// Waits for data until deadline; false when the window is over or the worker must stop.
bool wait_readable(ENetSocket s, double deadline) {
    for (;;) {
        if (g_state.stopping) return false;
        double left = deadline - now_seconds();
        if (left <= 0) return false;
        // ENet overwrites cond with what happened, so it is set again for each slice. With 0.25 s
        // left the waits are 100, 100 and about 50 ms.
        enet_uint32 cond = ENET_SOCKET_WAIT_RECEIVE;
        auto ms = static_cast<enet_uint32>(std::min(left, WAIT_SLICE) * 1000.0);
        if (enet_socket_wait(s, &cond, ms) != 0) return false;
        if (cond & ENET_SOCKET_WAIT_RECEIVE) return true;
    }
}

// One datagram, terminated; 0 when nothing usable arrived (too long datagrams included).
int receive(ENetSocket s, ENetAddress* from, char (&buf)[RECEIVE_MAX + 1]) {
    ENetBuffer b;
    b.data = buf;
    // One byte less than buf holds, which leaves room for the terminator even at n = 511.
    b.dataLength = RECEIVE_MAX;
    int n = enet_socket_receive(s, from, &b, 1);
    if (n <= 0 || static_cast<size_t>(n) > RECEIVE_MAX) return 0;
    buf[n] = 0;
    return n;
}

// Sends to all targets, then listens for one window; up to two more rounds go to those still in
// the table, so a job lasts about three windows at most.
void ping_job(const PingJob& job) {
    HashTable<PingKey, PingTarget> table(64);
    for (const PingRequest& r : job.targets) {
        PingTarget t{};
        t.address.host = r.address.host;
        t.address.port = r.address.port;
        memcpy(t.identifier, r.identifier, sizeof t.identifier);
        t.identifier[sizeof t.identifier - 1] = 0;
        table.put(key_of(t.address), t);
    }
    auto send_all = [&](int attempt) {
        table.foreach ([&](const PingKey&, const PingTarget& t) {
            if (attempt > 0) log_warn("Ping timeout on %s, retrying (%i)", t.identifier, attempt);
            // Only the value is changed, not the key, so the entry stays where the table expects
            // it. A retry restarts the time, so latency counts from the latest send.
            auto& target = const_cast<PingTarget&>(t);
            target.time_sent = now_seconds();
            send_text(g_state.ping_socket, target.address, "HELLO", 5);
        });
    };
    send_all(0);
    for (int attempt = 0;; attempt++) {
        double deadline = now_seconds() + g_state.config.ping_window;
        while (table.size() > 0 && wait_readable(g_state.ping_socket, deadline)) {
            char buf[RECEIVE_MAX + 1];
            ENetAddress from{};
            int n = receive(g_state.ping_socket, &from, buf);
            if (n <= 0 || !ping_reply_valid(reinterpret_cast<uint8_t*>(buf), size_t(n))) continue;
            PingKey key = key_of(from);
            PingTarget* t = table.get(key);
            // Replies from addresses that were not asked, or have already answered, are ignored.
            if (!t) continue;
            g_state.callback(nullptr, static_cast<float>(now_seconds() - t->time_sent),
                             t->identifier);
            // Must come after the callback, which reads the identifier inside this entry.
            table.filter([&](const PingKey& k, const PingTarget&) {
                return memcmp(&k, &key, sizeof k) == 0;
            });
        }
        if (table.size() == 0 || g_state.stopping) return;
        if (attempt + 1 > 2) {
            log_warn("Some servers did not reply to ping requests");
            return;
        }
        send_all(attempt + 1);
    }
}

void lan_job() {
    // Both the window and the ping of each row count from here, just before the broadcast.
    double t0 = now_seconds();
    ENetAddress to{};
    if (enet_address_set_host_ip(&to, g_state.config.lan_broadcast.c_str()) != 0) {
        log_warn("LAN broadcast address %s is not an IPv4 address",
                 g_state.config.lan_broadcast.c_str());
        return;
    }
    for (int i = 0; i < g_state.config.lan_port_count; i++) {
        to.port = static_cast<enet_uint16>(g_state.config.lan_port_first + i);
        send_text(g_state.lan_socket, to, "HELLOLAN", 8);
    }
    int found = 0;
    double deadline = t0 + g_state.config.lan_window;
    while (wait_readable(g_state.lan_socket, deadline)) {
        char buf[RECEIVE_MAX + 1];
        ENetAddress from{};
        int n = receive(g_state.lan_socket, &from, buf);
        if (n <= 0) continue;
        ServerEntry e;
        double elapsed = now_seconds() - t0;
        if (!ping_lan_row(std::string_view(buf, size_t(n)), from.host, from.port, elapsed, &e))
            continue;
        g_state.callback(&e, static_cast<float>(elapsed), nullptr);
        found++;
    }
    // A search cut short by ping_stop says nothing about the network.
    if (found == 0 && !g_state.stopping) log_info("No local servers found");
}

void worker(Channel<PingJob>* channel, bool lan) {
    for (;;) {
        PingJob job = channel->receive();
        // stopping also covers an ordinary job taken after ping_stop began.
        if (job.quit || g_state.stopping) return;
        if (lan && job.lan) lan_job();
        if (!lan && !job.targets.empty()) ping_job(job);
    }
}

ENetSocket open_socket(bool broadcast) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL) return s;
    // Without this a receive could block past the deadline when a socket reported readable has
    // nothing to give.
    enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    if (broadcast) enet_socket_set_option(s, ENET_SOCKOPT_BROADCAST, 1);
    return s;
}

} // namespace

bool ping_reply_valid(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 'H' || data[1] != 'I') return false;
    // Zero bytes may follow: "HI" alone or with two zeros passes, "HI!" does not.
    for (size_t i = 2; i < size; i++)
        if (data[i] != 0) return false;
    return true;
}

bool ping_lan_row(std::string_view payload, uint32_t host, uint16_t port, double elapsed,
                  ServerEntry* out) {
    ServerEntry e;
    if (port == 0 || !doc_lan_reply(payload, &e)) return false;
    // Rounded up, so that a fraction of a millisecond shows as 1: 0.0123 s gives 13. The clamp
    // caps the result at 3600000, well inside int.
    e.ping = static_cast<int>(std::ceil(std::clamp(elapsed, 0.0, 3600.0) * 1000.0));
    std::string id = ping_lan_identifier(host, port);
    snprintf(e.identifier, sizeof e.identifier, "%s", id.c_str());
    *out = e;
    return true;
}

std::string ping_lan_identifier(uint32_t host, uint16_t port) {
    uint8_t b[4];
    // host holds the address in network order; building the number from its bytes gives the same
    // text on any machine: 127, 0, 0, 1 gives 127 + 1 * 16777216 = 16777343.
    memcpy(b, &host, 4);
    uint32_t value =
        uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    char text[32];
    snprintf(text, sizeof text, "kel://%u:%u", value, unsigned(port));
    return text;
}

bool ping_start(const PingConfig& config, PingCallback callback) {
    // A second start keeps the first configuration and callback.
    if (g_state.running) return true;
    if (enet_initialize() != 0) return false;
    g_state.config = config;
    g_state.callback = callback;
    g_state.stopping = false;
    g_state.ping_socket = open_socket(false);
    g_state.lan_socket = open_socket(true);
    if (g_state.ping_socket == ENET_SOCKET_NULL || g_state.lan_socket == ENET_SOCKET_NULL) {
        log_error("Could not create the ping sockets");
        if (g_state.ping_socket != ENET_SOCKET_NULL) enet_socket_destroy(g_state.ping_socket);
        if (g_state.lan_socket != ENET_SOCKET_NULL) enet_socket_destroy(g_state.lan_socket);
        g_state.ping_socket = g_state.lan_socket = ENET_SOCKET_NULL;
        return false;
    }
    g_state.ping_thread = std::thread(worker, &g_state.ping_channel, false);
    g_state.lan_thread = std::thread(worker, &g_state.lan_channel, true);
    g_state.running = true;
    return true;
}

void ping_queue(const std::vector<PingRequest>& targets) {
    if (!g_state.running) return;
    // Drops jobs still waiting in favour of the new ones; a job already running goes on.
    ping_clear();
    PingJob job;
    job.targets = targets;
    g_state.ping_channel.send(job);
    PingJob lan;
    lan.lan = true;
    g_state.lan_channel.send(lan);
}

void ping_clear() {
    g_state.ping_channel.clear();
    g_state.lan_channel.clear();
}

void ping_stop() {
    if (!g_state.running) return;
    // The order matters: stopping ends a running wait within about a slice, clearing drops waiting
    // jobs, quit wakes an idle worker, and the sockets are destroyed only after both threads have
    // joined.
    g_state.stopping = true;
    ping_clear();
    PingJob quit;
    quit.quit = true;
    g_state.ping_channel.send(quit);
    g_state.lan_channel.send(quit);
    g_state.ping_thread.join();
    g_state.lan_thread.join();
    enet_socket_destroy(g_state.ping_socket);
    enet_socket_destroy(g_state.lan_socket);
    g_state.ping_socket = g_state.lan_socket = ENET_SOCKET_NULL;
    g_state.running = false;
}
