/*
 * Tracks armed waits in a map under one lock, while each wait guards its outcome with its own.
 * Ending takes a wait out of the map under the map's lock, then sets its outcome outside it.
 */
#include "waits.h"

namespace devd {

// The wait packet: identifier cell address (u64), event handle (u64), arg2 (u32), arg1 (u16),
// arg3 (u8), one pad byte. The first two belong to the caller's process and mean nothing here.
Wait::Wait(std::uint64_t id, const Bytes& input)
    : _id(id),
      _arg2(readU32(input, 16)),
      _arg1(static_cast<std::uint16_t>(readU32(input, 20))),
      _arg3(static_cast<std::uint8_t>(readU32(input, 20) >> 16)) {}

Outcome Wait::outcome() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _outcome;
}

void Wait::end(Outcome outcome) {
    std::lock_guard<std::mutex> guard(_lock);
    // Only the first end counts: a later signal or cancel changes nothing.
    if (_outcome != Outcome::Pending) return;
    _outcome = outcome;
    _event.set();
}

std::shared_ptr<Wait> Waits::arm(const Bytes& input) {
    std::lock_guard<std::mutex> guard(_lock);
    // The 32-bit counter wraps from 4294967295 to 0, which is skipped, since identifier 0 answers
    // a wait that is not armed.
    if (++_lastId == 0) _lastId = 1;
    auto wait = std::make_shared<Wait>(_lastId, input);
    // Without an event the wait is never stored and is destroyed on return.
    if (!wait->event().valid()) return nullptr;
    _armed[wait->id()] = wait;
    return wait;
}

bool Waits::end(std::uint64_t id, Outcome outcome) {
    std::shared_ptr<Wait> wait;
    {
        std::lock_guard<std::mutex> guard(_lock);
        const auto found = _armed.find(id);
        if (found == _armed.end()) return false;
        wait = found->second;
        _armed.erase(found);
    }
    wait->end(outcome);
    return true;
}

void Waits::cancelAll() {
    std::map<std::uint64_t, std::shared_ptr<Wait>> armed;
    {
        std::lock_guard<std::mutex> guard(_lock);
        // Swapping empties the map at once; waits armed after this are kept.
        armed.swap(_armed);
    }
    for (auto& entry : armed) entry.second->end(Outcome::Cancelled);
}

void Waits::forget(std::uint64_t id) {
    std::lock_guard<std::mutex> guard(_lock);
    _armed.erase(id);
}

std::vector<std::shared_ptr<Wait>> Waits::armed() const {
    std::lock_guard<std::mutex> guard(_lock);
    std::vector<std::shared_ptr<Wait>> waits;
    for (const auto& entry : _armed) waits.push_back(entry.second);
    return waits;
}

}  // namespace devd
