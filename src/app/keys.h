// The program-wide key handler: held and toggled key states, the UI keys and paste,
// and the global keys (full screen, screenshot, save map). The window layer calls it
// once per logical key before the active screen sees the event.
#pragma once

#include <string>

void keys(int key, int action, int ctrl);

// Set by the program once a map exists: writes it as name ("vxl/<seconds>.vxl") in the
// data folder, or as "vxl/<seconds>-1.vxl", ... when that is taken, and returns the name
// written (empty when nothing was).
inline std::string (*keys_save_map)(const std::string& name) = nullptr;

// Whether the chat input is open (movement keys then type instead of moving).
bool keys_chat_open();
