// Runs the machine builder tiktal-machine.exe and collects what it prints.
#pragma once

#include <string>

#include "child_output.h"

struct MachineRun {
    DWORD status = 1;  // its exit status; 1 when it did not start
    std::string output;
};

inline MachineRun runMachine(const std::string& program, const std::string& arguments) {
    ChildOutput child("\"" + program + "\" " + arguments);
    MachineRun run;
    // Read while it runs, until it ends: processes it starts (its daemons, Wine's services) may
    // hold the pipe open long after.
    for (bool running = child.started; running;) {
        running = WaitForSingleObject(child.process.hProcess, 20) == WAIT_TIMEOUT;
        DWORD ready = 0, got = 0;
        char buffer[512];
        while (PeekNamedPipe(child.output, nullptr, 0, nullptr, &ready, nullptr) && ready > 0 &&
               ReadFile(child.output, buffer, sizeof buffer, &got, nullptr) && got > 0)
            run.output.append(buffer, got);
    }
    if (child.started) GetExitCodeProcess(child.process.hProcess, &run.status);
    return run;
}
