// Reading the news feed off the main thread: its JSON and up to 31 PNG decodes take far
// longer than a frame, so a worker thread reads the body and the frame collects the
// entries once they are ready.
//
//   news_worker_start(body)   starts reading (a body still being read is finished first)
//   news_worker_poll(out)     true once, with the entries, when the reading is done
//   news_worker_stop()        waits for a running read and drops its result
#pragma once

#include "front/documents.h"

#include <string>
#include <string_view>
#include <vector>

void news_worker_start(std::string body);
bool news_worker_poll(std::vector<NewsItem>* out);
bool news_worker_busy();
void news_worker_stop();
// What the worker runs on a body (doc_news; tests hold it to see the frame go on).
extern std::vector<NewsItem> (*news_worker_read)(std::string_view body);
