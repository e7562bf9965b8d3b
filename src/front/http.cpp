/*
 * Drives one libcurl transfer per request, each with its own easy and multi handle. http_get only
 * prepares it; http_process, called repeatedly, does the network work, during which curl calls
 * on_body and on_header to fill the request, and finish settles the outcome once curl reports the
 * end. The callbacks hold the request's address, so it must stay in place until http_release.
 */
#include "front/http.h"

#include <curl/curl.h>

#include <mutex>
#include <new>

namespace {

std::once_flag g_curl_once;

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<HttpRequest*>(user);
    size_t n = size * count;
    // A fast sender would otherwise fill a whole poll: take a slice per frame.
    if (r->read_this_poll >= HTTP_READ_PER_POLL) {
        // Pausing refuses this chunk; curl keeps it and hands it over again once http_process
        // unpauses. The limit is tested before the chunk is counted, so a poll may pass it by part
        // of one chunk.
        r->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    r->read_this_poll += n;
    if (r->body.size() + n > r->max_body) {
        // The flag lets finish tell this abort from other write errors.
        r->too_large = true;
        return 0; // aborts the transfer
    }
    r->body.append(data, n);
    return n;
}

// The status line gives the reason phrase; curl keeps only the code.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<HttpRequest*>(user);
    size_t n = size * count;
    std::string line(data, n);
    if (line == "\r\n" || line == "\n") r->headers_ended = true;
    if (line.rfind("HTTP/", 0) == 0) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // For "HTTP/1.0 404 Not Found" the spaces at 8 and 12 leave "Not Found"; without a second
        // space the phrase is empty.
        size_t sp1 = line.find(' ');
        size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        r->reason_phrase = sp2 == std::string::npos ? "" : line.substr(sp2 + 1, 1023);
    }
    return n;
}

void finish(HttpRequest* r, CURLcode result) {
    long code = 0;
    curl_easy_getinfo(static_cast<CURL*>(r->easy), CURLINFO_RESPONSE_CODE, &code);
    r->response_code = static_cast<int>(code);
    char* type = nullptr;
    // curl owns this string and frees it with the handle, hence the copy.
    curl_easy_getinfo(static_cast<CURL*>(r->easy), CURLINFO_CONTENT_TYPE, &type);
    r->content_type = type ? std::string(type).substr(0, 255) : "";
    if (result == CURLE_OK && !r->headers_ended) {
        r->error = "no end of headers";
        r->status = HTTP_FAILED;
    } else if (result != CURLE_OK) {
        r->error = r->too_large ? "body too large" : curl_easy_strerror(result);
        r->status = HTTP_FAILED;
    } else if (code < 200 || code > 299) {
        r->error = "status " + std::to_string(code);
        r->status = HTTP_FAILED;
    } else {
        r->status = HTTP_COMPLETED;
    }
    // The text of an error page must not pass for a document.
    if (r->status == HTTP_FAILED) r->body.clear();
}

} // namespace

HttpRequest* http_get(const std::string& url, const HttpOptions& options) {
    if (url.rfind("http://", 0) != 0) return nullptr;
    std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto* r = new (std::nothrow) HttpRequest();
    if (!r) return nullptr;
    r->max_body = options.max_body;
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    r->easy = easy;
    r->multi = multi;
    if (!easy || !multi) {
        http_release(r);
        return nullptr;
    }
    // The services speak plain HTTP/1.0: a request line and the Host header, nothing else.
    curl_slist* headers = curl_slist_append(nullptr, "Accept:");
    // Stored before the next step that can fail, so that http_release frees the list; curl does
    // not copy it and needs it for the whole transfer.
    r->headers = headers;
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0) == CURLE_OK;
    if (!ok) {
        http_release(r);
        return nullptr;
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed, so its 3xx status ends as a failure in finish.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
    // Refuses early when the announced length is too big; on_body catches bodies that announce
    // none.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, r);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, r);
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // never a proxy from the environment
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        http_release(r);
        return nullptr;
    }
    return r;
}

int http_process(HttpRequest* r) {
    if (!r) return HTTP_FAILED;
    if (r->status != HTTP_PENDING) return r->status;
    // The allowance and the paused flag are reset before curl_easy_pause, which may call on_body
    // at once and pause again.
    r->read_this_poll = 0;
    if (r->paused) {
        r->paused = false;
        curl_easy_pause(static_cast<CURL*>(r->easy), CURLPAUSE_CONT);
    }
    int running = 0;
    if (curl_multi_perform(static_cast<CURLM*>(r->multi), &running) != CURLM_OK) {
        r->error = "multi interface failed";
        r->status = HTTP_FAILED;
        return r->status;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(static_cast<CURLM*>(r->multi), &left))
        if (msg->msg == CURLMSG_DONE) finish(r, msg->data.result);
    return r->status;
}

void http_release(HttpRequest* r) {
    if (!r) return;
    // The easy handle leaves the multi handle before either is cleaned up, and the header list
    // goes after them, as the transfer refers to it.
    if (r->multi && r->easy)
        curl_multi_remove_handle(static_cast<CURLM*>(r->multi), static_cast<CURL*>(r->easy));
    if (r->easy) curl_easy_cleanup(static_cast<CURL*>(r->easy));
    if (r->multi) curl_multi_cleanup(static_cast<CURLM*>(r->multi));
    curl_slist_free_all(static_cast<curl_slist*>(r->headers));
    delete r;
}
