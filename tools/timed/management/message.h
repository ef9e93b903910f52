// The bytes of IEEE 1588 management messages as ptp4l exchanges them over its Unix socket:
// requests built by the client, answers checked and decoded. No sockets here.
#pragma once

#include "data_sets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace timed {
namespace message {

enum class Action : std::uint8_t { Get = 0, Set = 1, Response = 2, Command = 3, Acknowledge = 4 };

constexpr std::size_t kHeaderSize = 34;      // the common PTP header
constexpr std::size_t kManagementSize = 48;  // header, target, hops, action, reserved
constexpr std::size_t kTlvHeadSize = 6;      // type, lengthField, managementId
constexpr std::size_t kMaxDatagram = 1500;   // a longer answer is malformed

// Who asks, and under which numbers.
struct Requester {
    PortIdentity identity;
    std::uint8_t domainNumber = 0;
    std::uint8_t transportSpecific = 0;
};

// A GET (data: as many zero bytes as the data set has, as pmc sends) or a SET with its payload.
std::vector<std::uint8_t> buildRequest(const Requester& requester, std::uint16_t sequenceId, Action action,
                                       ManagementId id, const std::vector<std::uint8_t>& data);

// What one received datagram means for the request (sequenceId, id) that waits.
struct Answer {
    enum class Verdict {
        Data,       // the answer: `data` holds the management TLV's data
        Refused,    // a MANAGEMENT_ERROR_STATUS: `reason` names the error
        Unrelated,  // well formed, but the answer to another request
        Malformed,  // broke the protocol: `reason` says how
    };
    Verdict verdict = Verdict::Malformed;
    std::vector<std::uint8_t> data;
    std::string reason;
};
Answer parseAnswer(const std::uint8_t* bytes, std::size_t size, std::uint16_t sequenceId, ManagementId id);

// The size of each data set's bytes on the wire (the TLV's data, with its pad byte).
std::size_t dataSize(ManagementId id);

// Decoders: false when `data` is not exactly the data set's size.
bool decode(const std::vector<std::uint8_t>& data, DefaultDataSet& out);
bool decode(const std::vector<std::uint8_t>& data, CurrentDataSet& out);
bool decode(const std::vector<std::uint8_t>& data, ParentDataSet& out);
bool decode(const std::vector<std::uint8_t>& data, TimePropertiesDataSet& out);
bool decode(const std::vector<std::uint8_t>& data, PortDataSet& out);
bool decode(const std::vector<std::uint8_t>& data, PortDataSetNp& out);
// PRIORITY1 / PRIORITY2: the value and a reserved byte.
bool decodePriority(const std::vector<std::uint8_t>& data, std::uint8_t& out);

std::vector<std::uint8_t> encodePriority(std::uint8_t value);
std::vector<std::uint8_t> encode(const PortDataSetNp& value);

// The name of a managementErrorId ("NOT_SUPPORTED"), or its number in hex when unknown.
std::string managementErrorName(std::uint16_t error);

}  // namespace message
}  // namespace timed
