// A tiktal_devd.exe per module, started detached so that it outlives this program. Its standard
// input is a pipe whose writing end it holds itself, so that it never reads end of file; remove
// and destroy end it by its recorded process id. Its standard error goes to
// ROOT\var\log\tiktal\<entry>.log; it inherits none of this program's handles, so that a caller
// reading this program's output is not held open by the daemon.
#include "machine.h"

#include <windows.h>

#include <cstdlib>
#include <memory>

namespace machine {
namespace {

struct Owned {
    HANDLE handle = nullptr;
    ~Owned() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

std::string daemonProgram() {
    const char* named = std::getenv("TIKTAL_DEVD");
    std::string given = named && *named ? named : programFolder() + "tiktal_devd.exe";
    char full[MAX_PATH * 2];
    DWORD size = GetFullPathNameA(given.c_str(), sizeof full, full, nullptr);  // as the process's image name reads
    std::string program = size > 0 && size < sizeof full ? full : given;
    if (GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES)
        fail("finding " + program + " (set TIKTAL_DEVD)", "GetFileAttributesA", GetLastError());
    return program;
}

// The first line the daemon writes, within 10 s.
std::string firstLine(HANDLE output, HANDLE process) {
    std::string line;
    for (int i = 0; i < 1000 && line.find('\n') == std::string::npos && line.size() < 1024; ++i) {
        DWORD ready = 0, got = 0;
        char buffer[256];
        if (!PeekNamedPipe(output, nullptr, 0, nullptr, &ready, nullptr)) break;  // it exited
        if (ready == 0) {
            if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) Sleep(10);
            continue;
        }
        if (!ReadFile(output, buffer, ready < sizeof buffer ? ready : sizeof buffer, &got, nullptr)) break;
        line.append(buffer, got);
    }
    return line.substr(0, line.find_first_of("\r\n"));
}

}  // namespace

Daemon startDaemon(const std::string& root, const std::string& entry) {
    std::string what = "starting the daemon of " + entry, program = daemonProgram(), logs = root + "\\var\\log\\tiktal";
    makeFolders(logs);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    Owned inRead, inWrite, outRead, outWrite, log, process, thread;
    if (!CreatePipe(&inRead.handle, &inWrite.handle, &inherited, 0) ||
        !CreatePipe(&outRead.handle, &outWrite.handle, &inherited, 0))
        fail(what, "CreatePipe", GetLastError());
    SetHandleInformation(outRead.handle, HANDLE_FLAG_INHERIT, 0);
    log.handle = CreateFileA((logs + "\\" + entry + ".log").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log.handle == INVALID_HANDLE_VALUE) fail(what, "CreateFileA", GetLastError());

    HANDLE handed[] = {inRead.handle, inWrite.handle, outWrite.handle, log.handle};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::unique_ptr<char[]> room(new char[size]);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(room.get());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr,
                                   nullptr))
        fail(what, "UpdateProcThreadAttribute", GetLastError());
    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inRead.handle;
    startup.StartupInfo.hStdOutput = outWrite.handle;
    startup.StartupInfo.hStdError = log.handle;
    PROCESS_INFORMATION started = {};
    std::string command = "\"" + program + "\" --pipe tiktal-devd-" + entry;
    BOOL made = CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, TRUE,
                               EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr,
                               nullptr, &startup.StartupInfo, &started);
    DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!made) fail(what, "CreateProcessA", error);
    process.handle = started.hProcess;
    thread.handle = started.hThread;
    CloseHandle(outWrite.handle);  // the daemon's copy is then the only one: its exit ends the reading
    outWrite.handle = nullptr;
    std::string line = firstLine(outRead.handle, process.handle);
    if (line.rfind("listening on ", 0) != 0) {
        TerminateProcess(process.handle, 1);
        fail(what + ": it wrote \"" + line + "\"", "ReadFile", GetLastError());
    }
    return machine::Daemon{started.dwProcessId, program};
}

// Ends the daemon if the process of that id still runs that program (the id of a daemon that
// ended may have gone to another process since).
void stopDaemon(const machine::Daemon& daemon) {
    Owned process;
    process.handle =
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, daemon.pid);
    if (!process.handle) return;
    char image[MAX_PATH * 2];
    DWORD size = sizeof image;
    if (!QueryFullProcessImageNameA(process.handle, 0, image, &size) || lstrcmpiA(image, daemon.program.c_str()) != 0)
        return;
    if (!TerminateProcess(process.handle, 0))
        fail("stopping the daemon " + std::to_string(daemon.pid), "TerminateProcess", GetLastError());
    WaitForSingleObject(process.handle, 5000);
}

}  // namespace machine
