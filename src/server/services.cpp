/*
 * Answers LAN discovery datagrams and small HTTP requests on non-blocking sockets, driven by
 * repeated calls to services_poll. services_open stores the descriptors in Services, where -1
 * means that service is off, and services_close puts them back to -1. A poll handles a bounded
 * batch of datagrams, then moves each HTTP connection on until it would block; a half-read request
 * or half-sent response waits in its HttpConnection for the next poll. The functions that build
 * replies work from ServiceInfo alone and touch no socket.
 */
#include "server/services.h"

#include "core/log.h"
#include "core/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Checked after each read is appended, so a request can reach 8192 + 2048 = 10240 bytes before
// reading stops.
constexpr size_t HTTP_REQUEST_MAX = 8192;
// Seconds from accept to the end of the response; progress does not extend it.
constexpr double HTTP_TIMEOUT = 5.0;
constexpr size_t HTTP_CONNECTIONS_MAX = 32;
constexpr size_t LAN_REPLY_MAX = 512; // what a client reads of a reply

// The bind text must be a dotted IPv4 address: inet_pton does not resolve names, so "localhost"
// gives false. Port and address are stored in network byte order.
bool make_address(const std::string& bind, int port, sockaddr_in& addr) {
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    if (bind.empty()) {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    return inet_pton(AF_INET, bind.c_str(), &addr.sin_addr) == 1;
}

void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Asks the system for the port, because a socket bound to port 0 only gets its number at bind.
uint16_t bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

std::string identifier(const ServiceInfo& info, const std::string& host) {
    return "kel://" + host + ":" + std::to_string(info.game_port);
}

// Discovery is for the local network: an answer fifty times the size of the question must
// not be reflected at an outside address.
bool local_sender(uint32_t host) {
    return host >> 24 == 127 || host >> 24 == 10 || (host >> 20) == 0xAC1 || // 172.16/12
           (host >> 16) == 0xC0A8 || (host >> 16) == 0xA9FE;                 // 192.168, 169.254
}

void lan_poll(Services& s, const ServiceInfo& info) {
    // At most 64 datagrams a poll, so a steady stream of them cannot hold up the server loop.
    for (int i = 0; i < 64; i++) {
        // Larger than the 8-byte question on purpose: a longer datagram then shows its greater
        // length and is ignored, where an 8-byte buffer would cut it down to a match.
        char buf[64];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n =
            recvfrom(s.lan_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return;
        if (n != 8 || memcmp(buf, "HELLOLAN", 8) != 0) continue;
        uint32_t host = ntohl(from.sin_addr.s_addr);
        if (!local_sender(host) || (s.loopback_only && host >> 24 != 127)) continue;
        std::string reply = services_lan_reply(info);
        int fd = s.reply_fd >= 0 ? s.reply_fd : s.lan_fd;
        sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

// On an accepted connection this is the address the client connected to, even when the listening
// socket is bound to any address. The documents can therefore name a host that this client can
// reach.
std::string local_host(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "127.0.0.1";
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

// True when the connection is finished and can be closed.
bool http_advance(HttpConnection& c, const ServiceInfo& info, double now) {
    // An empty response means the request is still being read. Once built it holds at least a
    // status line, so later polls go straight to sending.
    if (c.response.empty()) {
        char buf[2048];
        for (;;) {
            ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            if (n == 0) return true; // closed before asking
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                return true;
            }
            c.request.append(buf, size_t(n));
            if (c.request.size() > HTTP_REQUEST_MAX) break;
        }
        // The whole buffer is searched each time, so a blank line split between two reads is still
        // found. Bare newlines count as well as CRLF.
        bool complete = c.request.find("\r\n\r\n") != std::string::npos ||
                        c.request.find("\n\n") != std::string::npos;
        // An oversized request falls through and is answered from what has arrived, without
        // waiting for its blank line.
        if (!complete && c.request.size() <= HTTP_REQUEST_MAX) return now - c.opened > HTTP_TIMEOUT;
        c.response = services_http_response(c.request, info, local_host(c.fd));
    }
    while (c.sent < c.response.size()) {
        // MSG_NOSIGNAL makes a client that has gone away an ordinary error here; otherwise SIGPIPE
        // would by default end the process.
        ssize_t n =
            send(c.fd, c.response.data() + c.sent, c.response.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return now - c.opened > HTTP_TIMEOUT;
            return true;
        }
        c.sent += size_t(n);
    }
    return true;
}

void http_poll(Services& s, const ServiceInfo& info, double now) {
    // With 32 connections open, newcomers stay in the listen queue until one closes.
    while (s.connections.size() < HTTP_CONNECTIONS_MAX) {
        int fd = accept(s.http_fd, nullptr, nullptr);
        if (fd < 0) break;
        // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so without
        // this a slow client would block the loop in recv.
        set_nonblocking(fd);
        s.connections.push_back({fd, now, {}, {}, 0});
    }
    for (size_t i = 0; i < s.connections.size();) {
        if (http_advance(s.connections[i], info, now)) {
            close(s.connections[i].fd);
            // The next connection slides into index i, so i only advances when nothing was erased.
            s.connections.erase(s.connections.begin() + long(i));
        } else {
            i++;
        }
    }
}

} // namespace

bool services_open(Services& s, const std::string& bind, int lan_port, int http_port) {
    sockaddr_in addr;
    // Any free port: port 0, the system picks.
    const bool lan_any = lan_port == SERVICES_PORT_ANY, http_any = http_port == SERVICES_PORT_ANY;
    // Must be worked out before the clamp below, which turns SERVICES_PORT_ANY into 0, the value
    // bind takes as "pick one".
    const bool lan = lan_port > 0 || lan_any, http = http_port > 0 || http_any;
    lan_port = std::max(lan_port, 0);
    http_port = std::max(http_port, 0);
    if (lan) {
        if (!lan_any && (lan_port < 32882 || lan_port > 32891))
            log_warn("LAN port %d is outside 32882-32891, where clients look", lan_port);
        s.lan_fd = socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        // Several local servers may answer discovery on the same port; a port the system
        // picked stays this server's alone.
        if (!lan_any) setsockopt(s.lan_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // A socket bound to 127.0.0.1 never sees broadcasts to 127.255.255.255: a loopback
        // server listens everywhere and answers loopback senders only.
        std::string lan_bind = bind;
        if (bind.rfind("127.", 0) == 0) {
            lan_bind.clear();
            s.loopback_only = true;
        }
        if (s.lan_fd < 0 || !make_address(lan_bind, lan_port, addr) ||
            ::bind(s.lan_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            log_error("Cannot open the LAN port %d: %s", lan_port, strerror(errno));
            services_close(s);
            return false;
        }
        set_nonblocking(s.lan_fd);
        s.lan_port = bound_port(s.lan_fd);
    }
    if (http) {
        s.http_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        // Lets a restarted server bind the port while old connections still linger in TIME_WAIT.
        setsockopt(s.http_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (s.http_fd < 0 || !make_address(bind, http_port, addr) ||
            ::bind(s.http_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(s.http_fd, 16) != 0) {
            log_error("Cannot open the HTTP port %d: %s", http_port, strerror(errno));
            // Also closes the LAN socket opened above, so a failure leaves neither service open.
            services_close(s);
            return false;
        }
        set_nonblocking(s.http_fd);
        s.http_port = bound_port(s.http_fd);
    }
    return true;
}

// reply_fd stays open, as it is the game socket. With the descriptors back at -1, a second close
// or a later poll does nothing.
void services_close(Services& s) {
    if (s.lan_fd >= 0) close(s.lan_fd);
    if (s.http_fd >= 0) close(s.http_fd);
    for (HttpConnection& c : s.connections) close(c.fd);
    s.connections.clear();
    s.lan_fd = s.http_fd = -1;
}

// `now` must come from one clock across calls, since connection ages are differences between its
// values.
void services_poll(Services& s, const ServiceInfo& info, double now) {
    if (s.lan_fd >= 0) lan_poll(s, info);
    if (s.http_fd >= 0) http_poll(s, info, now);
}

std::string services_lan_reply(const ServiceInfo& info) {
    // Invalid UTF-8 in a name must not throw: replace it.
    auto dump = [](const nlohmann::json& j) {
        return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    std::string name = info.name;
    for (;;) {
        nlohmann::json j = {{"name", name},
                            {"game_mode", info.game_mode},
                            {"map", info.map},
                            {"players_current", info.players_current},
                            {"players_max", info.players_max},
                            {"bots", info.bots}};
        std::string out = dump(j);
        // The size is taken after dumping, since escapes and replaced bytes lengthen the text.
        // With a short map name, a 1000-byte name is tried at 1000, 500 and then 250 bytes, which
        // fits. An empty name ends the loop even if the rest is still too long.
        if (out.size() <= LAN_REPLY_MAX || name.empty()) return out;
        name.resize(name.size() / 2);
    }
}

std::string services_serverlist(const ServiceInfo& info, const std::string& host) {
    nlohmann::json server = {{"name", info.name},
                             {"identifier", identifier(info, host)},
                             {"map", info.map},
                             {"game_mode", info.game_mode},
                             {"country", ""},
                             {"players_current", info.players_current},
                             {"players_max", info.players_max},
                             {"bots", info.bots}};
    return nlohmann::json::array({server}).dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace);
}

// Each 3 bytes become 4 characters, with '=' where input ran out: the single byte 0x4D gives
// indexes 19 and 16, so "TQ==".
std::string base64_encode(const std::vector<uint8_t>& data) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < data.size()) v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= data[i + 2];
        out += abc[v >> 18 & 63];
        out += abc[v >> 12 & 63];
        out += i + 1 < data.size() ? abc[v >> 6 & 63] : '=';
        out += i + 2 < data.size() ? abc[v & 63] : '=';
    }
    return out;
}

std::string services_news(const ServiceInfo& info, const std::string& host) {
    nlohmann::json item = {{"caption", "Play on " + info.name},
                           {"url", identifier(info, host)},
                           {"tilesize", 2.0},
                           {"color", 0xFFFFFF},
                           {"image", base64_encode(info.news_png)}};
    return nlohmann::json::array({item}).dump(-1, ' ', false,
                                              nlohmann::json::error_handler_t::replace);
}

std::string services_http_response(const std::string& request, const ServiceInfo& info,
                                   const std::string& host) {
    auto respond = [](const char* status, const char* type, const std::string& body) {
        std::string r = std::string("HTTP/1.0 ") + status + "\r\nContent-Type: " + type +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n";
        return r + body;
    };
    size_t line_end = request.find_first_of("\r\n");
    std::string line = request.substr(0, line_end);
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp1 == std::string::npos) return respond("400 Bad Request", "text/plain", "Bad request\n");
    std::string method = line.substr(0, sp1);
    // Without a second space the path runs to the end of the line, so "GET /x" works too. For "GET
    // /x HTTP/1.0" the spaces are at 3 and 6, giving 6 - 3 - 1 = 2 characters.
    std::string path = line.substr(sp1 + 1, sp2 == std::string::npos ? sp2 : sp2 - sp1 - 1);
    path = path.substr(0, path.find('?'));
    log_info("HTTP %s %s", text_printable(method).c_str(), text_printable(path).c_str());
    if (method != "GET") return respond("405 Method Not Allowed", "text/plain", "GET only\n");
    if (path == "/serverlist.json")
        return respond("200 OK", "application/json", services_serverlist(info, host));
    if (path == "/cw/version/" || path == "/cw/version")
        return respond("200 OK", "text/plain", SERVICES_VERSION);
    if (path == "/cw/news/" || path == "/cw/news")
        return respond("200 OK", "application/json", services_news(info, host));
    return respond("404 Not Found", "text/plain", "Not found\n");
}
