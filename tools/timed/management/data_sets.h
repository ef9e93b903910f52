// The IEEE 1588 data sets that the daemon reads from a ptp4l instance, and linuxptp's own
// PORT_DATA_SET_NP, as they travel in management TLVs (all fields in host order here).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace timed {

using ClockIdentity = std::array<std::uint8_t, 8>;

// "00:80:2F:FF:FE:12:34:56": eight bytes in upper-case hex, joined by ":".
std::string clockIdentityText(const ClockIdentity& identity);
// The reverse; false when `text` is not exactly that form (either case of hex digits).
bool parseClockIdentity(const std::string& text, ClockIdentity& identity);

struct PortIdentity {
    ClockIdentity clockIdentity{};
    std::uint16_t portNumber = 0;
};

struct ClockQuality {
    std::uint8_t clockClass = 0;
    std::uint8_t clockAccuracy = 0;
    std::uint16_t offsetScaledLogVariance = 0;
};

// Management identifiers of the data sets and settings used here.
enum class ManagementId : std::uint16_t {
    DefaultDataSet = 0x2000,
    CurrentDataSet = 0x2001,
    ParentDataSet = 0x2002,
    TimePropertiesDataSet = 0x2003,
    PortDataSet = 0x2004,
    Priority1 = 0x2005,
    Priority2 = 0x2006,
    PortDataSetNp = 0xC002,
};

struct DefaultDataSet {
    bool twoStep = false;
    bool slaveOnly = false;
    std::uint16_t numberPorts = 0;
    std::uint8_t priority1 = 0;
    ClockQuality clockQuality;
    std::uint8_t priority2 = 0;
    ClockIdentity clockIdentity{};
    std::uint8_t domainNumber = 0;
};

// Time intervals are in nanoseconds scaled by 2^16, as on the wire.
struct CurrentDataSet {
    std::uint16_t stepsRemoved = 0;
    std::int64_t offsetFromMaster = 0;
    std::int64_t meanPathDelay = 0;
};

struct ParentDataSet {
    PortIdentity parentPortIdentity;
    bool parentStats = false;
    std::uint16_t observedParentOffsetScaledLogVariance = 0;
    std::int32_t observedParentClockPhaseChangeRate = 0;
    std::uint8_t grandmasterPriority1 = 0;
    ClockQuality grandmasterClockQuality;
    std::uint8_t grandmasterPriority2 = 0;
    ClockIdentity grandmasterIdentity{};
};

struct TimePropertiesDataSet {
    std::int16_t currentUtcOffset = 0;
    std::uint8_t flags = 0;
    std::uint8_t timeSource = 0;
};

// Port states of IEEE 1588 (1 INITIALIZING ... 9 SLAVE); linuxptp sends these codes.
enum class PortState : std::uint8_t {
    Initializing = 1,
    Faulty = 2,
    Disabled = 3,
    Listening = 4,
    PreMaster = 5,
    Master = 6,
    Passive = 7,
    Uncalibrated = 8,
    Slave = 9,
};

struct PortDataSet {
    PortIdentity portIdentity;
    std::uint8_t portState = 0;
    std::int8_t logMinDelayReqInterval = 0;
    std::int64_t peerMeanPathDelay = 0;
    std::int8_t logAnnounceInterval = 0;
    std::uint8_t announceReceiptTimeout = 0;
    std::int8_t logSyncInterval = 0;
    std::uint8_t delayMechanism = 0;
    std::int8_t logMinPdelayReqInterval = 0;
    std::uint8_t versionNumber = 0;
};

struct PortDataSetNp {
    std::uint32_t neighborPropDelayThresh = 0;  // nanoseconds
    std::int32_t asCapable = 0;
};

}  // namespace timed
