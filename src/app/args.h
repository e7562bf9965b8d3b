// The client's command line: "--help", "--version", "--portable" and the server to join,
// as "-kel://host:port" (the documented form, its first character dropped) or as a bare
// "kel://host:port" link, the form a desktop's URL handler passes; or a demo to play, a
// path or "file://" address ending in ".cwdemo" (as a desktop passes an opened file).
#pragma once

#include <string>

struct AppArgs {
    bool help = false;
    bool version = false;
    bool portable = false; // the player's files in the working directory even when installed
    bool join = false;     // address holds what goes to the connection
    std::string address;
    std::string demo; // a demo file to play; empty for none
};

// "--portable" counts wherever it stands; of the other arguments only the first is
// looked at, the rest are ignored.
AppArgs app_parse_args(int argc, const char* const* argv);
