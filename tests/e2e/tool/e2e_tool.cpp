// cw-e2e-tool: what the end-to-end tests need besides the client and the server.
//
//   compare A.vxl B.vxl             solid cells and surface colours of two maps
//   check MAP.vxl                   reads a map back: complete and well formed
//   flat MAP.vxl                    writes a map of nothing but the bottom layer
//   ray MAP.vxl ox oy oz dx dy dz   the first solid cell along a ray (game frame) and
//                                   its colour (0xRRGGBB)
//   build PORT X Y Z R G B          joins the server on loopback as a second player, goes
//                                   to wire cell (X, Y, Z) and builds one block of that
//                                   colour there
//   crowd PORT TEAM COUNT MAP.vxl X Z FX FZ SECONDS
//                                   joins COUNT players of a team, standing on the map's
//                                   ground in rows of four 1.5 apart centred on game (X, Z),
//                                   facing (FX, FZ); they stay SECONDS, then leave.
//                                   Players go to their places as a client would: the
//                                   server takes a position only near its own (start the
//                                   server with --spawn near them), so from farther away
//                                   they walk there first.
//                                   TEAM 2: both teams in turn, as the server lets teams
//                                   grow only level. What reaches them is printed: "player
//                                   N health H", "player N killed by K kind C", "player N
//                                   sees a grenade from T fuse F at X Y Z", "player N hears
//                                   T kind C: TEXT"
//   diff A.vxl B.vxl                every cell whose solidity differs, as "cell X Y Z
//                                   added|removed RRGGBB" (wire cell, B's colour)
//   stage MAP.vxl                   writes a map of flat ground, its top at height 23
//                                   (wire depth 40), for tests that need the ground level
//   fetch PORT MAP.vxl              joins the server as far as its map and writes the map
//                                   it serves: the server's own map as it is now
//   chat PORT NAME TEXT SECONDS     joins as a spectator called NAME, says TEXT to everyone,
//                                   stays SECONDS, then leaves
//   rest MAP.vxl X Z                where a player dropped into column (X, Z) comes to rest
//                                   (game frame)
#include "../../server/harness.h"
#include "core/file.h"
#include "game/player.h"
#include "sim/raycast.h"
#include "world/vxl.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

bool load(const char* path, VxlMap* map) {
    auto bytes = file_try_load(path, 64u << 20);
    if (!bytes) {
        fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    if (!vxl_create(map, 512, 512, 64, reinterpret_cast<const uint8_t*>(bytes->data()),
                    bytes->size())) {
        fprintf(stderr, "%s is not a complete 512 x 512 x 64 map\n", path);
        return false;
    }
    return true;
}

int compare(const char* a_path, const char* b_path) {
    VxlMap a{}, b{};
    if (!load(a_path, &a) || !load(b_path, &b)) return 2;
    long solid = 0, colour = 0, cells = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++)
            for (int z = 0; z < 64; z++) {
                bool sa = vxl_is_solid(&a, x, y, z), sb = vxl_is_solid(&b, x, y, z);
                cells += sa;
                if (sa != sb) {
                    if (solid++ < 5) printf("solid differs at %d %d %d\n", x, y, z);
                    continue;
                }
                if (sa && vxl_is_surface(&a, x, y, z) &&
                    (vxl_get_color(&a, x, y, z) & 0xFFFFFF) !=
                        (vxl_get_color(&b, x, y, z) & 0xFFFFFF)) {
                    if (colour++ < 5) printf("colour differs at %d %d %d\n", x, y, z);
                }
            }
    printf("solid cells %ld, solid differences %ld, colour differences %ld\n", cells, solid,
           colour);
    vxl_free(&a);
    vxl_free(&b);
    return solid == 0 && colour == 0 ? 0 : 1;
}

