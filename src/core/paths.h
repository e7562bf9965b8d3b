// Where files live: assets beside the program, the player's files in the working
// directory. The one place that resolves asset paths.
#pragma once

#include <string>

// Asset path for a name such as "kv6/spade.kv6" or "png/target.png".
std::string asset_path(const std::string& relative);
// Folder the assets are read from: the executable's folder unless set (tests set it).
const std::string& asset_root();
void asset_set_root(const std::string& dir);
// Folder that holds the running executable.
std::string program_dir();
