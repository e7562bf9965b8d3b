#include "session/address.h"

#include <gtest/gtest.h>

#include <string>

TEST(Address, Forms) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"kel://127.0.0.1:32887", "127.0.0.1", 32887},
        {"kel://127.0.0.1", "127.0.0.1", 32887},
        {"kel://16777343", "127.0.0.1", 32887},
        {"kel://16777343:4000", "127.0.0.1", 4000},
        {"kel://4294967295", "255.255.255.255", 32887},
        {"kel://localhost.localdomain:1234", "localhost.localdomain", 1234},
        {"-kel://127.0.0.2:99x", "127.0.0.2", 99}, // port read up to the first non-digit
        {"join kel://127.0.0.3:5", "127.0.0.3", 5},
        {"kel://16777343abc", "127.0.0.1", 32887}, // leading number only
    };
    for (const Case& c : cases) {
        NetAddress a;
        ASSERT_TRUE(net_address_parse(c.text, &a)) << c.text;
        EXPECT_STREQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
}

TEST(Address, Refused) {
    using namespace std::string_literals;
    std::string long_host = "kel://" + std::string(32, 'a') + ".b";
    const std::string cases[] = {
        "127.0.0.1:32887",   // no scheme
        "kel://",            // no host
        "kel://:32887",      // empty host
        "kel://127.0.0.1:",  // empty port
        "kel://127.0.0.1:0", // port 0
        "kel://127.0.0.1:65536",
        "kel://4294967296", // integer form past 32 bits
        "kel://localhost",  // neither dotted nor a number
        long_host,          // would not fit the host buffer
        "kel://\0.1"s,      // would be an empty host
        "kel://127.0\0.0.1:32887"s,
        "kel://127.0.0.1:32887\0"s,
    };
    for (const std::string& text : cases) {
        NetAddress a;
        EXPECT_FALSE(net_address_parse(text, &a)) << text;
    }
    NetAddress a;
    std::string fits = "kel://" + std::string(29, 'a') + ".b"; // 31 characters
    ASSERT_TRUE(net_address_parse(fits, &a));
    EXPECT_EQ(std::string(a.host).size(), 31u);
}
