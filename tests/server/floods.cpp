#include "floods.h"

#include <enet/protocol.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

double flood_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double process_cpu_seconds(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = s.rfind(')'); // the name may hold spaces
    if (close == std::string::npos) return 0;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::string flood_address(int group, int n) {
    return "127." + std::to_string(group) + "." + std::to_string(n / 250) + "." +
           std::to_string(1 + n % 250);
}

namespace {

// `count` datagrams from `make(buf)` (which returns the size), from `sockets` ports.
template <class F>
void send_datagrams(uint16_t port, int count, int sockets, const std::string& from, F make) {
    std::vector<int> fds;
    for (int i = 0; i < std::max(1, sockets); i++) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in self{};
        self.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &self.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self);
        fds.push_back(fd);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t buf[1200];
    for (int i = 0; i < count; i++) {
        size_t n = make(buf);
        // A full socket buffer only slows the flood down.
        while (sendto(fds[size_t(i) % fds.size()], buf, n, 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to) < 0 &&
               errno == ENOBUFS) {}
    }
    for (int fd : fds) close(fd);
}

} // namespace

void flood_random_datagrams(uint16_t port, int count, int sockets, const std::string& from,
                            uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> size(1, 1200), byte(0, 255);
    send_datagrams(port, count, sockets, from, [&](uint8_t* buf) {
        int n = size(rng);
        for (int k = 0; k < n; k++) buf[k] = uint8_t(byte(rng));
        return size_t(n);
    });
}

void flood_connect_datagrams(uint16_t port, int count, int sockets, const std::string& from,
                             uint32_t seed) {
    std::mt19937 rng(seed);
    send_datagrams(port, count, sockets, from, [&](uint8_t* buf) {
        ENetProtocolHeader h{};
        h.peerID = ENET_HOST_TO_NET_16(uint16_t(int(ENET_PROTOCOL_MAXIMUM_PEER_ID) |
                                                int(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME)));
        h.sentTime = ENET_HOST_TO_NET_16(uint16_t(rng()));
        ENetProtocolConnect c{};
        c.header.command = uint8_t(int(ENET_PROTOCOL_COMMAND_CONNECT) |
                                   int(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
        c.header.channelID = 0xFF;
        c.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
        c.outgoingPeerID = ENET_HOST_TO_NET_16(uint16_t(rng() % 4096));
        c.incomingSessionID = uint8_t(rng());
        c.outgoingSessionID = uint8_t(rng());
        c.mtu = ENET_HOST_TO_NET_32(576 + rng() % 3500);
        c.windowSize = ENET_HOST_TO_NET_32(4096 + rng() % 65536);
        c.channelCount = ENET_HOST_TO_NET_32(1 + rng() % 255);
        c.incomingBandwidth = ENET_HOST_TO_NET_32(rng());
        c.outgoingBandwidth = ENET_HOST_TO_NET_32(rng());
        c.packetThrottleInterval = ENET_HOST_TO_NET_32(rng() % 10000);
        c.packetThrottleAcceleration = ENET_HOST_TO_NET_32(rng() % 32);
        c.packetThrottleDeceleration = ENET_HOST_TO_NET_32(rng() % 32);
        c.connectID = rng();
        c.data = ENET_HOST_TO_NET_32(3);
        memcpy(buf, &h, sizeof h);
        memcpy(buf + sizeof h, &c, sizeof c);
        return sizeof h + sizeof c;
    });
}

void HalfOpenFlood::send(uint16_t port, int count, int per_host, int group, int first,
                         int machines) {
    ENetAddress server{};
    enet_address_set_host_ip(&server, "127.0.0.1");
    server.port = port;
    for (int sent = 0, k = 0; sent < count; k++) {
        int n = std::min(std::max(1, per_host), count - sent);
        ENetAddress self{};
        int machine = first + k % std::max(1, machines);
        enet_address_set_host_ip(&self, flood_address(group, machine).c_str());
        ENetHost* h = enet_host_create(&self, size_t(n), 1, 0, 0);
        if (!h) return;
        for (int i = 0; i < n; i++) enet_host_connect(h, &server, 1, 3);
        enet_host_flush(h); // sent once; never serviced again, so nothing is answered
        hosts.push_back(h);
        sent += n;
    }
}

HalfOpenFlood::~HalfOpenFlood() {
    for (ENetHost* h : hosts) enet_host_destroy(h);
}

std::unique_ptr<TestClient> squat(uint16_t port, const std::string& from) {
    auto c = std::make_unique<TestClient>(from);
    if (!c->connect(port, 3) || !join_until_state(*c).ok) return nullptr;
    return c;
}

std::unique_ptr<TestClient> stall_download(uint16_t port, const std::string& from,
                                           int ack_delay_ms) {
    auto c = std::make_unique<TestClient>(from);
    if (!c->connect(port, 3)) return nullptr;
    // A slow line: the answers wait, and the server's round-trip estimate grows.
    for (int i = 0; ack_delay_ms > 0 && i < 12; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ack_delay_ms));
        c->pump(1);
    }
    auto init = as<PacketHandshakeInit>(c->next());
    if (!init) return nullptr;
    c->send(client_handshake_return(*init));
    c->send(client_version_send());
    c->send(client_ext_info());
    auto start = as<PacketMapStart>(c->next_with_id(PACKET_MAP_START));
    if (!start) return nullptr;
    if (start->has_crc) c->send(PacketMapCached{0});
    if (!c->next_with_id(PACKET_MAP_CHUNK)) return nullptr;
    return c; // from here on nobody services its host
}

