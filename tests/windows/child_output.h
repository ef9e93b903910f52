// A child process whose standard output this process reads through a pipe (its standard error is
// this process's).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

struct ChildOutput {
    PROCESS_INFORMATION process{};
    HANDLE output = nullptr;
    bool started = false;

    explicit ChildOutput(std::string commandLine) {
        // Both pipe ends start inheritable so that the child receives the write end as its
        // standard output.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&output, &write, &inherit, 0)) return;
        // The read end stays with this process only, so the child never holds a reading handle.
        SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        // CreateProcessA may modify the command line it is given, so it gets the writable copy
        // taken by value.
        started =
            CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        // Once this copy of the write end is closed, the child holds the only one, so reads on
        // output end when the child exits.
        CloseHandle(write);
    }
    ~ChildOutput() {
        if (output) CloseHandle(output);
        // The process and thread handles exist only if CreateProcessA succeeded.
        if (!started) return;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;
};
