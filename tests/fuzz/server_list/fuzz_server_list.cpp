// A server-list body from the list service. Whatever it holds, the rows are at most the
// list's limit, each with its texts ended within their fields and no ping yet; a body
// that is an array of objects gives one row per object (up to the limit), and a byte
// order mark in front changes nothing.
#include "front/documents.h"
#include "fuzz_rows.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    std::vector<ServerEntry> rows = doc_server_list(body);
    FUZZ_CHECK(rows.size() <= SERVERLIST_MAX_ROWS);
    for (const ServerEntry& e : rows) {
        fuzz_check_row(e);
        FUZZ_CHECK(e.ping == -1);
    }
    if (body.substr(0, 3) == "\xEF\xBB\xBF") return 0;
    std::vector<ServerEntry> marked = doc_server_list("\xEF\xBB\xBF" + std::string(body));
    FUZZ_CHECK(marked.size() == rows.size());
    for (size_t i = 0; i < rows.size(); i++)
        FUZZ_CHECK(memcmp(&marked[i], &rows[i], sizeof rows[i]) == 0);
    return 0;
}
