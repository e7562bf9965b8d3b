// The demo file (docs/demo.md): a header (magic, format version, the protocol and client
// versions, when the recording started, the server's address and name, the map's name and
// the length so far), then records of (time in milliseconds since the start, length, one
// server message as received, id byte first). Writing it, and reading files from outside:
// every size bounded, a record cut off by the file's end ignored (a recording whose
// program died), anything else out of order a damaged file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr uint8_t DEMO_MAGIC[8] = {'C', 'W', 'D', 'E', 'M', 'O', 0x1A, '\n'};
inline constexpr uint16_t DEMO_FORMAT_VERSION = 1;
// The header this version writes; a later version's may be longer (up to the maximum), and
// the records start where its size field says.
inline constexpr size_t DEMO_HEADER_SIZE = 256;
inline constexpr size_t DEMO_HEADER_MAX = 4096;
inline constexpr size_t DEMO_RECORD_HEAD = 8; // u32 time, u32 length
// One message: what a server may send in one packet.
inline constexpr size_t DEMO_MESSAGE_MAX = 1u << 20;
// A whole file played back (it is read into memory): some eight hours of a full server's
// match; and at most this many records (a day's worth at 100 a second).
inline constexpr size_t DEMO_FILE_MAX = 256u << 20;
inline constexpr size_t DEMO_RECORDS_MAX = 8u << 20;
inline constexpr const char* DEMO_EXTENSION = ".cwdemo";

// Where the header keeps what a recording learns as it goes (the writer patches them).
inline constexpr size_t DEMO_LENGTH_OFFSET = 24;
inline constexpr size_t DEMO_TEXT_FIELD = 64; // address, server name and map name
inline constexpr size_t DEMO_VERSION_FIELD = 16;
inline constexpr size_t DEMO_MAP_NAME_OFFSET = 176;

struct DemoHeader {
    uint16_t version = DEMO_FORMAT_VERSION;
    uint8_t protocol = 3;       // the game protocol's version the connection spoke
    int64_t start_time = 0;     // seconds since 1970, UTC
    uint32_t length_ms = 0;     // the last record's time (kept up to date while recording)
    std::string client_version; // "0.1.5"
    std::string server_address; // "kel://127.0.0.1:32887"
    std::string server_name;    // as the server list named it; may be empty
    std::string map_name;       // may be empty
};

enum DemoStatus : uint8_t {
    DEMO_OK = 0,
    DEMO_NOT_A_DEMO, // no magic, or a header too short for its own size
    DEMO_TOO_NEW,    // a later format version
    DEMO_DAMAGED,    // records out of order past some point
    DEMO_TOO_LARGE,  // above DEMO_FILE_MAX
    DEMO_UNREADABLE, // missing, or could not be read
};
// "not a demo", "made by a newer version", ... for messages and the log.
const char* demo_status_text(DemoStatus status);

// DEMO_HEADER_SIZE bytes; the texts cut to their fields.
std::vector<uint8_t> demo_header_encode(const DemoHeader& header);
// The bytes of one text field (cut, NUL padded), for patching a written header.
std::vector<uint8_t> demo_text_field(const std::string& text, size_t size = DEMO_TEXT_FIELD);
// Reads the header of a file (at least its first DEMO_HEADER_SIZE bytes); *records_at gets
// where the records start. Texts end at their field's first NUL.
DemoStatus demo_header_read(std::span<const uint8_t> bytes, DemoHeader* out,
                            size_t* records_at = nullptr);

// Appends one record.
void demo_record_append(std::vector<uint8_t>& out, uint32_t time_ms,
                        std::span<const uint8_t> message);

struct DemoRecordRef {
    uint32_t time_ms;
    uint32_t offset; // of the message in the file
    uint32_t size;   // of the message, 1 .. DEMO_MESSAGE_MAX
};

// Every readable record of a file, in order.
struct DemoIndex {
    DemoStatus status = DEMO_NOT_A_DEMO;
    DemoHeader header;
    std::vector<DemoRecordRef> records;
    uint32_t length_ms = 0; // time of the last record read
    bool cut = false;       // the last record runs past the end: it is left out
    size_t damaged_at = 0;  // with DEMO_DAMAGED: the offset of the record that is not sound
};

// Reads the header and walks the records. A record that runs past the file's end ends the
// demo (cut); one of length 0 or above DEMO_MESSAGE_MAX, earlier than the one before, or
// past DEMO_RECORDS_MAX ends it as damaged: what came before it stays playable.
DemoIndex demo_index(std::span<const uint8_t> file);
