#include "harness.h"

#include <libdeflate.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The steady clock keeps the deadlines right when the system time is changed.
double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct EnetInit {
    EnetInit() { enet_initialize(); }
};
// A static object, so ENet is initialised before a test creates its first host.
EnetInit enet_once;

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

std::string server_binary() {
    return std::string(CW_BINARY_DIR) + "/cubewright-server";
}

QuietPort::QuietPort() {
    for (int attempt = 0; attempt < 50 && port == 0; attempt++) {
        udp_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(0);
        socklen_t len = sizeof a;
        if (bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(udp_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            tcp_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in b = loopback(ntohs(a.sin_port));
            if (bind(tcp_, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0) {
                port = ntohs(a.sin_port);
                break;
            }
            close(tcp_);
        }
        close(udp_);
    }
}

QuietPort::~QuietPort() {
    if (port == 0) return;
    close(udp_);
    close(tcp_);
}

namespace {

// The number after `prefix` on a whole line of the log that has it, or 0.
uint16_t logged_port(const std::string& log, const std::string& prefix) {
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) return 0;      // not written out yet
        size_t digits = log.rfind(" on port ", end); // the last: a server's name may say it
        if (digits == std::string::npos || digits < at) continue;
        return uint16_t(std::strtoul(log.c_str() + digits + 9, nullptr, 10));
    }
    return 0;
}

} // namespace

