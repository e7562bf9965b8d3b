// Opening a web address from the news or the update notice in the desktop's browser:
// only http:// and https:// addresses without control characters or spaces, through
// xdg-open started with an argument vector (never a shell), not waited for but reaped.
#pragma once

#include <string_view>

// Whether url may be handed to the browser.
bool open_url_allowed(std::string_view url);
// Starts the opener; false when the address is refused or the program cannot start.
bool open_url(std::string_view url);
// Collects openers that have ended (called once a frame and before each start).
void open_url_reap();
// The program started (tests point it at a recorder); "xdg-open" by default.
void open_url_set_program(const char* program);