bool HonestPlayer::join(uint16_t port, int8_t team, uint8_t weapon, const std::string& name) {
    if (!client.connect(port, 3)) return false;
    auto created = ::join(client, team, weapon, name);
    if (!created) return false;
    id = created->player_id;
    position = created->position;
    yaw = team == TEAM_SECOND ? 3.14159f : 0;
    client.send(PacketInputData{id, 0x01}); // forward, all the way
    return true;
}

void HonestPlayer::play(double t0, int ms) {
    client.pump(ms);
    double t = flood_now() - t0;
    for (const Bytes& m : client.received) {
        if (m.empty()) continue;
        if (m[0] == PACKET_WORLD_UPDATE) {
            updates.push_back(t);
            Packet packet;
            if (packet_decode(PACKET_FROM_SERVER, m, packet, false) != DECODE_OK) continue;
            for (const WorldUpdateEntry& e : std::get<PacketWorldUpdate>(packet).entries)
                if (e.player_id == id) position = e.position;
        } else if (m[0] == PACKET_CHAT_MESSAGE && m.size() > 2 && m[2] != CHAT_KIND_SYSTEM) {
            chat_lines++;
        }
    }
    client.received.clear();
    client.cursor = 0;
    if (t >= next_turn) {
        yaw += float(std::sin(t * 7.0 + id)) * 0.3f;
        client.send(PacketOrientationData{{std::cos(yaw), std::sin(yaw), 0}});
        next_turn = t + 0.05;
    }
    if (t >= next_fire) {
        firing = !firing;
        client.send(PacketWeaponInput{id, uint8_t(firing ? 1 : 0)});
        next_fire = t + (firing ? 0.5 : 2.5);
    }
    if (t >= next_position) {
        client.send(PacketPositionData{position});
        next_position = t + 1.0;
    }
    if (t >= next_chat) {
        client.send(PacketChatMessage{id, CHAT_KIND_ALL, "still here"});
        next_chat = t + 5.0;
    }
}

UpdateFigures update_figures(const std::vector<double>& times, double from, double to) {
    UpdateFigures f;
    double last = from;
    for (double t : times) {
        if (t < from || t >= to) continue;
        f.max_gap = std::max(f.max_gap, t - last);
        last = t;
    }
    f.max_gap = std::max(f.max_gap, to - last);
    int seconds = int(std::floor(to - from));
    f.min_per_second = seconds > 0 ? 1 << 30 : 0;
    for (int s = 0; s < seconds; s++) {
        int n = 0;
        for (double t : times) n += t >= from + s && t < from + s + 1;
        f.min_per_second = std::min(f.min_per_second, n);
    }
    return f;
}
