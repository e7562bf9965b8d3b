/*
 * Keeps slow work off the recording thread: callers pack messages into memory or queue whole maps
 * under a mutex, while one worker takes the list, compresses maps and writes to the file. Jobs run
 * in the order they were queued, so the file keeps the order of the calls. The first failed write
 * sets a flag that stops later ones, and finishing sets the stop flag, joins the worker and only
 * then reads its totals.
 */
#include "demo/writer.h"

#include "core/file.h"
#include "core/log.h"
#include "net/protocol.h"
#include "session/map_transfer.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t MAP_PIECE = 8192;
// The worker writes at least this often while messages come in.
constexpr auto WRITE_INTERVAL = std::chrono::milliseconds(250);

enum JobKind : uint8_t { JOB_RECORDS, JOB_MAP, JOB_MAP_FILE, JOB_MAP_NAME };

// Which fields count depends on the kind: records use bytes and the record count, a map uses bytes
// and start, a map file and a map name use only text. A name job has no time of its own.
struct Job {
    JobKind kind = JOB_RECORDS;
    uint32_t time_ms = 0;
    bool start = false;
    size_t records = 0;
    std::vector<uint8_t> bytes; // encoded records, or a map's VXL bytes
    std::string text;           // a path or a name
};

} // namespace

struct DemoWriter {
    int fd = -1;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Job> jobs;  // under mutex
    bool stopping = false;  // under mutex
    // Needs no lock because the worker never touches it; it sees only the times stored in jobs.
    uint32_t last_time = 0; // main thread: the latest time handed over
    std::atomic<bool> failed{false};
    // The worker's own.
    size_t records = 0, bytes = 0;
    // The length to put in the header and the one last put there. Both begin at 0, so nothing is
    // patched until a job with a later time has run.
    uint32_t written_time = 0, patched_time = 0;
};

namespace {

// pwrite leaves the descriptor's own position alone, so patching the header does not move the
// place where the next append lands. A short write counts as a failure too.
bool write_at(DemoWriter& w, size_t offset, std::span<const uint8_t> bytes) {
    if (w.failed) return false;
    if (pwrite(w.fd, bytes.data(), bytes.size(), off_t(offset)) != ssize_t(bytes.size())) {
        w.failed = true;
        return false;
    }
    return true;
}

bool append(DemoWriter& w, std::span<const uint8_t> bytes) {
    if (w.failed) return false;
    if (!file_write_all(w.fd, bytes)) {
        w.failed = true;
        return false;
    }
    // Counts appended bytes only: header patches overwrite bytes already counted.
    w.bytes += bytes.size();
    return true;
}

// All messages of one map share a time and go out in a single append, so they are counted together
// or not at all.
void write_messages(DemoWriter& w, uint32_t time, const std::vector<std::vector<uint8_t>>& ms) {
    std::vector<uint8_t> out;
    for (const auto& m : ms) demo_record_append(out, time, m);
    if (append(w, out)) w.records += ms.size();
}

void run(DemoWriter& w, Job& job) {
    switch (job.kind) {
    case JOB_RECORDS:
        if (append(w, job.bytes)) w.records += job.records;
        break;
    case JOB_MAP:
        write_messages(w, job.time_ms, demo_map_messages(job.bytes, job.start));
        break;
    case JOB_MAP_FILE: {
        std::optional<std::string> file = file_try_load(job.text, MAP_VXL_LIMIT);
        if (!file) {
            // The recording goes on without these map pieces; an unreadable file does not set the
            // failed flag.
            log_warn("demo: the cached map %s could not be read", job.text.c_str());
            break;
        }
        const uint8_t* p = reinterpret_cast<const uint8_t*>(file->data());
        write_messages(w, job.time_ms, demo_map_messages({p, file->size()}, false));
        break;
    }
    case JOB_MAP_NAME:
        write_at(w, DEMO_MAP_NAME_OFFSET, demo_text_field(job.text));
        break;
    }
    if (job.kind != JOB_MAP_NAME) w.written_time = std::max(w.written_time, job.time_ms);
}

void patch_length(DemoWriter& w) {
    if (w.patched_time == w.written_time) return;
    uint8_t le[4];
    // Least significant byte first: 1000 ms (0x3E8) becomes E8 03 00 00.
    for (int i = 0; i < 4; i++) le[i] = uint8_t(w.written_time >> (8 * i));
    if (write_at(w, DEMO_LENGTH_OFFSET, le)) w.patched_time = w.written_time;
}

void work(DemoWriter& w) {
    for (;;) {
        std::vector<Job> jobs;
        bool stopping;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            // Only stopping ends the wait early. New jobs do not wake the worker, so messages
            // gather for up to 250 ms and go out in one write.
            w.wake.wait_for(lock, WRITE_INTERVAL, [&] { return w.stopping; });
            jobs.swap(w.jobs);
            // Read under the same lock as the swap: whatever was queued before the flag was set is
            // in this last batch and is still written.
            stopping = w.stopping;
        }
        for (Job& job : jobs) run(w, job);
        patch_length(w);
        if (stopping) return;
    }
}

