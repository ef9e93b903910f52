// What the command needs of the operating system: one file per system and facility
// (library_version_unix.cpp, console_unix.cpp, debug_file_unix.cpp, and their _windows twins).
#pragma once

#include <string>

namespace cli {

// The library file this process loaded, and the version that file carries ("" when it carries none).
struct LibraryFile {
    std::string path;  // "" when it cannot be found
    std::string version;
};
LibraryFile loadedLibrary();

// From now on the interrupts (SIGINT and SIGTERM; on Windows Ctrl+C, Ctrl+Break and closing the
// console) no longer end the process: waitForInterrupt returns when one has come. An interrupt
// the process ignored when it started (a background job of a script) stays ignored.
void holdInterrupts();
void waitForInterrupt();

// Standard input is a terminal (a console on Windows), not a pipe or a file.
bool inputIsTerminal();

// For the library's failure channel: a new empty file that only this user may read, in the folder
// for temporary files (its path; "" where the library does not take the channel from this
// process's environment), and the variable of this process's environment that names it. Throw
// std::system_error.
std::string createPrivateFile();
void removeFile(const std::string& path);
void setEnvironment(const char* name, const std::string& value);

}  // namespace cli
