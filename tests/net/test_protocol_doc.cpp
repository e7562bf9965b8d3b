// docs/protocol.md's table of messages is the one the layouts give: a message added or
// changed in net/protocol.h without its row (or a row edited by hand) fails here.
#include "net/protocol.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

TEST(ProtocolDoc, TheTableOfMessagesIsTheLayouts) {
    std::ifstream in(CW_SOURCE_DIR "/docs/protocol.md");
    ASSERT_TRUE(in) << "docs/protocol.md";
    std::string table, line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.starts_with("| Id | Name |")) inside = true;
        if (inside && !line.starts_with("|")) break;
        if (inside) table += line + "\n";
    }
    const std::string want = packet_doc_table();
    if (table != want) {
        const std::string path = CW_BINARY_DIR "/tests/protocol-table.md";
        std::ofstream(path) << want;
        FAIL() << "docs/protocol.md's table differs from the layouts; the table they give is in "
               << path;
    }
}
