#include "app/args.h"

#include "demo/library.h"

#include <cstring>

AppArgs app_parse_args(int argc, const char* const* argv) {
    AppArgs a;
    const char* first = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--portable") == 0)
            a.portable = true;
        else if (!first)
            first = argv[i];
    }
    if (!first) return a;
    if (strcmp(first, "--help") == 0) {
        a.help = true;
    } else if (strcmp(first, "--version") == 0) {
        a.version = true;
    } else if (strncmp(first, "kel://", 6) == 0) {
        a.join = true;
        a.address = first;
        // Links often end in a slash; left on a host without a port it would become part
        // of the name to look up.
        if (a.address.size() > 6 && a.address.back() == '/') a.address.pop_back();
    } else if (std::string path = demo_path_from_argument(first); demo_is_file_name(path)) {
        a.demo = path;
    } else {
        a.join = true;
        a.address = first[0] ? first + 1 : first;
    }
    return a;
}
