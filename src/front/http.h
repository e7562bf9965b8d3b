// The HTTP/1.0 client of the front end's services (server list, version, news): libcurl's
// multi interface with its threaded resolver, polled without blocking once a frame.
// Bodies are capped, every stage has a time-out, and only a 2xx answer completes.
//
//   http_get(url, options)   starts a request ("http://" only); null when it cannot start
//   http_process(request)    advances it: HTTP_PENDING, HTTP_COMPLETED or HTTP_FAILED
//   http_release(request)    stops and frees it (any state)
#pragma once

#include <cstddef>
#include <string>

enum HttpStatus {
    HTTP_PENDING = 0,
    HTTP_COMPLETED = 1,
    HTTP_FAILED = 2,
};

// Body bytes one poll takes at most; the rest waits for the next frame.
constexpr size_t HTTP_READ_PER_POLL = 128 * 1024;

struct HttpOptions {
    long connect_timeout_ms = 4000;
    long total_timeout_ms = 10000;
    size_t max_body = 4u << 20;
};

struct HttpRequest {
    int status = HTTP_PENDING;
    int response_code = 0;
    std::string reason_phrase; // after the code on the status line, at most 1023 bytes
    std::string content_type;  // empty when absent, at most 255 bytes
    std::string body;          // valid when completed
    std::string error;         // why it failed, for the log
    void* easy = nullptr;
    void* multi = nullptr;
    void* headers = nullptr;
    size_t max_body = 0;
    bool too_large = false;
    bool headers_ended = false;
    bool paused = false;
    size_t read_this_poll = 0;
};

HttpRequest* http_get(const std::string& url, const HttpOptions& options = {});
int http_process(HttpRequest* request);
void http_release(HttpRequest* request);
