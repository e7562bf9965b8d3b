// The program-wide key handler: held and toggled key states, the UI keys and paste,
// and the global keys (full screen, screenshot, save map, record a demo). The window
// layer calls it once per logical key before the active screen sees the event.
#pragma once

#include "window/input.h"

#include <string>

void keys(int key, WindowAction action, int ctrl);

// What the key handler calls beyond the window layer; the program wires it.
struct KeysSeams {
    // Writes the map as name ("vxl/<seconds>.vxl") in the data folder, or as
    // "vxl/<seconds>-1.vxl", ... when that is taken; returns the name written, empty when
    // nothing was. The default has no map and writes nothing.
    std::string (*save_map)(const std::string& name);
    // The record key: starts or stops a demo's recording.
    void (*record_demo)();
};
extern KeysSeams keys_seams;
void keys_seams_reset();

// Whether the chat input is open (movement keys then type instead of moving).
bool keys_chat_open();
