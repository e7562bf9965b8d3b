#include "core/clock.h"

#include <atomic>
#include <chrono>

namespace {

double steady_seconds() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

std::atomic<double (*)()> g_source{steady_seconds};

} // namespace

double clock_now() {
    return g_source.load(std::memory_order_relaxed)();
}

void clock_set_source(double (*source)()) {
    g_source.store(source ? source : steady_seconds, std::memory_order_relaxed);
}
