// Recording the match: the record key and "[client] auto_record" (every connection from its
// first message), the recording's file in demos/ of the data folder (named like
// screenshots), what goes in (every message the connection receives, and the player's own
// keys, buttons, tool, colour and grenades as the server passes them on to the others),
// the snapshot a recording started in the middle of a match opens with, the chat lines,
// and the end with the connection. Main thread only; the writing is demo/writer's worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct DemoRecordOptions {
    bool auto_record = false;
    std::string client_version = "0.1.5";
};
extern DemoRecordOptions demo_record_options;

// The server the connection goes to, as the browser names it (the header keeps both).
void demo_note_server(const char* address, const char* name);

// The record key: starts a recording (with the match as it stands, or, while a map is
// still coming, once it is there) or stops the one running. Only while connected.
void demo_record_toggle(double now);
bool demo_recording();
// Stops the recording; the chat line names its file. An empty one is removed.
void demo_record_stop();
// Once a frame: a recording ends with its connection, and when its file cannot be written.
void demo_record_update();

// The session's hooks (session_seams.message_received and .message_sent).
void demo_record_received(const uint8_t* message, size_t size);
void demo_record_sent(const uint8_t* message, size_t size);

// The name the next recording of this time (seconds since 1970) gets, before numbering:
// "demos/YYYY-MM-DD_HH-MM-SS.cwdemo" in local time.
std::string demo_record_name(int64_t time);
