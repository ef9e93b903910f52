// A client of the control pipe of tiktal_devd.exe, \\.\pipe\tiktal-devd-<entry>-control: one JSON
// command line out, one answer line back (the commands are listed in sim/devd/README.md).
//
//   DevdControl control("tiktal0");
//   control.command(R"({"command":"failNext","code":2147557384,"status":-52005})");  // {"ok":true}
//
// Reads block until the answer comes or the daemon goes away.
#pragma once

#include <windows.h>

#include <string>

class DevdControl {
public:
    explicit DevdControl(const std::string& entry)
        : _pipe(CreateFileA(("\\\\.\\pipe\\tiktal-devd-" + entry + "-control").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~DevdControl() {
        if (_pipe != INVALID_HANDLE_VALUE) CloseHandle(_pipe);
    }
    DevdControl(const DevdControl&) = delete;
    DevdControl& operator=(const DevdControl&) = delete;

    // Sends `json` (one line, without its end) and returns the answer line without its end; empty
    // when the daemon cannot be reached.
    std::string command(const std::string& json) {
        const std::string line = json + "\n";
        DWORD wrote = 0;
        if (!WriteFile(_pipe, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr) || wrote != line.size())
            return {};
        for (;;) {
            const std::size_t end = _pending.find('\n');
            if (end != std::string::npos) {
                const std::string answer = _pending.substr(0, end);
                _pending.erase(0, end + 1);
                return answer;
            }
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(_pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return {};
            _pending.append(buffer, got);
        }
    }

private:
    const HANDLE _pipe;
    std::string _pending;
};
