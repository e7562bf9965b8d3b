// What every fuzz target shares: the two entry points libFuzzer calls (the replay
// driver calls them too), a check that stops the run with a message, and a quiet log.
#pragma once

#include "core/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A broken property is a finding like a crash: abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE_NAME__, __LINE__);    \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

// Millions of inputs would each log a warning: only what ends the process is written.
inline void fuzz_quiet_log() {
    log_set_threshold(LOG_FATAL);
}
