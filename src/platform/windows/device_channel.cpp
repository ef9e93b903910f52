// Requests to a timing module's kernel driver: the handle of its device interface path, and
// DeviceIoControl requests that the driver completes at once. A driver wait is a request that
// returns only when the wait ends; it runs on a thread of its own, and the driver signals an event
// once it has armed the wait and written its identifier.
#include "platform/platform.h"
#include "platform/windows/windows.h"

#include <process.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

HANDLE openDevice(const std::string& path) {
    return CreateFileA(path.c_str(), kReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

// One request, expected to complete at once. A request the driver leaves pending is outside what
// the driver promises: it is cancelled and waited for (so that nothing writes into the buffers
// after they are gone), the assertion is written to the debug output, and the request fails.
int control(HANDLE device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
            std::uint32_t& returned) noexcept {
    OVERLAPPED overlapped{};
    DWORD got = 0;
    const BOOL done = DeviceIoControl(device, code, const_cast<void*>(in), inSize, out, outSize, &got, &overlapped);
    const DWORD error = done ? 0 : GetLastError();
    returned = done ? got : 0;
    if (error != ERROR_IO_PENDING) return static_cast<int>(error);
    // A driver may also fail a request with the code of a pending one: then nothing is left to
    // cancel, and nothing to wait for.
    if (CancelIoEx(device, &overlapped) || GetLastError() != ERROR_NOT_FOUND) GetOverlappedResult(device, &overlapped, &got, TRUE);
    char line[160];
    const int length = std::snprintf(line, sizeof line,
                                     "[tiktal_impl|device_channel.cpp|%d] !!!ASSERT!!!\nASSERT(lastError != ERROR_IO_PENDING)"
                                     " Windows asynchronous I/O is not supported.\n", __LINE__);
    writeDebugOutput(line, static_cast<std::size_t>(length));
    return ERROR_INTERNAL_ERROR;
}

}  // namespace

struct DeviceChannel::State {
    std::string path;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

DeviceChannel::DeviceChannel() : _state(std::make_unique<State>()) {}

DeviceChannel::~DeviceChannel() { close(); }

int DeviceChannel::open(const std::string& path) noexcept {
    close();
    try {
        _state->path = path;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    _state->handle = openDevice(path);
    return _state->handle == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
}

void DeviceChannel::close() noexcept {
    if (_state->handle != INVALID_HANDLE_VALUE) CloseHandle(_state->handle);
    _state->handle = INVALID_HANDLE_VALUE;
}

bool DeviceChannel::isOpen() const noexcept { return _state->handle != INVALID_HANDLE_VALUE; }
const std::string& DeviceChannel::path() const noexcept { return _state->path; }

int DeviceChannel::control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                           std::uint32_t& returned) noexcept {
    returned = 0;
    if (!isOpen()) return ERROR_INVALID_HANDLE;
    return platform::control(_state->handle, code, in, inSize, out, outSize, returned);
}

struct DeviceWait::State {
    HANDLE device = INVALID_HANDLE_VALUE;
    HANDLE armed = nullptr;   // the event the driver signals once the wait is armed
    HANDLE waiter = nullptr;  // the thread whose request returns when the wait ends
    volatile std::uint64_t identifier = 0;
    std::uint32_t code = 0;
    std::vector<std::uint8_t> request;
    int result = 0;  // of the waiter's request

    ~State() {
        if (waiter) {
            CancelIoEx(device, nullptr);
            WaitForSingleObject(waiter, INFINITE);
            CloseHandle(waiter);
        }
        if (armed) CloseHandle(armed);
        if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
    }

    // The waiter thread: the request, then the event, so that a request that ends without arming
    // the wait (a failure among them) never leaves the arming side waiting.
    static unsigned __stdcall wait(void* self) {
        State& state = *static_cast<State*>(self);
        std::uint32_t returned = 0;
        state.result = platform::control(state.device, state.code, state.request.data(),
                                         static_cast<std::uint32_t>(state.request.size()), nullptr, 0, returned);
        SetEvent(state.armed);
        return 0;
    }

    int joinWaiter() {
        if (!waiter) return ERROR_INVALID_HANDLE;
        WaitForSingleObject(waiter, INFINITE);
        CloseHandle(waiter);
        waiter = nullptr;
        return result;
    }
};

DeviceWait::DeviceWait() noexcept = default;
DeviceWait::~DeviceWait() = default;

int DeviceWait::arm(const std::string& path, std::uint32_t code, const void* in, std::uint32_t inSize,
                    std::uint64_t& identifier) noexcept {
    identifier = 0;
    try {
        _state = std::make_unique<State>();
        _state->request.assign(static_cast<const std::uint8_t*>(in), static_cast<const std::uint8_t*>(in) + inSize);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    State& state = *_state;
    state.device = openDevice(path);
    if (state.device == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    state.armed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!state.armed) return static_cast<int>(GetLastError());
    // The identifier cell and the event, as the driver finds them in the packet (the handle
    // sign-extended to 64 bits).
    if (state.request.size() >= 16) {
        const std::uint64_t cell = reinterpret_cast<std::uintptr_t>(&state.identifier);
        const std::int64_t event = reinterpret_cast<std::intptr_t>(state.armed);
        std::memcpy(state.request.data(), &cell, 8);
        std::memcpy(state.request.data() + 8, &event, 8);
    }
    state.code = code;
    state.waiter = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &State::wait, &state, 0, nullptr));
    if (!state.waiter) return static_cast<int>(GetLastError());
    WaitForSingleObject(state.armed, INFINITE);
    identifier = state.identifier;
    return identifier == 0 ? state.joinWaiter() : 0;
}

int DeviceWait::awaitEnd() noexcept { return _state ? _state->joinWaiter() : ERROR_INVALID_HANDLE; }

void DeviceWait::abandon() noexcept {
    if (_state && _state->waiter) CancelIoEx(_state->device, nullptr);
}

}  // namespace platform
