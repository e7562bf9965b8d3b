// A news body from the news service. At most the news limit of entries, each caption and
// address within its length, the tile size within its range, and an image only when it
// decoded whole within the side limit.
#include "front/documents.h"
#include "fuzz.h"

#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    std::vector<NewsItem> items = doc_news(body);
    FUZZ_CHECK(items.size() <= DOC_NEWS_MAX);
    for (const NewsItem& n : items) {
        FUZZ_CHECK(n.caption.size() <= 64 && n.url.size() <= 128);
        FUZZ_CHECK(n.caption.find('\0') == std::string::npos);
        FUZZ_CHECK(n.url.find('\0') == std::string::npos);
        FUZZ_CHECK(n.tilesize >= 0 && n.tilesize <= DOC_TILESIZE_MAX);
        if (n.rgba.empty()) {
            FUZZ_CHECK(n.width == 0 && n.height == 0);
        } else {
            FUZZ_CHECK(n.width >= 1 && n.width <= DOC_IMAGE_MAX_SIDE);
            FUZZ_CHECK(n.height >= 1 && n.height <= DOC_IMAGE_MAX_SIDE);
            FUZZ_CHECK(n.rgba.size() == size_t(n.width) * n.height * 4);
        }
    }
    return 0;
}
