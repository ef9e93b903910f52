// tiktal_devd.exe as a child process, driven through its named pipes as the stand-in driver relays
// requests to it: answers, refusals, test controls, the record of packets, waits and their cancel,
// and the stop when its standard input ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "devd_control.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kWrite = 0x80012004u;  // 2147557380
constexpr std::uint32_t kRead = 0x80012008u;   // 2147557384
constexpr std::uint32_t kWait = 0x0022FC00u;
constexpr std::uint32_t kCancel = 0x0022FC04u;

// u32 fields, little-endian.
Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes bytes;
    for (const std::uint32_t v : values)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return bytes;
}

// The wait packet: identifier cell and event handle (u64 each), arg2 = 7, arg1 = 3, arg3 = 1, pad.
const Bytes kWaitPacket = words({0, 0, 0, 0, 7, 3 | 1 << 16});

struct Answer {
    std::int32_t osError = -1;
    Bytes output;
};

// The daemon on the pipes of the entry "wintest<pid>"; stop() closes its standard input.
class Daemon {
public:
    Daemon() {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childInput = nullptr, childOutput = nullptr;
        CreatePipe(&childInput, &_input, &inherit, 0);
        CreatePipe(&_output, &childOutput, &inherit, 0);
        SetHandleInformation(_input, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(_output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::string commandLine = "\"" TIKTAL_DEVD_EXE "\" --pipe tiktal-devd-" + entry;
        PROCESS_INFORMATION process{};
        if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
            _process = process.hProcess;
            CloseHandle(process.hThread);
        }
        CloseHandle(childInput);
        CloseHandle(childOutput);
        // The line it prints once both pipes accept (or nothing, when it ends first).
        char c = 0;
        DWORD got = 0;
        while (ReadFile(_output, &c, 1, &got, nullptr) && got == 1 && c != '\n') firstLine += c;
    }
    ~Daemon() { stop(); }

    // Closes its standard input and returns its exit status; -1 when it does not end within 10 s.
    int stop() {
        if (_input) CloseHandle(_input);
        _input = nullptr;
        DWORD status = static_cast<DWORD>(-1);
        if (_process && WaitForSingleObject(_process, 10000) == WAIT_OBJECT_0) GetExitCodeProcess(_process, &status);
        if (_process) CloseHandle(_process);
        if (_output) CloseHandle(_output);
        _process = _output = nullptr;
        return static_cast<int>(status);
    }

    const std::string entry = "wintest" + std::to_string(GetCurrentProcessId());
    std::string firstLine;

private:
    HANDLE _input = nullptr;
    HANDLE _output = nullptr;
    HANDLE _process = nullptr;
};

// A connection to the device pipe, in message mode as the driver opens it. Every read and write
// gives up after 10 s, so a missing answer fails the test instead of hanging it.
class Device {
public:
    explicit Device(const std::string& entry)
        : _pipe(CreateFileA(("\\\\.\\pipe\\tiktal-devd-" + entry).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr)) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        EXPECT_TRUE(SetNamedPipeHandleState(_pipe, &mode, nullptr, nullptr)) << GetLastError();
        _io.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~Device() {
        close();
        CloseHandle(_io.hEvent);
    }
    void close() {
        if (_pipe != INVALID_HANDLE_VALUE) CloseHandle(_pipe);
        _pipe = INVALID_HANDLE_VALUE;
    }

    void send(const Bytes& message) {
        DWORD wrote = 0;
        EXPECT_TRUE(finish(WriteFile(_pipe, message.data(), static_cast<DWORD>(message.size()), nullptr, &_io), wrote))
            << GetLastError();
    }
    Answer receive() {
        Bytes buffer(2048);
        DWORD got = 0;
        Answer answer;
        if (!finish(ReadFile(_pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &_io), got) || got < 8) {
            ADD_FAILURE() << "no answer: error " << GetLastError();
            return answer;
        }
        answer.osError = static_cast<std::int32_t>(buffer[0] | buffer[1] << 8 | buffer[2] << 16 | buffer[3] << 24);
        const std::uint32_t count = buffer[4] | buffer[5] << 8 | buffer[6] << 16 | buffer[7] << 24;
        EXPECT_EQ(count, got - 8);
        answer.output.assign(buffer.begin() + 8, buffer.begin() + got);
        return answer;
    }
    Answer request(std::uint32_t code, std::uint32_t room, const Bytes& input) {
        Bytes message = words({code, room});
        message.insert(message.end(), input.begin(), input.end());
        send(message);
        return receive();
    }

private:
    bool finish(BOOL done, DWORD& bytes) {
        if (!done && GetLastError() != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(_io.hEvent, 10000) != WAIT_OBJECT_0) CancelIoEx(_pipe, &_io);
        return GetOverlappedResult(_pipe, &_io, &bytes, TRUE);
    }

