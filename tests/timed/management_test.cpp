// The management client against real ptp4l instances in network namespaces, and against a hostile
// server bound at the instance's socket path.
#include "management/client.h"
#include "namespaces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using timed::ManagementClient;
using timed::ManagementError;
using Kind = ManagementError::Kind;

namespace {

// mkdtemp replaces the Xs in place and creates the directory; the result is copied into the string
// before pattern goes away.
std::string temporaryDirectory() {
    char pattern[] = "/tmp/tiktal-timed-XXXXXX";
    return mkdtemp(pattern);
}

// Copies at most one byte less than sun_path holds, so the zeroed last byte keeps the path
// terminated.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// A file left at path by an earlier bind would make this bind fail, hence the unlink first.
int boundSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    const sockaddr_un address = addressOf(path);
    unlink(path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    return fd;
}

// The same eight bytes that a.cfg writes as clockIdentity 001122.fffe.334455.
const timed::ClockIdentity kIdentity{0x00, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55};

// Instance a runs with domain 7 and priority1 200; instance b runs over L2 with the peer delay
// mechanism and transportSpecific 1. The third and fourth settings of each client below match its
// instance's domain and transportSpecific.
TEST(ManagementClient, AnswersOfRealPtp4lInstances) {
    const std::string why = timedtest::namespacesUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    timedtest::NamespacePair pair;
    const std::string dir = temporaryDirectory();
    const std::string udsA = dir + "/ptp4l-a", udsB = dir + "/ptp4l-b";
    timedtest::writePtp4lConfig(dir + "/a.cfg", udsA,
                                {"clockIdentity 001122.fffe.334455", "domainNumber 7", "priority1 200"});
    timedtest::writePtp4lConfig(
        dir + "/b.cfg", udsB,
        {"gmCapable 1", "transportSpecific 0x1", "network_transport L2", "delay_mechanism P2P",
         "ptp_dst_mac 01:80:C2:00:00:0E", "assume_two_step 1", "follow_up_info 1", "neighborPropDelayThresh 800"});
    timedtest::Ptp4l a(pair.name(0), pair.interface(0), dir + "/a.cfg", udsA);
    timedtest::Ptp4l b(pair.name(1), pair.interface(1), dir + "/b.cfg", udsB);

    ManagementClient client({udsA, dir + "/client-a", 7, 0, std::chrono::milliseconds(1000)});
    const auto defaults = client.defaultDataSet();
    EXPECT_EQ(defaults.clockIdentity, kIdentity);
    EXPECT_EQ(defaults.numberPorts, 1);
    EXPECT_EQ(defaults.domainNumber, 7);
    EXPECT_EQ(defaults.priority1, 200);
    EXPECT_EQ(defaults.clockQuality.clockClass, 248);
    EXPECT_EQ(client.currentDataSet().stepsRemoved, 0);
    const auto parent = client.parentDataSet();  // alone, it is its own grandmaster
    EXPECT_EQ(parent.grandmasterIdentity, kIdentity);
    EXPECT_EQ(parent.parentPortIdentity.clockIdentity, kIdentity);
    EXPECT_EQ(parent.grandmasterPriority1, 200);
    const auto times = client.timePropertiesDataSet();
    // a.cfg sets neither value, so these come from ptp4l itself; 0xA0 is the IEEE 1588
    // internal-oscillator time source.
    EXPECT_EQ(times.currentUtcOffset, 37);
    EXPECT_EQ(times.timeSource, 0xA0);
    const auto port = client.portDataSet();
    EXPECT_EQ(port.portIdentity.clockIdentity, kIdentity);
    EXPECT_EQ(port.portIdentity.portNumber, 1);
    EXPECT_EQ(port.versionNumber, 2);
    EXPECT_EQ(port.delayMechanism, 1);  // E2E
    // The port's state depends on timing, so only the range of IEEE 1588 states, 1 to 9, is
    // checked.
    EXPECT_TRUE(port.portState >= 1 && port.portState <= 9) << int(port.portState);
    EXPECT_EQ(client.portDataSetNp().neighborPropDelayThresh, 20000000u);

    // The change is checked through pmc, a separate management tool, on the same socket and
    // domain, so the client's own parser cannot hide a wrong write.
    client.setPriority1(99);
    const std::string pmc =
        timedtest::capture({"pmc", "-u", "-s", udsA, "-i", dir + "/pmc", "-d", "7", "-b", "0", "GET DEFAULT_DATA_SET"});
    EXPECT_NE(pmc.find("priority1               99"), std::string::npos) << pmc;
    EXPECT_NE(pmc.find("001122.fffe.334455"), std::string::npos) << pmc;

    ManagementClient gptp({udsB, dir + "/client-b", 0, 1, std::chrono::milliseconds(1000)});
    EXPECT_EQ(gptp.portDataSetNp().neighborPropDelayThresh, 800u);
    gptp.setPortDataSetNp({900, 0});
    EXPECT_EQ(gptp.portDataSetNp().neighborPropDelayThresh, 900u);
    std::system(("rm -rf " + dir).c_str());
}

// Neither a missing file nor a socket file with nothing bound behind it may count as a timeout;
// both must report Unreachable.
TEST(ManagementClient, MissingOrDeadSocketIsUnreachable) {
    const std::string dir = temporaryDirectory();
    close(boundSocket(dir + "/dead"));  // the file stays, nobody reads it
    for (const std::string& server : {dir + "/missing", dir + "/dead"}) {
        ManagementClient client({server, dir + "/client", 0, 0, std::chrono::milliseconds(200)});
        try {
            client.defaultDataSet();
            ADD_FAILURE() << server << " answered";
        } catch (const ManagementError& error) {
            EXPECT_EQ(error.kind, Kind::Unreachable) << server << ": " << error.what();
        }
    }
    std::system(("rm -rf " + dir).c_str());
}

using Bytes = std::vector<std::uint8_t>;

// An answer to `request` with one TLV of `type` and `body`, the header's sequence id moved by `shift`.
Bytes answerTo(const Bytes& request, std::uint16_t type, const Bytes& body, int shift = 0) {
    // The first 48 bytes of the request are its header and management fields. Offset 46 becomes
    // the action RESPONSE, and offset 31, the low byte of the sequence id, moves by shift, so -1
    // makes a stale answer. The TLV follows as type, a length whose high byte is 0, and body, and
    // bytes 2 and 3 take the total length big-endian: a 22-byte body gives 48 + 4 + 22 = 74.
    Bytes answer(request.begin(), request.begin() + 48);
    answer.reserve(54 + body.size());
    answer[46] = 2;  // RESPONSE
    answer[31] = static_cast<std::uint8_t>(answer[31] + shift);
    answer.insert(answer.end(), {std::uint8_t(type >> 8), std::uint8_t(type), 0, std::uint8_t(body.size())});
    answer.insert(answer.end(), body.begin(), body.end());
    answer[2] = std::uint8_t(answer.size() >> 8);
    answer[3] = std::uint8_t(answer.size());
    return answer;
}

// After the management id 0x2000 come size data bytes, with priority1 at data offset 4 and the
// clock identity at 10 to 17. The full data set is 20 bytes, so 18 gives one the client must
// reject as the wrong size.
Bytes defaultDataSetBody(std::size_t size = 20) {
    Bytes body{0x20, 0x00};  // DEFAULT_DATA_SET
    Bytes data(size, 0);
    data[4] = 123;  // priority1
    std::copy(kIdentity.begin(), kIdentity.end(), data.begin() + 10);
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// Error id 6, then the data set's id, four reserved bytes, the text's length byte and the text,
// padded to an even length; "no such thing" gives 9 + 13 = 22 bytes, already even.
Bytes errorBody(const std::string& text) {
    Bytes body{0x00, 0x06, 0x20, 0x00, 0, 0, 0, 0, std::uint8_t(text.size())};  // NOT_SUPPORTED
    body.reserve(body.size() + text.size() + 1);
    body.insert(body.end(), text.begin(), text.end());
    if (body.size() % 2) body.push_back(0);
    return body;
}

// What a call to defaultDataSet ended in: an answer, or the kind of error thrown.
enum class Outcome { Data, Timeout, Malformed, Refused };

TEST(ManagementClient, HostileServerNeverMisleads) {
    const std::string dir = temporaryDirectory();
    const std::string serverPath = dir + "/server";
    using Make = Bytes (*)(const Bytes&);
    struct Case {
        const char* name;
        std::vector<Make> datagrams;
        Outcome outcome;
        const char* refusal;  // in the error text, for Refused
    };
    const Make garbage = [](const Bytes&) { return Bytes{'h', 'e', 'l', 'l', 'o'}; };
    const Make valid = [](const Bytes& r) { return answerTo(r, 1, defaultDataSetBody()); };
    const Make cutInHeader = [](const Bytes& r) { return Bytes(r.begin(), r.begin() + 20); };
    const Make cutInData = [](const Bytes& r) {
        auto a = answerTo(r, 1, defaultDataSetBody());
        a.resize(60);
        return a;
    };
    const Make staleSequence = [](const Bytes& r) { return answerTo(r, 1, defaultDataSetBody(), -1); };
    const Make oversize = [](const Bytes& r) {
        auto a = answerTo(r, 1, defaultDataSetBody());
        a.resize(2000);
        return a;
    };
    const Make echo = [](const Bytes& r) { return r; };  // a GET is no answer
    const Make shortDataSet = [](const Bytes& r) { return answerTo(r, 1, defaultDataSetBody(18)); };
    const Make notSupported = [](const Bytes& r) { return answerTo(r, 2, errorBody("no such thing")); };
    const Make badText = [](const Bytes& r) { return answerTo(r, 2, errorBody("bad\xff\x01")); };
    const std::vector<Case> cases{
        {"garbage", {garbage}, Outcome::Malformed, nullptr},
        {"cut in the header", {cutInHeader}, Outcome::Malformed, nullptr},
        {"cut in the data set", {cutInData}, Outcome::Malformed, nullptr},
        {"oversize datagram", {oversize}, Outcome::Malformed, nullptr},
        {"own request echoed", {echo}, Outcome::Malformed, nullptr},
        {"data set of the wrong size", {shortDataSet}, Outcome::Malformed, nullptr},
        {"stale sequence id", {staleSequence}, Outcome::Timeout, nullptr},
        {"error status", {notSupported}, Outcome::Refused, "NOT_SUPPORTED (no such thing)"},
        {"error status with bad text", {badText}, Outcome::Refused, "NOT_SUPPORTED"},
        {"all of them, then the answer",
         {garbage, cutInHeader, cutInData, oversize, echo, staleSequence, valid},
         Outcome::Data,
         nullptr},
    };
    // The client is made before the server socket is bound. The stranger's socket lets the test
    // send replies from an address other than the server's.
    ManagementClient client({serverPath, dir + "/client", 0, 0, std::chrono::milliseconds(300)});
    const int server = boundSocket(serverPath);
    const int stranger = boundSocket(dir + "/stranger");
    for (const auto& c : cases) {
        for (const bool fromStranger : {false, true}) {
            // A stranger's datagrams must all be ignored, leaving a timeout. Only the cases that
            // end in data would expect anything else, so only they are repeated.
            if (fromStranger && c.outcome != Outcome::Data) continue;
            // Takes the client's one request and sends every datagram of the case, in order, back
            // to the address it came from.
            std::thread serve([&] {
                Bytes request(1500);
                sockaddr_un from{};
                socklen_t length = sizeof from;
                request.resize(recvfrom(server, request.data(), request.size(), 0, (sockaddr*)&from, &length));
                for (const Make make : c.datagrams) {
                    const Bytes datagram = make(request);
                    sendto(fromStranger ? stranger : server, datagram.data(), datagram.size(), 0, (sockaddr*)&from,
                           length);
                }
            });
            // Stays Data when the call returns; the catch below turns each error kind into its
            // outcome and keeps its message.
            Outcome outcome = Outcome::Data;
            std::string text;
            try {
                const auto answer = client.defaultDataSet();
                EXPECT_EQ(answer.priority1, 123) << c.name;
                EXPECT_EQ(answer.clockIdentity, kIdentity) << c.name;
            } catch (const ManagementError& error) {
                outcome = error.kind == Kind::Timeout     ? Outcome::Timeout
                          : error.kind == Kind::Malformed ? Outcome::Malformed
                          : error.kind == Kind::Refused   ? Outcome::Refused
                                                          : Outcome::Data;
                text = error.what();
            }
            // Joining before the checks makes sure every datagram of this round is sent before the
            // next round's request.
            serve.join();
            // The stranger's valid answer is not believed.
            EXPECT_EQ(outcome, fromStranger ? Outcome::Timeout : c.outcome) << c.name << ": " << text;
            if (c.refusal) {
                EXPECT_NE(text.find(c.refusal), std::string::npos) << c.name << ": " << text;
                // The 0xFF byte of badText must not reach the error message, while the
                // NOT_SUPPORTED name still does.
                EXPECT_EQ(text.find('\xff'), std::string::npos) << c.name;
            }
        }
    }
    close(server);
    close(stranger);
    // Removes the sockets and everything else made under the directory.
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
