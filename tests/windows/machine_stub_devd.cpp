// A stand-in for tiktal_devd.exe in win_machine_test: serves the device pipe of
// "--pipe NAME" in the daemon's wire format. readTerminalValue answers the value terminal * 1000;
// code 0x80FF0000 | E << 2 answers OS error E; 0x80FE0000 answers a message shorter than it says.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

void Serve(HANDLE pipe) {
  unsigned char request[4096];
  DWORD got;
  while (ReadFile(pipe, request, sizeof request, &got, nullptr) && got >= 8) {
    uint32_t code, answer[4] = {87, 0, 0, 0};
    std::memcpy(&code, request, 4);
    DWORD size = 8;
    if (code == 0x80012008 && got == 16) {
      answer[0] = 0, answer[1] = 8, answer[2] = request[8] * 1000, size = 16;
    } else if ((code & 0xFFFF0000) == 0x80FF0000) {
      answer[0] = (code & 0xFFFF) >> 2;
    } else if (code == 0x80FE0000) {
      answer[0] = 0, answer[1] = 100;
    }
    WriteFile(pipe, answer, size, &got, nullptr);
  }
  CloseHandle(pipe);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || std::strcmp(argv[1], "--pipe") != 0) return 2;
  std::string name = std::string("\\\\.\\pipe\\") + argv[2];
  for (bool first = true;; first = false) {
    HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    if (first) std::printf("listening on %s\n", name.c_str()), std::fflush(stdout);
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
      std::thread(Serve, pipe).detach();
    else
      CloseHandle(pipe);
  }
}
