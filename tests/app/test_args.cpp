// The client's command line as a shell or a desktop's URL handler passes it.
#include "app/args.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Args, CommandLineForms) {
    struct Case {
        std::vector<const char*> argv; // after the program name
        bool help, version, portable, join;
        const char* address;
        const char* demo = "";
    } cases[] = {
        {{}, false, false, false, false, ""},
        {{"--help"}, true, false, false, false, ""},
        {{"--version"}, false, true, false, false, ""},
        {{"-kel://127.0.0.1:32887"}, false, false, false, true, "kel://127.0.0.1:32887"},
        // Any first character is dropped, as the documented form's dash is.
        {{"xkel://1.2.3.4"}, false, false, false, true, "kel://1.2.3.4"},
        // The URL handler's bare link, with the slash browsers add.
        {{"kel://127.0.0.1:32887"}, false, false, false, true, "kel://127.0.0.1:32887"},
        {{"kel://10.0.0.1/"}, false, false, false, true, "kel://10.0.0.1"},
        // A bare link that is no address still goes to the connection, which refuses it.
        {{"kel://"}, false, false, false, true, "kel://"},
        {{"http://127.0.0.1:1"}, false, false, false, true, "ttp://127.0.0.1:1"},
        {{""}, false, false, false, true, ""},
        {{"--portable"}, false, false, true, false, ""},
        {{"--portable", "kel://1.2.3.4:5"}, false, false, true, true, "kel://1.2.3.4:5"},
        {{"-kel://1.2.3.4:5", "--portable"}, false, false, true, true, "kel://1.2.3.4:5"},
        // Only the first other argument counts.
        {{"--help", "--version"}, true, false, false, false, ""},
        {{"-kel://1.2.3.4:5", "--help"}, false, false, false, true, "kel://1.2.3.4:5"},
        // A demo by its path, as a shell passes it or as a desktop's file address.
        {{"demos/a b.cwdemo"}, false, false, false, false, "", "demos/a b.cwdemo"},
        {{"--portable", "/x/Y.CWDEMO"}, false, false, true, false, "", "/x/Y.CWDEMO"},
        {{"file:///home/p/demos/a%20b.cwdemo"},
         false,
         false,
         false,
         false,
         "",
         "/home/p/demos/a b.cwdemo"},
        {{"file://localhost/d.cwdemo"}, false, false, false, false, "", "/d.cwdemo"},
        // Another machine's file, or one no path can name, is no demo here.
        {{"file://elsewhere/d.cwdemo"}, false, false, false, true, "ile://elsewhere/d.cwdemo"},
        {{"file:///d%00.cwdemo"}, false, false, false, true, "ile:///d%00.cwdemo"},
        {{"demo.cwdemo.txt"}, false, false, false, true, "emo.cwdemo.txt"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"cubewright"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        AppArgs a = app_parse_args(static_cast<int>(argv.size()), argv.data());
        std::string what = c.argv.empty() ? "(none)" : c.argv[0];
        EXPECT_EQ(a.help, c.help) << what;
        EXPECT_EQ(a.version, c.version) << what;
        EXPECT_EQ(a.portable, c.portable) << what;
        EXPECT_EQ(a.join, c.join) << what;
        EXPECT_EQ(a.address, c.address) << what;
        EXPECT_EQ(a.demo, c.demo) << what;
    }
}