    HANDLE _pipe;
    OVERLAPPED _io{};
};

TEST(WinDevd, AnswersRefusesFailsAndRecordsRequests) {
    Daemon daemon;
    ASSERT_EQ(daemon.firstLine, "listening on \\\\.\\pipe\\tiktal-devd-" + daemon.entry);
    Device device(daemon.entry);
    DevdControl control(daemon.entry);

    Answer written = device.request(kWrite, 4, words({58, 2500, 0}));
    EXPECT_EQ(written.osError, 0);
    EXPECT_EQ(written.output, words({0}));
    // A message longer than any request is refused whole: the next one is read from its own start.
    const Bytes refused[] = {Bytes{}, words({0x80802024u, 8, 0}), Bytes(3000, 0xAB)};
    for (const Bytes& message : refused) {
        device.send(message);
        const Answer answer = device.receive();
        EXPECT_EQ(answer.osError, 87);
        EXPECT_TRUE(answer.output.empty());
    }
    EXPECT_EQ(device.request(kRead, 8, words({58, 0})).output, words({2500, 0}));

    EXPECT_EQ(control.command(R"({"command":"failNext","code":2147557384,"status":-52005})"), R"({"ok":true})");
    EXPECT_EQ(control.command(R"({"command":"failSystemCall","code":2147557380,"errno":31})"), R"({"ok":true})");
    EXPECT_EQ(device.request(kRead, 8, words({58, 0})).output, words({0, static_cast<std::uint32_t>(-52005)}));
    const Answer failed = device.request(kWrite, 4, words({65, 1, 0}));
    EXPECT_EQ(failed.osError, 31);
    EXPECT_TRUE(failed.output.empty());
    EXPECT_EQ(control.command(R"({"command":"terminalValues"})"), R"({"values":[{"terminal":58,"value":2500}],"ok":true})");

    const std::string packets = control.command(R"({"command":"packets"})");
    EXPECT_NE(packets.find(R"({"code":2147557380,"request":"writeTerminalValue","outputSize":4,"input":"3a000000c409000000000000"})"),
              std::string::npos) << packets;
    EXPECT_NE(packets.find(R"({"code":2155880484,"outputSize":8,"input":"00000000"})"), std::string::npos) << packets;
    EXPECT_EQ(daemon.stop(), 0);
}

TEST(WinDevd, WaitsEndWhenCancelledOrWhenTheirCallerGoesAway) {
    Daemon daemon;
    Device waiter(daemon.entry), other(daemon.entry);
    DevdControl control(daemon.entry);

    const Answer armed = waiter.request(kWait, 8, kWaitPacket);
    ASSERT_EQ(armed.osError, 0);
    ASSERT_EQ(armed.output, words({1, 0}));
    EXPECT_EQ(control.command(R"({"command":"armedWaits"})"), R"({"waits":[{"id":1,"arg1":3,"arg2":7,"arg3":1}],"ok":true})");
    EXPECT_EQ(other.request(kCancel, 0, words({1, 0})).osError, 0);
    const Answer cancelled = waiter.receive();
    EXPECT_EQ(cancelled.osError, 995);
    EXPECT_TRUE(cancelled.output.empty());
    EXPECT_EQ(other.request(kCancel, 0, words({1, 0})).osError, 2);
    EXPECT_EQ(waiter.request(kRead, 8, words({58, 0})).output, words({0, 0}));  // it serves requests again

    Device leaving(daemon.entry);
    EXPECT_EQ(leaving.request(kWait, 8, kWaitPacket).output, words({2, 0}));
    leaving.close();
    std::string waits;
    for (int i = 0; i < 1000 && waits != R"({"waits":[],"ok":true})"; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waits = control.command(R"({"command":"armedWaits"})");
    }
    EXPECT_EQ(waits, R"({"waits":[],"ok":true})");

    EXPECT_EQ(waiter.request(kWait, 8, kWaitPacket).output, words({3, 0}));
    EXPECT_EQ(daemon.stop(), 0);  // an armed wait does not hold the stop
}

}  // namespace
