/*
 * Backs the event with an unnamed manual-reset event object; a null handle from CreateEventA marks
 * it invalid.
 */
#include "event.h"

#include <windows.h>

namespace devd {

Event::Event() : _native(reinterpret_cast<std::intptr_t>(CreateEventA(nullptr, TRUE, FALSE, nullptr))) {}

Event::~Event() {
    if (valid()) CloseHandle(reinterpret_cast<HANDLE>(_native));
}

bool Event::valid() const { return _native != 0; }

void Event::set() { SetEvent(reinterpret_cast<HANDLE>(_native)); }

}  // namespace devd
