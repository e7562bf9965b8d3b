// An HTTP response as the front end's services send it: a loopback listener answers the
// request with the input (after its first byte, which sets the body cap) and closes.
// The request always ends, and only a 2xx answer with whole headers completes, with a
// body within the cap taken from the response as sent; a failed one keeps no body and
// says why. The status line's reason and the content type stay within their limits.
#include "front/http.h"
#include "fuzz.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Listener {
    int fd = -1;
    uint16_t port = 0;
    std::mutex lock;
    std::string response; // what the next connection is answered with
};

Listener listener;

void serve_one(int c) {
    timeval tv{2, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        // libFuzzer's timer interrupts a receive with a time-out whatever the handler's flags.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        request.append(buf, size_t(n));
    }
    std::string response;
    {
        std::lock_guard<std::mutex> g(listener.lock);
        response = listener.response;
    }
    for (size_t sent = 0; sent < response.size();) {
        ssize_t n = send(c, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += size_t(n);
    }
    // Close only after the client has: closing with its bytes unread would reset the
    // connection and lose the answer.
    shutdown(c, SHUT_WR);
    for (;;) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
    }
}

void serve() {
    for (;;) {
        int c = accept(listener.fd, nullptr, nullptr);
        if (c < 0) continue;
        serve_one(c);
        close(c);
    }
}

bool contains_nocase(const std::string& text, const char* word) {
    auto it = std::search(text.begin(), text.end(), word, word + strlen(word), [](char a, char b) {
        return tolower(uint8_t(a)) == tolower(uint8_t(b));
    });
    return it != text.end();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    listener.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener.fd < 0 || bind(listener.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener.fd, 16) != 0 ||
        getsockname(listener.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        perror("fuzz_http: loopback listener");
        abort();
    }
    listener.port = ntohs(a.sin_port);
    std::thread(serve).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    HttpOptions options;
    options.connect_timeout_ms = 2000;
    options.total_timeout_ms = 4000;
    options.max_body = size_t(data[0]) * 16;
    std::string response(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        std::lock_guard<std::mutex> g(listener.lock);
        listener.response = response;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(listener.port) + "/list";
    HttpRequest* r = http_get(url, options);
    FUZZ_CHECK(r != nullptr);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    int status = HTTP_PENDING;
    while ((status = http_process(r)) == HTTP_PENDING) {
        FUZZ_CHECK(std::chrono::steady_clock::now() < until);
        std::this_thread::yield();
    }
    FUZZ_CHECK(r->reason_phrase.size() <= 1023 && r->content_type.size() <= 255);
    if (status == HTTP_COMPLETED) {
        FUZZ_CHECK(r->response_code >= 200 && r->response_code <= 299);
        FUZZ_CHECK(r->headers_ended && r->body.size() <= options.max_body);
        // Unless the body came in chunks, it is a run of the bytes sent.
        if (!contains_nocase(response, "chunked"))
            FUZZ_CHECK(response.find(r->body) != std::string::npos);
    } else {
        FUZZ_CHECK(status == HTTP_FAILED && r->body.empty() && !r->error.empty());
    }
    http_release(r);
    return 0;
}
