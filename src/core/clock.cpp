/*
 * Maps seconds from a replaceable source linearly to a clock reading. Rate changes and skips edit
 * that mapping, while a hold hides it behind a fixed value. One mutex guards mapping and hold; the
 * source pointer is atomic because it is also read outside the lock.
 */
#include "core/clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

namespace {

double steady_seconds() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

std::atomic<double (*)()> g_source{steady_seconds};

// reading = base + (source - source_base) * rate
struct Rate {
    double rate = 1;
    double base = 0;
    double source_base = 0;
};
std::mutex g_mutex;
Rate g_rate;
bool g_held = false;
double g_held_value = 0;

double reading(const Rate& r, double source) {
    return r.base + (source - r.source_base) * r.rate;
}

} // namespace

double clock_now() {
    double source = g_source.load(std::memory_order_relaxed)();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_held) return g_held_value;
    return reading(g_rate, source);
}

void clock_set_source(double (*source)()) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_source.store(source ? source : steady_seconds, std::memory_order_relaxed);
    g_rate = Rate{};
    g_held = false;
}

void clock_set_rate(double rate) {
    // The negated test also catches NaN, which fails every ordered comparison.
    if (!(rate > 0) || !std::isfinite(rate)) rate = 0;
    double source = g_source.load(std::memory_order_relaxed)();
    std::lock_guard<std::mutex> lock(g_mutex);
    // Rebasing at the present reading avoids a jump: with source and reading both 10, rate 0.5
    // stores {0.5, 10, 10}, so source 14 reads 12.
    g_rate = Rate{rate, reading(g_rate, source), source};
}

double clock_rate() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_rate.rate;
}

void clock_skip(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    // The base is not scaled, so a skip moves the reading in full even at rate 0.
    g_rate.base += seconds;
}

double clock_real() {
    return g_source.load(std::memory_order_relaxed)();
}

void clock_hold(double value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_held = true;
    g_held_value = value;
}

void clock_release() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Rate changes and skips made during the hold show from the next reading.
    g_held = false;
}