int diff(const char* a_path, const char* b_path) {
    VxlMap a{}, b{};
    if (!load(a_path, &a) || !load(b_path, &b)) return 2;
    long n = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++)
            for (int z = 0; z < 64; z++) {
                bool sa = vxl_is_solid(&a, x, y, z), sb = vxl_is_solid(&b, x, y, z);
                if (sa == sb) continue;
                if (n++ < 1000)
                    printf("cell %d %d %d %s %06X\n", x, y, z, sb ? "added" : "removed",
                           vxl_get_color(&b, x, y, z) & 0xFFFFFF);
            }
    printf("%ld cells differ\n", n);
    vxl_free(&a);
    vxl_free(&b);
    return 0;
}

int check(const char* path) {
    VxlMap m{};
    if (!load(path, &m)) return 1;
    std::vector<uint8_t> again;
    vxl_encode(&m, again);
    VxlMap n{};
    bool same = vxl_create(&n, 512, 512, 64, again.data(), again.size()) != 0;
    long solid = 0;
    for (int y = 0; y < 512 && same; y++)
        for (int x = 0; x < 512; x++)
            for (int z = 0; z < 64; z++) {
                bool s = vxl_is_solid(&m, x, y, z);
                solid += s;
                if (s != vxl_is_solid(&n, x, y, z) ||
                    (s && vxl_get_color(&m, x, y, z) != vxl_get_color(&n, x, y, z)))
                    same = false;
            }
    printf("%s: %ld solid cells, %s\n", path, solid,
           same ? "reads back the same" : "differs when written again");
    vxl_free(&m);
    vxl_free(&n);
    return same ? 0 : 1;
}

int flat(const char* path) {
    VxlMap m{};
    std::vector<uint32_t> none(vxl_word_count(512, 512, 64), 0);
    auto colour = [](void*, int, int, int) -> uint32_t { return 0x3060A0; };
    if (!vxl_create_from_solid(&m, 512, 512, 64, none, colour, nullptr)) return 2;
    size_t n = vxl_write_file(&m, path);
    vxl_free(&m);
    return n > 0 ? 0 : 2;
}

int ray(char** argv) {
    VxlMap m{};
    if (!load(argv[0], &m)) return 2;
    glm::vec3 o(atof(argv[1]), atof(argv[2]), atof(argv[3]));
    glm::vec3 d(atof(argv[4]), atof(argv[5]), atof(argv[6]));
    auto solid = [&m](int x, int y, int z) {
        if (y >= 64) return false;
        if (y < 0) return true;
        x &= 511;
        z &= 511;
        return vxl_is_solid(&m, x, z, 63 - y);
    };
    auto hit = map_ray_cast(RAY_CAST_SOLID, o, d, map_query_of(solid));
    if (!hit) {
        printf("none\n");
        return 1;
    }
    printf("%d %d %d %06X %d %d %d\n", hit->x, hit->y, hit->z,
           vxl_get_color(&m, hit->x, hit->z, 63 - hit->y) & 0xFFFFFF, hit->prev_x, hit->prev_y,
           hit->prev_z);
    vxl_free(&m);
    return 0;
}

// Where a player dropped into the column (x, z) comes to rest (game frame).
glm::vec3 rest_position(VxlMap& m, float x, float z) {
    auto solid = [&m](int cx, int cy, int cz) {
        if (cy >= 64) return false;
        if (cy < 0) return true;
        return vxl_is_solid(&m, cx & 511, cz & 511, 63 - cy);
    };
    int top = 63;
    while (top > 0 && !solid(int(x), top, int(z))) top--;
    Player p{};
    p.pos = p.eye = glm::vec3(x, float(top) + 3.0f, z);
    p.orientation = glm::vec3(1, 0, 0);
    p.alive = p.connected = 1;
    p.climb_time = -100;
    BodyStepEnv env;
    env.map = map_query_of(solid);
    for (int i = 0; i < 600; i++) {
        env.now = float(i) / 60.0f;
        body_step_alive(p, env);
        if (!p.airborne && std::fabs(p.velocity.y) < 1e-4f && i > 30) break;
    }
    return p.pos;
}