bool ServerProcess::start(const std::vector<std::string>& extra) {
    char tmpl[] = "/tmp/cw_server_log_XXXXXX";
    int fd = mkstemp(tmpl);
    log_path = tmpl;
    std::vector<std::string> args = {server_binary(), "--bind", "127.0.0.1",   "--port", "any",
                                     "--lan-port",    "any",    "--http-port", "any"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (before_start) before_start(args);
    pid = fork();
    if (pid == 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fd);
    double until = now_ms() + 30000;
    while (now_ms() < until && !(port = logged_port(log(), "Serving "))) {
        if (!running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (port && now_ms() < until) {
        if (!running()) return false;
        auto hi = udp_ask(port, "HELLO", 200);
        if (hi && *hi == "HI") {
            // Its start-up lines are all written once it serves.
            std::string text = log();
            lan_port = logged_port(text, "LAN answers");
            http_port = logged_port(text, "HTTP services");
            return true;
        }
    }
    return false;
}

// With WNOHANG, waitpid returns 0 only while the child has not ended; its pid or an error both
// count as not running.
bool ServerProcess::running() {
    if (pid <= 0) return false;
    int status;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Asks with SIGTERM, polls for up to 10 seconds and then kills. Returns the exit code, or -1 if
// there was no process, a signal ended it or it had to be killed. Resetting pid makes a second
// call, such as the destructor's, return at once.
int ServerProcess::stop() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    double until = now_ms() + 10000;
    while (now_ms() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    return -1;
}

std::string ServerProcess::log() {
    std::ifstream in(log_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The log file goes away with the object, so read log() before then.
ServerProcess::~ServerProcess() {
    stop();
    if (!log_path.empty()) unlink(log_path.c_str());
}

SlowLine::SlowLine(uint16_t to, int delay_ms) : to_(to), delay_(delay_ms / 1000.0) {
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    down_ = socket(AF_INET, SOCK_DGRAM, 0);
    up_ = socket(AF_INET, SOCK_DGRAM, 0);
    bind(up_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    bind(down_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(down_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

SlowLine::~SlowLine() {
    stop_ = true;
    thread_.join();
    close(down_);
    close(up_);
}

void SlowLine::run() {
    while (!stop_) {
        double now = now_ms() / 1000;
        while (!held_.empty() && held_.front().due <= now) {
            const Held& h = held_.front();
            sockaddr_in to = h.up ? loopback(to_) : loopback(client_port_);
            if (!h.up) to.sin_addr.s_addr = client_host_;
            sendto(h.up ? up_ : down_, h.bytes.data(), h.bytes.size(), 0,
                   reinterpret_cast<sockaddr*>(&to), sizeof to);
            held_.pop_front();
        }
        pollfd p[2] = {{down_, POLLIN, 0}, {up_, POLLIN, 0}};
        int wait = held_.empty() ? 5 : std::clamp(int((held_.front().due - now) * 1000), 0, 5);
        if (poll(p, 2, wait) <= 0) continue;
        for (int i = 0; i < 2; i++) {
            if (!(p[i].revents & POLLIN)) continue;
            uint8_t buf[4096];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n =
                recvfrom(p[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) continue;
            if (i == 0) {
                client_host_ = from.sin_addr.s_addr;
                client_port_ = ntohs(from.sin_port);
            }
            held_.push_back({now_ms() / 1000 + delay_, i == 0, Bytes(buf, buf + n)});
        }
    }
}

TestClient::TestClient(const std::string& local) {
    ENetAddress a{};
    if (!local.empty()) enet_address_set_host_ip(&a, local.c_str());
    host = enet_host_create(local.empty() ? nullptr : &a, 1, 1, 0, 0);
    enet_host_compress_with_range_coder(host);
}

TestClient::~TestClient() {
    // A reset sends no notice to the server; use disconnect() when the test needs a proper
    // goodbye.
    if (peer && connected) enet_peer_reset(peer);
    if (host) enet_host_destroy(host);
}

bool TestClient::connect(uint16_t port, uint32_t version, int timeout_ms) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    // The version travels as the data word of the ENet connect request.
    peer = enet_host_connect(host, &a, 1, version);
    if (!peer) return false;
    double until = now_ms() + timeout_ms;
    while (!connected && !disconnected && now_ms() < until) pump(10);
    return connected;
}

void TestClient::send(const Bytes& m) {
    ENetPacket* p = enet_packet_create(m.data(), m.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet owns the packet only after a successful send; on failure it is still ours to free.
    if (enet_peer_send(peer, 0, p) != 0) enet_packet_destroy(p);
    enet_host_flush(host);
}

// Handles events for about ms milliseconds, and makes one pass even when ms is 0. It ends early on
// a disconnect.
void TestClient::pump(int ms) {
    double until = now_ms() + ms;
    do {
        ENetEvent ev;
        // Clamped at 0 because a negative rest would turn into a huge unsigned wait.
        int wait = int(std::max(0.0, until - now_ms()));
        int r = enet_host_service(host, &ev, enet_uint32(std::min(wait, 5)));
        while (r > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                connected = false;
                disconnect_data = ev.data;
            }
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                received.emplace_back(ev.packet->data, ev.packet->data + ev.packet->dataLength);
                enet_packet_destroy(ev.packet);
            }
            // Takes further events already queued, without waiting on the network again.
            r = enet_host_check_events(host, &ev);
        }
    } while (now_ms() < until && !disconnected);
}

// Returns the next message in arrival order. Buffered messages are looked at before the deadline
// and the disconnect flag, so those that came before a disconnect can still be read.
std::optional<Bytes> TestClient::next(int timeout_ms) {
    double until = now_ms() + timeout_ms;
    for (;;) {
        while (cursor < received.size()) {
            const Bytes& m = received[cursor++];
            if (!m.empty() && m[0] == PACKET_WORLD_UPDATE) continue; // they come on their own clock
            return m;
        }
        if (now_ms() >= until || disconnected) return std::nullopt;
        pump(5);
    }
}

// Messages with other ids are passed over for good, as the cursor does not go back; ask for ids in
// the order they arrive.
std::optional<Bytes> TestClient::next_with_id(uint8_t id, int timeout_ms) {
    double until = now_ms() + timeout_ms;
    for (;;) {
        while (cursor < received.size()) {
            const Bytes& m = received[cursor++];
            if (!m.empty() && m[0] == id) return m;
        }
        if (now_ms() >= until || disconnected) return std::nullopt;
        pump(5);
    }
}

bool TestClient::wait_disconnect(int timeout_ms) {
    double until = now_ms() + timeout_ms;
    while (!disconnected && now_ms() < until) pump(10);
    return disconnected;
}

void TestClient::disconnect() {
    enet_peer_disconnect(peer, 0);
    wait_disconnect(2000);
}

// Plays the client's side of joining up to the state packet. A missing or unexpected message
// returns early with ok still false and the fields gathered so far.
JoinResult join_until_state(TestClient& c, bool announce_extensions, bool cached) {
    JoinResult r;
    auto init = as<PacketHandshakeInit>(c.next());
    if (!init) return r;
    c.send(client_handshake_return(*init));
    if (!as<PacketVersionGet>(c.next())) return r;
    if (!as<PacketExtInfo>(c.next())) return r;
    c.send(client_version_send());
    if (announce_extensions)
        c.send(client_ext_info());
    else
        c.send(PacketExtInfo{});
    auto start = as<PacketMapStart>(c.next());
    if (!start) return r;
    r.start = *start;
    if (start->has_crc) c.send(PacketMapCached{uint8_t(cached ? 1 : 0)});
    for (;;) {
        auto m = c.next();
        if (!m || m->empty()) return r;
        if ((*m)[0] == PACKET_MAP_CHUNK) {
            // Skips the packet id in byte 0, so the chunks join into one zlib stream.
            r.zlib.insert(r.zlib.end(), m->begin() + 1, m->end());
            continue;
        }
        auto st = as<PacketStateData>(m);
        if (!st) return r;
        r.state = *st;
        break;
    }
    // Existing players follow at once; collect what is already there.
    c.pump(100);
    // Stops at the first other message and leaves the cursor on it for the next reader.
    while (c.cursor < c.received.size() && c.received[c.cursor][0] == PACKET_EXISTING_PLAYER) {
        r.existing.push_back(*as<PacketExistingPlayer>(c.received[c.cursor++]));
    }
    r.ok = true;
    return r;
}

std::optional<PacketCreatePlayer> join(TestClient& c, int8_t team, uint8_t weapon,
                                       const std::string& name, bool announce_extensions) {
    if (!join_until_state(c, announce_extensions).ok) return std::nullopt;
    c.send(PacketExistingPlayer{0, team, weapon, TOOL_GUN, 0, {10, 20, 30}, name});
    return as<PacketCreatePlayer>(c.next_with_id(PACKET_CREATE_PLAYER));
}

Bytes inflate_zlib(const Bytes& z) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // The whole stream is inflated in one call, so the output needs its full size up front. Data
    // over 8 MiB fails and gives an empty result, like corrupt data.
    Bytes out(8u << 20);
    size_t n = 0;
    libdeflate_result r =
        libdeflate_zlib_decompress(d, z.data(), z.size(), out.data(), out.size(), &n);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS) return {};
    out.resize(n);
    return out;
}

// Returns the raw response, status line and headers included, or an empty string if the connection
// fails. HTTP/1.0 lets the end of the connection mark the end of the reply.
std::string http_get(uint16_t port, const std::string& path) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return "";
    }
    // Each recv waits at most 5 seconds; a timeout ends the loop with what has arrived.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string req =
        "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, size_t(n));
    close(fd);
    return out;
}

// Sends one datagram and returns the first reply within the timeout. The host is in host byte
// order, and from_port is left untouched when nothing arrives.
static std::optional<std::string> ask(uint32_t host, uint16_t port, const std::string& payload,
                                      int timeout_ms, uint16_t* from_port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    // Without this option the socket may not send to a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in self = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self);
    sockaddr_in to = loopback(port);
    to.sin_addr.s_addr = htonl(host);
    sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    std::optional<std::string> out;
    if (poll(&p, 1, timeout_ms) == 1) {
        char buf[1024];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // An empty datagram gives an empty string, which differs from nullopt for no reply.
        if (n >= 0) out = std::string(buf, size_t(n));
        if (from_port) *from_port = ntohs(from.sin_port);
    }
    close(fd);
    return out;
}

std::optional<std::string> udp_ask(uint16_t port, const std::string& payload, int timeout_ms,
                                   uint16_t* from_port) {
    return ask(INADDR_LOOPBACK, port, payload, timeout_ms, from_port);
}

std::optional<std::string> udp_broadcast_ask(uint16_t port, const std::string& payload,
                                             uint16_t* from_port) {
    return ask(0x7FFFFFFF, port, payload, 2000, from_port); // 127.255.255.255
}
