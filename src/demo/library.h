// The demos folder ("demos/" in the data folder) as the Demos tab lists it: every demo
// file's header, newest first; files that are not demos (or not readable) are left out.
#pragma once

#include "demo/format.h"

#include <cstddef>
#include <string>
#include <vector>

// Most files the list reads; a folder with more shows the newest by name.
inline constexpr size_t DEMO_LIST_MAX = 500;

struct DemoEntry {
    std::string name; // the file's name in the folder
    std::string path;
    DemoHeader header;
    size_t size = 0; // bytes
};

// The demos folder of the data folder (core/paths).
std::string demo_library_dir();
// The demos of a folder, newest first (by the recording's start, then by name).
std::vector<DemoEntry> demo_library_list(const std::string& dir);
// Whether a name given by the user means a demo file (it ends in ".cwdemo", any case).
bool demo_is_file_name(const std::string& name);
// A path from the command line or the desktop: a "file://" address loses its scheme and
// host and has its %XX escapes decoded; anything else stays as given.
std::string demo_path_from_argument(const std::string& argument);