// The players of the tool, each going to its place: walking (the server's movement) while
// farther than a step of the server's slack, then saying where it stands, which the server
// takes that near. False when one could not get there in time or the server refused.
struct Goer {
    TestClient* client;
    uint8_t id;
    glm::vec3 spot; // game frame, at rest on the ground
    WireVec3 at;    // the latest place the server gave it (the spawn first)
    size_t seen = 0, claimed_at = 0;
    bool claimed = false;
};

void latest_position(Goer& g) {
    for (; g.seen < g.client->received.size(); g.seen++) {
        const Bytes& m = g.client->received[g.seen];
        if (m.empty() || m[0] != PACKET_WORLD_UPDATE) continue;
        if (auto w = as<PacketWorldUpdate>(m))
            for (const WorldUpdateEntry& e : w->entries)
                if (e.player_id == g.id) g.at = e.position;
    }
}

bool go_to(std::vector<Goer>& goers, double seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t done = 0;
    while (done < goers.size()) {
        if (std::chrono::steady_clock::now() > until) {
            fprintf(stderr, "%zu players did not reach their places\n", goers.size() - done);
            return false;
        }
        for (Goer& g : goers) {
            g.client->pump(5);
            if (g.claimed) continue;
            latest_position(g);
            glm::vec3 here = wire_position_to_client(g.at), to = g.spot - here;
            to.y = 0;
            float d = glm::length(to);
            if (d < 2.0f) {
                // Near enough: stop, and say where it stands.
                g.client->send(PacketInputData{g.id, 0});
                g.client->send(PacketPositionData{client_position_to_wire(g.spot)});
                g.claimed = true;
                g.claimed_at = g.client->received.size();
                done++;
                continue;
            }
            to /= d;
            g.client->send(PacketOrientationData{client_direction_to_wire(to)});
            g.client->send(PacketInputData{g.id, PLAYER_KEY_FORWARD});
        }
    }
    // The server sends back a position it does not take.
    for (int i = 0; i < 40; i++)
        for (Goer& g : goers) g.client->pump(5);
    for (Goer& g : goers)
        for (size_t i = g.claimed_at; i < g.client->received.size(); i++)
            if (!g.client->received[i].empty() &&
                g.client->received[i][0] == PACKET_POSITION_DATA) {
                fprintf(stderr, "player %d was not let stand at its place\n", g.id);
                return false;
            }
    return true;
}

int build(char** argv) {
    uint16_t port = uint16_t(atoi(argv[0]));
    int x = atoi(argv[1]), y = atoi(argv[2]), z = atoi(argv[3]);
    Rgb colour{uint8_t(atoi(argv[4])), uint8_t(atoi(argv[5])), uint8_t(atoi(argv[6]))};
    TestClient c;
    if (!c.connect(port, 3)) {
        fprintf(stderr, "no connection\n");
        return 2;
    }
    JoinResult r = join_until_state(c);
    VxlMap m{};
    Bytes vxl = r.ok ? inflate_zlib(r.zlib) : Bytes{};
    if (!r.ok || !vxl_create(&m, 512, 512, 64, vxl.data(), vxl.size())) {
        fprintf(stderr, "no map\n");
        return 2;
    }
    c.send(PacketExistingPlayer{0, 0, 0, TOOL_GUN, 0, {10, 20, 30}, "builder"});
    auto created = as<PacketCreatePlayer>(c.next_with_id(PACKET_CREATE_PLAYER));
    if (!created) {
        fprintf(stderr, "no join\n");
        return 2;
    }
    uint8_t id = created->player_id;
    // The server builds only within reach: stand on the cell's column first.
    std::vector<Goer> me{{&c, id, rest_position(m, x + 0.5f, y + 0.5f), created->position}};
    me[0].seen = c.cursor;
    vxl_free(&m);
    if (!go_to(me)) return 1;
    c.cursor = c.received.size();
    c.send(PacketSetColor{id, colour});
    c.send(PacketSetTool{id, TOOL_BLOCK});
    c.send(PacketBlockAction{id, BLOCK_ACTION_BUILD, x, y, z});
    for (;;) {
        auto echo = as<PacketBlockAction>(c.next_with_id(PACKET_BLOCK_ACTION, 5000));
        if (!echo) {
            fprintf(stderr, "the server did not confirm the block\n");
            return 1;
        }
        if (echo->x == x && echo->y == y && echo->z == z) break;
    }
    printf("built %d %d %d as player %d\n", x, y, z, id);
    c.disconnect();
    return 0;
}

