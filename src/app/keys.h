// The program-wide key handler: held and toggled key states, the UI keys and paste,
// and the global keys (full screen, screenshot, save map). The window layer calls it
// once per logical key before the active screen sees the event.
#pragma once

void keys(int key, int action, int ctrl);

// Set by the world module once a map exists: writes it to path under the map's read
// lock and returns whether the file was written.
inline bool (*keys_save_map)(const char* path) = nullptr;

// Whether the chat input is open (movement keys then type instead of moving).
bool keys_chat_open();
