// The server's side services: the JSON answer to "HELLOLAN" on the LAN port, and a tiny
// HTTP/1.0 server for the server list, the newest version and the news feed. Polled
// without blocking from the server loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ServiceInfo {
    std::string name;
    std::string game_mode; // "ctf" or "tc"
    std::string map;
    int players_current = 0; // bots included
    int players_max = 0;
    int bots = 0;
    uint16_t game_port = 0;
    std::vector<uint8_t> news_png; // the news tile
};

struct HttpConnection {
    int fd = -1;
    double opened = 0;
    std::string request;
    std::string response;
    size_t sent = 0;
};

struct Services {
    int lan_fd = -1;
    // Replies to "HELLOLAN" leave from the game socket: clients take the sender's port for
    // the game port.
    int reply_fd = -1;
    bool loopback_only = false; // bound to loopback: answer loopback senders only
    int http_fd = -1;
    uint16_t lan_port = 0;
    uint16_t http_port = 0;
    std::vector<HttpConnection> connections;
};

// A port the system picks among the free ones, this socket's alone (tests: nothing else
// can take it before the server binds it, nor share it).
constexpr int SERVICES_PORT_ANY = -1;
// Opens what is asked for (port 0: not opened). False when a socket cannot be bound.
bool services_open(Services& s, const std::string& bind, int lan_port, int http_port);
void services_close(Services& s);
// Answers whatever is waiting; never blocks.
void services_poll(Services& s, const ServiceInfo& info, double now);

// The documents, for tests and the HTTP answers.
std::string services_lan_reply(const ServiceInfo& info);
std::string services_serverlist(const ServiceInfo& info, const std::string& host);
std::string services_news(const ServiceInfo& info, const std::string& host);
constexpr const char* SERVICES_VERSION = "v0.1.5";
// The full HTTP response for a request ("GET /path HTTP/1.0 ..."); host is the address the
// client reached us on.
std::string services_http_response(const std::string& request, const ServiceInfo& info,
                                   const std::string& host);
std::string base64_encode(const std::vector<uint8_t>& data);
