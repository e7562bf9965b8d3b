// Shared by the demo tests: a scratch data folder, the client's handler table on a small
// map, a clock the test moves, the HUD's lines as the session hands them over, and demo
// files built message by message as a server would have sent them.
#pragma once

#include "core/clock.h"
#include "core/events.h"
#include "core/log.h"
#include "core/paths.h"
#include "demo/format.h"
#include "demo/playback.h"
#include "demo/recording.h"
#include "demo/writer.h"
#include "game/camera.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/step.h"
#include "net/protocol.h"
#include "session/connection.h"
#include "session/handlers.h"
#include "session/network.h"
#include "session/seams.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

struct DemoSeen {
    std::vector<std::string> chat, feed, center;
    int sounds = 0, particles = 0, sends = 0, resets = 0;
    double now = 1000.0;
};
inline DemoSeen seen;

// What the HUD does at a connection's reset, with the lines these tests record.
inline void demo_lines_reset(const Event&, void*) {
    seen.resets++;
    seen.chat.clear();
    seen.feed.clear();
    seen.center.clear();
}

// Messages at their times, as a server sent them, after a header.
struct DemoFile {
    DemoHeader header;
    std::vector<uint8_t> records;

    DemoFile() {
        header.client_version = "0.1.5";
        header.server_address = "kel://127.0.0.1:32887";
        header.server_name = "Test server";
        header.map_name = "flat";
        header.start_time = 1700000000;
    }
    DemoFile& add(uint32_t ms, const Packet& p) {
        demo_record_append(records, ms, packet_encode(PACKET_FROM_SERVER, p));
        header.length_ms = ms;
        return *this;
    }
    DemoFile& raw(uint32_t ms, const std::vector<uint8_t>& m) {
        demo_record_append(records, ms, m);
        header.length_ms = ms;
        return *this;
    }
    // A map start of the short form and the map in pieces.
    DemoFile& map(uint32_t ms, const std::vector<uint8_t>& vxl) {
        for (const auto& m : demo_map_messages(vxl, true)) raw(ms, m);
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = demo_header_encode(header);
        out.insert(out.end(), records.begin(), records.end());
        return out;
    }
    std::string write(const std::string& path) const {
        std::vector<uint8_t> b = bytes();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return path;
    }
};

// Two teams, capture the intel, the viewer (the recording player) id 0.
inline PacketStateData demo_state(uint8_t local = 0) {
    PacketStateData s;
    s.player_id = local;
    s.fog = {128, 232, 255};
    s.team_colors[0] = {0, 0, 255};
    s.team_colors[1] = {0, 255, 0};
    s.team_names[0] = "Blue";
    s.team_names[1] = "Green";
    s.mode = MODE_CTF;
    s.ctf.capture_limit = 10;
    s.ctf.scores[0] = 2;
    s.ctf.intel[0].position = {100, 250, 50};
    s.ctf.intel[1].position = {400, 250, 50};
    s.ctf.bases[0] = {80, 256, 50};
    s.ctf.bases[1] = {430, 256, 50};
    return s;
}

inline PacketKillAction demo_kill(uint8_t victim, uint8_t killer) {
    return PacketKillAction{victim, killer, KILL_WEAPON, 5};
}

class DemoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cw_demo_XXXXXX";
        dir_ = mkdtemp(tmpl);
        UserDirs dirs;
        dirs.portable = false;
        for (std::string& d : dirs.dir) d = dir_;
        user_dirs_set(dirs);
        seen = DemoSeen{};
        clock_set_source([] { return seen.now; });
        session_seams_reset();
        session_seams_install_live();
        session_seams.chat_add = [](uint32_t, const char* t) { seen.chat.push_back(t); };
        events_reset();
        event_listen(EVENT_PLAYER_KILLED, [](const Event& e, void*) {
            if (e.text[0]) seen.feed.push_back(e.text);
        });
        session_seams.center_message = [](const char* t, uint32_t, float) {
            seen.center.push_back(t);
        };
        session_seams.sound_at = [](const char*, float, float, float, int) { seen.sounds++; };
        session_seams.sound_local = [](const char*) { seen.sounds++; };
        session_seams.particles = [](float, float, float, uint32_t, float, float) {
            seen.particles++;
        };
        session_seams.send = [](const uint8_t*, size_t) { seen.sends++; };
        session_handlers_install(net_host.handlers);
        event_listen(EVENT_CONNECTION_RESET, demo_lines_reset);
        demo_record_options = DemoRecordOptions{};
        map_init();
        connection_reset();
        seen.resets = 0;
    }
    void TearDown() override {
        demo_play_stop();
        demo_record_stop();
        connection.session.connected = false;
        session_seams_reset();
        events_reset();
        clock_set_source(nullptr);
        user_dirs_set(user_dirs_portable());
        std::system(("rm -rf " + dir_).c_str());
    }

    // The session's part of a frame: a message through its handler, then the hook.
    void receive(const Packet& p) { receive_raw(packet_encode(PACKET_FROM_SERVER, p)); }
    void receive_raw(const std::vector<uint8_t>& m) {
        ASSERT_NE(net_host.handlers[m[0]], nullptr) << int(m[0]);
        net_host.handlers[m[0]](game, m.data() + 1, m.size() - 1);
        demo_record_received(m.data(), m.size());
        connection.session.packets_received++;
    }
    // Real seconds (the clock moves by them times its rate).
    void pass(double seconds) { seen.now += seconds; }
    // The clock and a frame of the playback.
    void play_for(double seconds) {
        pass(seconds);
        demo_play_update();
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string read(const std::string& p) const {
        std::stringstream s;
        s << std::ifstream(p, std::ios::binary).rdbuf();
        return s.str();
    }
    std::vector<uint8_t> read_bytes(const std::string& p) const {
        std::string s = read(p);
        return std::vector<uint8_t>(s.begin(), s.end());
    }

    std::string dir_;
};
