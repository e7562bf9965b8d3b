/*
 * Keeps one list of function and context pairs per event kind in static storage, with no lock, and
 * calls the list of an emitted kind in insertion order.
 */
#include "core/events.h"

#include <algorithm>
#include <vector>

namespace {

struct Listener {
    EventListener fn;
    void* ctx;
    bool operator==(const Listener&) const = default;
};

std::vector<Listener> listeners[EVENT_KINDS];

} // namespace

void event_listen(EventKind kind, EventListener listener, void* ctx) {
    if (kind >= EVENT_KINDS || !listener) return;
    std::vector<Listener>& list = listeners[kind];
    Listener l{listener, ctx};
    if (std::find(list.begin(), list.end(), l) == list.end()) list.push_back(l);
}

void event_unlisten(EventKind kind, EventListener listener, void* ctx) {
    if (kind >= EVENT_KINDS) return;
    // Function and context must both match, so the same function added with another context stays;
    // a pair that was never added is ignored.
    std::erase(listeners[kind], Listener{listener, ctx});
}

void event_emit(const Event& event) {
    if (event.kind >= EVENT_KINDS) return;
    // A copy: a listener may listen or stop listening while it runs.
    const std::vector<Listener> list = listeners[event.kind];
    for (const Listener& l : list) l.fn(event, l.ctx);
}

void events_reset() {
    for (std::vector<Listener>& list : listeners) list.clear();
}
