// What every server-list row must be, wherever it was read from: text fields ended
// within their size, a ping not yet measured.
#pragma once

#include "front/serverlist.h"
#include "fuzz.h"

#include <cstring>

template <size_t N> inline bool fuzz_field_ended(const char (&field)[N]) {
    return memchr(field, 0, N) != nullptr;
}

inline void fuzz_check_row(const ServerEntry& e) {
    FUZZ_CHECK(fuzz_field_ended(e.name) && fuzz_field_ended(e.map));
    FUZZ_CHECK(fuzz_field_ended(e.game_mode) && fuzz_field_ended(e.identifier));
    FUZZ_CHECK(fuzz_field_ended(e.country));
    FUZZ_CHECK(e.saved == 0);
}
