// Datagrams answering a ping, through the real ping worker on loopback: the input is a
// run of datagrams (a length byte, 255 for one longer than the worker reads, then the
// bytes), which a responder sends from the pinged address after the "HELLO", followed by
// a plain "HI". Whatever came first, the target is reported with its identifier and a
// sane time, and the job ends. The datagram rule itself: a reply is "HI" followed by
// nothing but zero bytes.
#include "front/ping.h"
#include "fuzz.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Replies {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    std::string identifier;
    float seconds = 0;
};

Replies replies;

void on_result(const ServerEntry* entry, float seconds, const char* identifier) {
    if (entry || !identifier) return; // a LAN row: not asked for here
    std::lock_guard<std::mutex> g(replies.lock);
    replies.count++;
    replies.identifier = identifier;
    replies.seconds = seconds;
    replies.changed.notify_all();
}

int udp_socket(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        perror("fuzz_ping: loopback socket");
        abort();
    }
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    *port = ntohs(a.sin_port);
    return fd;
}

int lan_sink = -1; // where the LAN job's broadcasts go: our own socket, never read

std::vector<std::string> datagrams(const uint8_t* data, size_t size) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < size && out.size() < 16) {
        size_t n = data[i++];
        std::string d(reinterpret_cast<const char*>(data + i), std::min(n, size - i));
        i += d.size();
        if (n == 255) d.resize(600, d.empty() ? 'x' : d[0]);
        out.push_back(d);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    uint16_t sink_port = 0;
    lan_sink = udp_socket(&sink_port);
    PingConfig config;
    config.lan_broadcast = "127.0.0.1";
    config.lan_port_first = sink_port;
    config.lan_port_count = 1;
    config.lan_window = 0.001;
    config.ping_window = 2.0;
    if (!ping_start(config, on_result)) abort();
    // The workers must be joined before the process ends.
    atexit(ping_stop);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view d(reinterpret_cast<const char*>(data), size);
    bool reply = d.size() >= 2 && d.substr(0, 2) == "HI" &&
                 d.find_first_not_of('\0', 2) == std::string_view::npos;
    FUZZ_CHECK(ping_reply_valid(data, size) == reply);

    // A new responder per input: late datagrams of an earlier one come from another port.
    uint16_t port = 0;
    int fd = udp_socket(&port);
    {
        std::lock_guard<std::mutex> g(replies.lock);
        replies.count = 0;
    }
    PingRequest target{};
    snprintf(target.host, sizeof target.host, "127.0.0.1");
    target.port = port;
    snprintf(target.identifier, sizeof target.identifier, "kel://127.0.0.1:%u", unsigned(port));
    ping_targets({target});

    // The port may have been someone else's a moment ago: wait for the worker's "HELLO"
    // past any stray datagram still on its way to it.
    sockaddr_in from{};
    socklen_t len = 0;
    for (int stray = 0;; stray++) {
        char hello[16];
        len = sizeof from;
        ssize_t n = recvfrom(fd, hello, sizeof hello, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // libFuzzer's timer interrupts a receive with a time-out whatever the handler's flags.
        if (n < 0 && errno == EINTR) continue;
        FUZZ_CHECK(n >= 0 && stray < 100);
        if (n == 5 && memcmp(hello, "HELLO", 5) == 0) break;
    }
    std::vector<std::string> sent = datagrams(data, size);
    sent.push_back("HI");
    for (const std::string& s : sent)
        sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&from), len);

    std::unique_lock<std::mutex> g(replies.lock);
    FUZZ_CHECK(
        replies.changed.wait_for(g, std::chrono::seconds(5), [] { return replies.count > 0; }));
    FUZZ_CHECK(replies.identifier == target.identifier);
    FUZZ_CHECK(std::isfinite(replies.seconds) && replies.seconds >= 0 && replies.seconds < 5);
    g.unlock();
    close(fd);
    return 0;
}
