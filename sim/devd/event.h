// The event that the end of a driver wait sets and that its connection sleeps on: an eventfd on
// Linux, an event object on Windows.
#pragma once

#include <cstdint>

namespace devd {

class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // False when the system could not make one.
    bool valid() const;
    // Sets it for good: the sleeper wakes, and any later sleep on it returns at once.
    void set();
    // The descriptor or handle, for the link's own sleep.
    std::intptr_t native() const { return _native; }

private:
    const std::intptr_t _native;
};

}  // namespace devd
