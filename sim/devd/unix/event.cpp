/*
 * Backs the event with an eventfd that, once written, stays readable for poll.
 */
#include "event.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace devd {

Event::Event() : _native(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Event::~Event() {
    if (valid()) close(static_cast<int>(_native));
}

bool Event::valid() const { return _native >= 0; }

void Event::set() {
    // This class never reads the counter back, so the event stays set.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(static_cast<int>(_native), &one, sizeof one);
}

}  // namespace devd