// The job messages go into: the last one when it holds records.
Job& records_job(DemoWriter& w) {
    // Call with the mutex held. Looking only at the last job keeps the order: two messages, a map
    // and another message make three jobs, not two.
    if (w.jobs.empty() || w.jobs.back().kind != JOB_RECORDS) w.jobs.emplace_back();
    return w.jobs.back();
}

void queue(DemoWriter& w, Job job) {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.jobs.push_back(std::move(job));
}

} // namespace

std::vector<std::vector<uint8_t>> demo_map_messages(std::span<const uint8_t> vxl, bool start) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    if (!c) CW_ALLOC_FAILED();
    // The bound is the worst case, so the stream fits; the resize after it cuts the buffer to the
    // size really used.
    std::vector<uint8_t> zlib(libdeflate_zlib_compress_bound(c, vxl.size()));
    zlib.resize(libdeflate_zlib_compress(c, vxl.data(), vxl.size(), zlib.data(), zlib.size()));
    libdeflate_free_compressor(c);
    std::vector<std::vector<uint8_t>> out;
    if (start)
        out.push_back(
            packet_encode(PACKET_FROM_SERVER, PacketMapStart{uint32_t(zlib.size()), false, 0, ""}));
    // A stream of 20000 bytes gives pieces of 8192, 8192 and 3616.
    for (size_t at = 0; at < zlib.size(); at += MAP_PIECE) {
        size_t n = std::min(MAP_PIECE, zlib.size() - at);
        PacketMapChunk piece;
        piece.data.assign(zlib.begin() + long(at), zlib.begin() + long(at + n));
        out.push_back(packet_encode(PACKET_FROM_SERVER, piece));
    }
    return out;
}

DemoWriterPtr demo_writer_start(int fd, const DemoHeader& header) {
    DemoWriterPtr w(new DemoWriter);
    w->fd = fd;
    // Written before the thread exists, so the header comes first in the file and the byte count
    // needs no lock.
    append(*w, demo_header_encode(header));
    w->worker = std::thread(work, std::ref(*w));
    return w;
}

void demo_writer_add(DemoWriter& w, uint32_t time_ms, std::span<const uint8_t> message) {
    // Times never run backwards: a message at 990 after one at 1000 is stored at 1000.
    time_ms = std::max(time_ms, w.last_time);
    w.last_time = time_ms;
    std::lock_guard<std::mutex> lock(w.mutex);
    Job& job = records_job(w);
    demo_record_append(job.bytes, time_ms, message);
    job.records++;
    job.time_ms = time_ms;
}

void demo_writer_add_map(DemoWriter& w, uint32_t time_ms, std::vector<uint8_t> vxl, bool start) {
    time_ms = std::max(time_ms, w.last_time);
    w.last_time = time_ms;
    Job job;
    job.kind = JOB_MAP;
    job.time_ms = time_ms;
    job.start = start;
    job.bytes = std::move(vxl);
    queue(w, std::move(job));
}

void demo_writer_add_map_file(DemoWriter& w, uint32_t time_ms, std::string path) {
    time_ms = std::max(time_ms, w.last_time);
    w.last_time = time_ms;
    Job job;
    job.kind = JOB_MAP_FILE;
    job.time_ms = time_ms;
    job.text = std::move(path);
    queue(w, std::move(job));
}

void demo_writer_set_map_name(DemoWriter& w, const std::string& name) {
    Job job;
    job.kind = JOB_MAP_NAME;
    job.text = name;
    queue(w, std::move(job));
}

bool demo_writer_failed(const DemoWriter& w) {
    return w.failed;
}

namespace {

DemoWriterResult finish(DemoWriter* w) {
    DemoWriterResult r;
    {
        std::lock_guard<std::mutex> lock(w->mutex);
        // Set under the mutex so that the worker cannot miss it between testing the flag and going
        // to sleep.
        w->stopping = true;
    }
    w->wake.notify_one();
    if (w->worker.joinable()) w->worker.join();
    // Counted as a failure because an earlier write's error may be reported only on close.
    if (close(w->fd) != 0) w->failed = true;
    r.records = w->records;
    r.bytes = w->bytes;
    r.length_ms = w->written_time;
    r.failed = w->failed;
    delete w;
    return r;
}

} // namespace

void DemoWriterEnd::operator()(DemoWriter* w) const {
    if (w) finish(w);
}

// Releasing the pointer keeps its deleter from finishing the writer a second time. A null writer
// gives an empty result.
DemoWriterResult demo_writer_finish(DemoWriterPtr w) {
    return w ? finish(w.release()) : DemoWriterResult{};
}