// What one standing player hears, as lines the test reads.
void report(TestClient& c, int id) {
    while (c.cursor < c.received.size()) {
        Packet p;
        const Bytes& m = c.received[c.cursor++];
        if (packet_decode(PACKET_FROM_SERVER, m, p, false) != DECODE_OK) continue;
        if (auto* hp = std::get_if<PacketSetHP>(&p)) {
            printf("player %d health %d\n", id, hp->health);
        } else if (auto* k = std::get_if<PacketKillAction>(&p)) {
            if (k->victim == id) printf("player %d killed by %d kind %d\n", id, k->killer, k->kind);
        } else if (auto* g = std::get_if<PacketGrenade>(&p)) {
            printf("player %d sees a grenade from %d fuse %.3f at %.2f %.2f %.2f\n", id,
                   g->player_id, g->fuse, g->position.x, g->position.y, g->position.z);
        } else if (auto* t = std::get_if<PacketChatMessage>(&p)) {
            printf("player %d hears %d kind %d: %s\n", id, t->player_id, t->kind, t->text.c_str());
        }
        fflush(stdout);
    }
}

int stage(const char* path) {
    VxlMap m{};
    std::vector<uint32_t> solid(vxl_word_count(512, 512, 64), 0);
    auto set = [&](int x, int y, int z) {
        size_t i = (size_t(y) * 512 + size_t(x)) * 64 + size_t(z);
        solid[i / 32] |= 1u << (i % 32);
    };
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++)
            for (int z = 40; z < 64; z++) set(x, y, z);
    // Grass in a faint checker, so one block stands out from the next.
    auto colour = [](void*, int x, int y, int) -> uint32_t {
        return (x + y) % 2 ? 0x4A8C3A : 0x44823A;
    };
    if (!vxl_create_from_solid(&m, 512, 512, 64, solid, colour, nullptr)) return 2;
    size_t n = vxl_write_file(&m, path);
    vxl_free(&m);
    return n > 0 ? 0 : 2;
}

int fetch(char** argv) {
    uint16_t port = uint16_t(atoi(argv[0]));
    TestClient c;
    if (!c.connect(port, 3)) {
        fprintf(stderr, "no connection\n");
        return 2;
    }
    JoinResult r = join_until_state(c);
    if (!r.ok) {
        fprintf(stderr, "no map\n");
        return 2;
    }
    Bytes vxl = inflate_zlib(r.zlib);
    c.disconnect();
    if (!file_write(argv[1], std::span<const uint8_t>(vxl))) {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        return 2;
    }
    printf("fetched %zu bytes\n", vxl.size());
    return 0;
}

