// The country codes servers report, in the order of the flags atlas: the k-th code has
// flag icon 64 + k.
#pragma once

#include <span>
#include <string_view>

std::span<const char* const> country_codes();
// Index of the code in country_codes(), or -1 when it is not in the table.
int country_index(std::string_view code);
