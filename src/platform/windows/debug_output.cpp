// The debug output (OutputDebugStringA), the failure channel, and the fatal end of the process.
#include "platform/platform.h"
#include "platform/windows/windows.h"

#include <cstring>
#include <string>

namespace platform {

// OutputDebugStringA takes a NUL-terminated text and hands it to a debugger whole.
void writeDebugOutput(const char* line, std::size_t length) noexcept {
    char shortLine[512];
    if (length < sizeof shortLine) {
        std::memcpy(shortLine, line, length);
        shortLine[length] = '\0';
        OutputDebugStringA(shortLine);
        return;
    }
    try {
        OutputDebugStringA(std::string(line, length).c_str());
    } catch (...) {
        // No memory for a copy: the line is lost, as a full pipe would lose it.
    }
}

std::string failureChannel() { return installerValue("TIKTAL_DEBUG"); }

// "C:\..." or a share "\\server\...".
bool isFilePath(const std::string& channel) noexcept {
    if (channel.size() >= 3 && channel[1] == ':' && (channel[2] == '\\' || channel[2] == '/')) return true;
    return channel.size() >= 2 && channel[0] == '\\' && channel[1] == '\\';
}

// FILE_APPEND_DATA alone makes every write land at the end of the file, as O_APPEND does.
void appendLine(const std::string& path, const char* line, std::size_t length) noexcept {
    const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

std::uint64_t currentThreadId() noexcept { return GetCurrentThreadId(); }

void fatalError(const std::string& text) noexcept {
    MessageBoxA(nullptr, text.c_str(), "Fatal Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    // The process is in no state to run its detach routines.
    TerminateProcess(GetCurrentProcess(), 1);
    ExitProcess(1);
}

}  // namespace platform
