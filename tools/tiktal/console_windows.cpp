#include <windows.h>

#include <system_error>

#include "system.h"

namespace cli {
namespace {

HANDLE interrupted = nullptr;

BOOL WINAPI onControl(DWORD event) {
    SetEvent(interrupted);
    // Windows ends the process when this returns from a close, log-off or shutdown: wait here
    // while the main thread closes the session and exits.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void holdInterrupts() {
    interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!interrupted || !SetConsoleCtrlHandler(onControl, TRUE))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetConsoleCtrlHandler");
}

void waitForInterrupt() { WaitForSingleObject(interrupted, INFINITE); }

bool inputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

}  // namespace cli
