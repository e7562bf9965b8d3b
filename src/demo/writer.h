// The file of a recording, written by a worker thread so that the frame only copies each
// message into a buffer: records as they come, a map compressed there into the messages
// that carry one, and the header's length and map name brought up to date after every
// write, so a recording whose program dies is readable up to its last write.
#pragma once

#include "demo/format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct DemoWriter;
// Destroying a writer that was not finished finishes it.
struct DemoWriterEnd {
    void operator()(DemoWriter* w) const;
};
using DemoWriterPtr = std::unique_ptr<DemoWriter, DemoWriterEnd>;

struct DemoWriterResult {
    size_t records = 0;     // written
    size_t bytes = 0;       // the whole file
    uint32_t length_ms = 0; // the last record's time
    bool failed = false;    // a write failed: the file holds what came before
};

// Takes an open file (its descriptor is closed by demo_writer_finish), writes the header
// and starts the worker.
DemoWriterPtr demo_writer_start(int fd, const DemoHeader& header);
// One message (id byte first) at its time (never earlier than the last one's).
void demo_writer_add(DemoWriter& w, uint32_t time_ms, std::span<const uint8_t> message);
// A map's VXL bytes, compressed on the worker and written as its map pieces; with `start`,
// a map start of the compressed size (short form: no cache is looked in) comes first.
void demo_writer_add_map(DemoWriter& w, uint32_t time_ms, std::vector<uint8_t> vxl, bool start);
// The same from a file the worker reads (the map cache's), pieces only: it follows the
// server's own map start.
void demo_writer_add_map_file(DemoWriter& w, uint32_t time_ms, std::string path);
void demo_writer_set_map_name(DemoWriter& w, const std::string& name);
bool demo_writer_failed(const DemoWriter& w);
// Writes what is still waiting, stops the worker and closes the file.
DemoWriterResult demo_writer_finish(DemoWriterPtr w);

// The messages a map travels in: a short map start (with `start`) and its zlib stream in
// pieces of at most 8 KiB, each id byte first.
std::vector<std::vector<uint8_t>> demo_map_messages(std::span<const uint8_t> vxl, bool start);
