// Small text helpers shared by the modules that handle outside text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Copy of text with control characters (below 0x20 and 0x7F) replaced by '?', for
// writing outside text (names, chat, reasons) to the log and the terminal.
std::string text_printable(std::string_view text);
// Copy of text without its control characters (below 0x20 and 0x7F): what the server
// relays of outside text (chat, names), so no escape, bell or line break reaches a peer.
std::string text_without_controls(std::string_view text);
// Copies at most size - 1 bytes and a terminating 0 into a fixed-size field.
void text_copy(char* dst, size_t size, std::string_view src);
