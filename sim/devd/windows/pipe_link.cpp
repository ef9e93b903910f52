#include "pipe_link.h"

namespace devd {
namespace {

// The result of a completed operation: its byte count, and whether it succeeded; a read of a
// message longer than its room succeeds with ERROR_MORE_DATA.
bool resultOf(HANDLE pipe, OVERLAPPED& io, DWORD& bytes, DWORD& error) {
    bytes = 0;
    error = GetOverlappedResult(pipe, &io, &bytes, FALSE) ? ERROR_SUCCESS : GetLastError();
    return error == ERROR_SUCCESS || error == ERROR_MORE_DATA;
}

// Whether an overlapped operation began: it is under way or done already.
bool started(BOOL done) { return done || GetLastError() == ERROR_IO_PENDING || GetLastError() == ERROR_MORE_DATA; }

}  // namespace

PipeLink::PipeLink(HANDLE pipe) : _pipe(pipe), _cut(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    _read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    _write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

PipeLink::~PipeLink() {
    if (_reading) {
        CancelIoEx(_pipe, &_read);
        DWORD ignored = 0;
        GetOverlappedResult(_pipe, &_read, &ignored, TRUE);
    }
    // Closed without a disconnect, which would drop an answer the client has not read yet.
    CloseHandle(_pipe);
    for (HANDLE event : {_cut, _read.hEvent, _write.hEvent})
        if (event) CloseHandle(event);
}

void PipeLink::cut() { SetEvent(_cut); }

bool PipeLink::complete(OVERLAPPED& io) {
    const HANDLE watched[] = {io.hEvent, _cut};
    if (WaitForMultipleObjects(2, watched, FALSE, INFINITE) == WAIT_OBJECT_0) return true;
    CancelIoEx(_pipe, &io);
    DWORD ignored = 0;
    GetOverlappedResult(_pipe, &io, &ignored, TRUE);
    return false;
}

bool PipeLink::startRead(std::size_t room) {
    if (_reading) return true;
    if (!_read.hEvent || !_cut) return false;
    _buffer.resize(room);
    ResetEvent(_read.hEvent);
    _reading = started(ReadFile(_pipe, _buffer.data(), static_cast<DWORD>(room), nullptr, &_read));
    return _reading;
}

bool PipeLink::dropRest() {
    Bytes rest(4096);
    for (;;) {
        ResetEvent(_read.hEvent);
        if (!started(ReadFile(_pipe, rest.data(), static_cast<DWORD>(rest.size()), nullptr, &_read))) return false;
        if (!complete(_read)) return false;
        DWORD bytes = 0, error = 0;
        if (!resultOf(_pipe, _read, bytes, error)) return false;
        if (error != ERROR_MORE_DATA) return true;
    }
}

bool PipeLink::receive(Bytes& message, std::size_t room) {
    if (!startRead(room)) return false;
    if (!complete(_read)) {
        _reading = false;
        return false;
    }
    _reading = false;
    DWORD bytes = 0, error = 0;
    if (!resultOf(_pipe, _read, bytes, error)) return false;
    message.assign(_buffer.begin(), _buffer.begin() + bytes);
    return error != ERROR_MORE_DATA || dropRest();
}

bool PipeLink::send(const std::uint8_t* data, std::size_t size) {
    if (!_write.hEvent || !_cut) return false;
    ResetEvent(_write.hEvent);
    if (!started(WriteFile(_pipe, data, static_cast<DWORD>(size), nullptr, &_write)) || !complete(_write)) return false;
    DWORD bytes = 0, error = 0;
    return resultOf(_pipe, _write, bytes, error) && bytes == size;
}

// The read under way completes when a message arrives or the client goes away: the first is kept
// for receive, the second ends the wait.
bool PipeLink::await(const Event& event) {
    if (!startRead(_buffer.empty() ? 1024 : _buffer.size())) return false;
    bool arrived = false;
    for (;;) {
        const HANDLE watched[] = {reinterpret_cast<HANDLE>(event.native()), _cut, _read.hEvent};
        const DWORD woke = WaitForMultipleObjects(arrived ? 2 : 3, watched, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0) return true;
        if (woke != WAIT_OBJECT_0 + 2) return false;
        DWORD bytes = 0, error = 0;
        if (!resultOf(_pipe, _read, bytes, error)) return false;
        arrived = true;
    }
}

}  // namespace devd