int crowd(char** argv) {
    uint16_t port = uint16_t(atoi(argv[0]));
    int team = atoi(argv[1]), count = atoi(argv[2]);
    VxlMap m{};
    if (!load(argv[3], &m)) return 2;
    float x = float(atof(argv[4])), z = float(atof(argv[5]));
    glm::vec3 facing(float(atof(argv[6])), 0, float(atof(argv[7])));
    if (glm::length(facing) > 0) facing = glm::normalize(facing);
    double seconds = atof(argv[8]);
    std::vector<std::unique_ptr<TestClient>> clients;
    std::vector<int> ids;
    std::vector<Goer> goers;
    for (int i = 0; i < count; i++) {
        // Each from a loopback address of its own, as players on machines of their own:
        // the server limits the connections from one address.
        auto c = std::make_unique<TestClient>("127.0.3." + std::to_string(1 + i % 250));
        if (!c->connect(port, 3)) {
            fprintf(stderr, "no connection for player %d\n", i);
            return 2;
        }
        int8_t own = int8_t(team == 2 ? i % 2 : team);
        auto created = join(*c, own, uint8_t(i % 3), "stand" + std::to_string(i));
        if (!created) {
            fprintf(stderr, "no join for player %d\n", i);
            return 2;
        }
        // Rows of four across the facing direction, further rows behind.
        glm::vec3 side(-facing.z, 0, facing.x);
        float row = float(std::min(count, 4) - 1);
        glm::vec3 at = glm::vec3(x, 0, z) + side * (1.5f * float(i % 4) - 0.75f * row) -
                       facing * (1.5f * float(i / 4));
        goers.push_back(
            {c.get(), created->player_id, rest_position(m, at.x, at.z), created->position});
        goers.back().seen = c->cursor;
        ids.push_back(created->player_id);
        clients.push_back(std::move(c));
    }
    if (!go_to(goers)) return 1;
    for (Goer& g : goers) {
        g.client->send(PacketOrientationData{WireVec3{facing.x, facing.z, 0}});
        g.client->cursor = g.client->received.size(); // what reaches them from here on
        printf("player %d stands at %.2f %.2f %.2f\n", g.id, g.spot.x, g.spot.y, g.spot.z);
    }
    printf("crowd of %d in place\n", count);
    fflush(stdout);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
        for (size_t i = 0; i < clients.size(); i++) {
            clients[i]->pump(5);
            report(*clients[i], ids[i]);
        }
    for (auto& c : clients) c->disconnect();
    vxl_free(&m);
    return 0;
}

int chat(char** argv) {
    uint16_t port = uint16_t(atoi(argv[0]));
    TestClient c;
    if (!c.connect(port, 3)) {
        fprintf(stderr, "no connection\n");
        return 2;
    }
    auto created = join(c, TEAM_SPECTATOR, 0, argv[1]);
    if (!created) {
        fprintf(stderr, "no join\n");
        return 2;
    }
    c.send(PacketChatMessage{created->player_id, CHAT_KIND_ALL, argv[2]});
    printf("player %d said it\n", created->player_id);
    fflush(stdout);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(atof(argv[3]));
    while (std::chrono::steady_clock::now() < end) c.pump(5);
    c.disconnect();
    return 0;
}

int rest(char** argv) {
    VxlMap m{};
    if (!load(argv[0], &m)) return 2;
    glm::vec3 p = rest_position(m, float(atof(argv[1])), float(atof(argv[2])));
    printf("%.3f %.3f %.3f\n", p.x, p.y, p.z);
    vxl_free(&m);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "check") == 0) return check(argv[2]);
    if (argc == 4 && strcmp(argv[1], "diff") == 0) return diff(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "flat") == 0) return flat(argv[2]);
    if (argc == 9 && strcmp(argv[1], "ray") == 0) return ray(argv + 2);
    if (argc == 9 && strcmp(argv[1], "build") == 0) return build(argv + 2);
    if (argc == 11 && strcmp(argv[1], "crowd") == 0) return crowd(argv + 2);
    if (argc == 3 && strcmp(argv[1], "stage") == 0) return stage(argv[2]);
    if (argc == 4 && strcmp(argv[1], "fetch") == 0) return fetch(argv + 2);
    if (argc == 6 && strcmp(argv[1], "chat") == 0) return chat(argv + 2);
    if (argc == 5 && strcmp(argv[1], "rest") == 0) return rest(argv + 2);
    fprintf(stderr,
            "usage: cw-e2e-tool compare A B | diff A B | check MAP | flat MAP | ray MAP ox oy oz "
            "dx dy dz | build PORT X Y Z R G B | crowd PORT TEAM COUNT MAP X Z FX FZ SECONDS | "
            "stage MAP | fetch PORT MAP | chat PORT NAME TEXT SECONDS | rest MAP X Z\n");
    return 2;
}
