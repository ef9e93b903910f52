/*
 * Builds and checks the bytes of PTP management messages and converts the data sets to and from
 * them. buildRequest lays out the 48-byte management header and one MANAGEMENT TLV. parseAnswer
 * checks a received datagram's lengths, message type, version and action before sorting it by its
 * TLV into Data, Refused, Unrelated or Malformed. The decoders turn Answer::data into the data set
 * structs, and the encoders build SET payloads. All multi-byte fields are big-endian. The usual
 * order is buildRequest, then parseAnswer with the same sequenceId and id, then decode on
 * answer.data when the verdict is Data.
 */
#include "message.h"

#include "support/casefold.h"

#include <cstdio>

namespace timed {
namespace message {
namespace {

constexpr std::uint8_t kManagementType = 0x0D;
constexpr std::uint8_t kVersion = 2;
constexpr std::uint8_t kControlManagement = 4;
constexpr std::uint16_t kTlvManagement = 0x0001;
constexpr std::uint16_t kTlvErrorStatus = 0x0002;
// In the TLV these follow type and length: the error code at tlv+4, the managementId at tlv+6,
// then four reserved bytes, so the display text starts at tlv+12.
constexpr std::size_t kErrorStatusSize = 8;  // error, managementId, reserved (after type and length)
// Display text longer than this is dropped whole, not truncated.
constexpr std::size_t kMaxDisplayText = 128;

// Big-endian reads from a buffer whose size the caller has checked.
class Reader {
public:
    // Holds only a cursor and no end, so nothing stops a read past the buffer; each decode
    // compares the data's size with dataSize before it builds a Reader.
    explicit Reader(const std::uint8_t* bytes) : _at(bytes) {}
    std::uint8_t u8() { return *_at++; }
    std::uint16_t u16() {
        const std::uint16_t high = u8();
        // Reads the high byte first, so the bytes 0x12 0x34 give 0x1234; u32 and u64 are built the
        // same way from two halves.
        return static_cast<std::uint16_t>(high << 8 | u8());
    }
    std::uint32_t u32() {
        const std::uint32_t high = u16();
        return high << 16 | u16();
    }
    std::uint64_t u64() {
        const std::uint64_t high = u32();
        return high << 32 | u32();
    }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    void skip(std::size_t count) { _at += count; }
    ClockIdentity clockIdentity() {
        ClockIdentity identity;
        for (auto& byte : identity) byte = u8();
        return identity;
    }
    PortIdentity portIdentity() {
        PortIdentity identity;
        identity.clockIdentity = clockIdentity();
        identity.portNumber = u16();
        return identity;
    }
    ClockQuality clockQuality() {
        ClockQuality quality;
        quality.clockClass = u8();
        quality.clockAccuracy = u8();
        quality.offsetScaledLogVariance = u16();
        return quality;
    }

private:
    const std::uint8_t* _at;
};

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out, static_cast<std::uint16_t>(value));
}

void putPortIdentity(std::vector<std::uint8_t>& out, const PortIdentity& identity) {
    out.insert(out.end(), identity.clockIdentity.begin(), identity.clockIdentity.end());
    put16(out, identity.portNumber);
}

// Same byte order as Reader::u16, for peeking at a fixed offset without moving a cursor.
std::uint16_t read16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

Answer verdict(Answer::Verdict kind, std::string reason) {
    Answer answer;
    answer.verdict = kind;
    answer.reason = std::move(reason);
    return answer;
}

// The error status TLV's display text, when it is short, valid UTF-8 and printable.
std::string displayText(const std::uint8_t* text, std::size_t available) {
    // text[0] is the length of the text that follows it; the text is rejected when that length is
    // zero, exceeds the bytes left after the length byte, or exceeds kMaxDisplayText.
    if (available == 0 || text[0] == 0 || text[0] > available - 1 || text[0] > kMaxDisplayText) return {};
    const std::string result(reinterpret_cast<const char*>(text + 1), text[0]);
    // Any control character or DEL, a newline or tab included, discards the whole text.
    for (unsigned char c : result)
        if (c < 0x20 || c == 0x7F) return {};
    return support::isValidUtf8(result) ? result : std::string();
}

Answer errorStatus(const std::uint8_t* tlv, std::size_t length, bool sequenceMatches, ManagementId id) {
    // A TLV too short for its fixed fields is Malformed, even when it belongs to another request.
    if (length < kErrorStatusSize) return verdict(Answer::Verdict::Malformed, "an error status TLV too short");
    // Both the managementId and the caller's sequence check must match; either mismatch makes the
    // error status Unrelated rather than Refused.
    if (read16(tlv + 6) != static_cast<std::uint16_t>(id) || !sequenceMatches)
        return verdict(Answer::Verdict::Unrelated, "the error status of another request");
    std::string reason = managementErrorName(read16(tlv + 4));
    // The text starts after the 8 fixed bytes, and what the lengthField has left after them bounds
    // it.
    const std::string text = displayText(tlv + 4 + kErrorStatusSize, length - kErrorStatusSize);
    if (!text.empty()) reason += " (" + text + ")";
    return verdict(Answer::Verdict::Refused, reason);
}

}  // namespace

std::vector<std::uint8_t> buildRequest(const Requester& requester, std::uint16_t sequenceId, Action action,
                                       ManagementId id, const std::vector<std::uint8_t>& data) {
    // Rounds the data up to an even size: 19 bytes give 20, and 20 stay 20.
    const std::size_t padded = data.size() + data.size() % 2;
    // A GET of DefaultDataSet with its 20 zero bytes gives 48 + 6 + 20 = 74.
    const auto length = static_cast<std::uint16_t>(kManagementSize + kTlvHeadSize + padded);
    std::vector<std::uint8_t> out;
    out.reserve(length);
    // The high nibble carries transportSpecific and the low nibble the management message type;
    // parseAnswer checks only the low nibble.
    out.push_back(static_cast<std::uint8_t>(requester.transportSpecific << 4 | kManagementType));
    out.push_back(kVersion);
    put16(out, length);
    out.push_back(requester.domainNumber);
    // Five bytes are written by now; zero-filling up to byte 20 covers the reserved bytes,
    // flagField and correctionField.
    out.resize(kHeaderSize - 14);  // reserved, flagField, correctionField, reserved
    // The sourcePortIdentity fills bytes 20 to 29, so the sequenceId lands at offset 30, where
    // parseAnswer reads it.
    putPortIdentity(out, requester.identity);
    put16(out, sequenceId);
    out.push_back(kControlManagement);
    out.push_back(0x7F);              // logMessageInterval
    out.insert(out.end(), 10, 0xFF);  // targetPortIdentity: every clock, every port
    out.push_back(0);                 // startingBoundaryHops
    out.push_back(0);                 // boundaryHops
    // The action lands at byte 46, the offset parseAnswer reads.
    out.push_back(static_cast<std::uint8_t>(action));
    out.push_back(0);
    put16(out, kTlvManagement);
    // The lengthField counts the managementId and the padded data, but not the type and length
    // fields themselves.
    put16(out, static_cast<std::uint16_t>(2 + padded));
    put16(out, static_cast<std::uint16_t>(id));
    out.insert(out.end(), data.begin(), data.end());
    // Adds the zero pad byte for odd data, so the vector ends up exactly messageLength long.
    out.resize(length, 0);
    return out;
}

Answer parseAnswer(const std::uint8_t* bytes, std::size_t size, std::uint16_t sequenceId, ManagementId id) {
    using V = Answer::Verdict;
    if (size > kMaxDatagram) return verdict(V::Malformed, "an answer longer than " + std::to_string(kMaxDatagram));
    // The minimum covers the management header plus the TLV's type and length.
    if (size < kManagementSize + 4) return verdict(V::Malformed, "an answer shorter than a management message");
    // Bytes after messageLength are ignored; a messageLength larger than the datagram is
    // Malformed.
    const std::size_t length = read16(bytes + 2);
    if (length > size || length < kManagementSize + 4)
        return verdict(V::Malformed,
                       "a messageLength of " + std::to_string(length) + " in a datagram of " + std::to_string(size));
    if ((bytes[0] & 0x0F) != kManagementType) return verdict(V::Malformed, "not a management message");
    if ((bytes[1] & 0x0F) != kVersion) return verdict(V::Malformed, "not PTP version 2");
    const auto action = static_cast<Action>(bytes[46] & 0x0F);
    if (action != Action::Response && action != Action::Acknowledge)
        return verdict(V::Malformed, "an action other than RESPONSE or ACKNOWLEDGE");
    const std::uint8_t* tlv = bytes + kManagementSize;
    const std::size_t tlvLength = read16(tlv + 2);
    // Keeps every later read, the display text included, inside messageLength.
    if (tlvLength > length - kManagementSize - 4) return verdict(V::Malformed, "a TLV longer than the message");
    // The sequence is compared here, but a mismatch decides the verdict only after the structural
    // checks, so a broken datagram is Malformed whichever request it answers.
    const bool sequenceMatches = read16(bytes + 30) == sequenceId;
    const std::uint16_t type = read16(tlv);
    if (type == kTlvErrorStatus) return errorStatus(tlv, tlvLength, sequenceMatches, id);
    if (type != kTlvManagement) return verdict(V::Malformed, "neither a MANAGEMENT nor an error status TLV");
    // The managementId at tlv+4 lies inside the TLV only when lengthField is at least 2.
    if (tlvLength < 2) return verdict(V::Malformed, "a management TLV without managementId");
    if (!sequenceMatches || read16(tlv + 4) != static_cast<std::uint16_t>(id))
        return verdict(V::Unrelated, "the answer to another request");
    Answer answer;
    answer.verdict = V::Data;
    // The data is lengthField minus 2 bytes, pad byte included: a lengthField of 22 gives the 20
    // bytes of DefaultDataSet.
    answer.data.assign(tlv + kTlvHeadSize, tlv + 4 + tlvLength);
    return answer;
}

// The sizes include pad bytes: DefaultDataSet has 19 bytes of fields plus one pad, and Priority1
// and Priority2 have their value plus a reserved byte.
std::size_t dataSize(ManagementId id) {
    switch (id) {
        case ManagementId::DefaultDataSet:
            return 20;
        case ManagementId::CurrentDataSet:
            return 18;
        case ManagementId::ParentDataSet:
            return 32;
        case ManagementId::TimePropertiesDataSet:
            return 4;
        case ManagementId::PortDataSet:
            return 26;
        case ManagementId::Priority1:
        case ManagementId::Priority2:
            return 2;
        case ManagementId::PortDataSetNp:
            return 8;
    }
    // Reached only for a ManagementId value outside the enumerators; no decoder accepts that size
    // as a data set.
    return 0;
}

bool decode(const std::vector<std::uint8_t>& data, DefaultDataSet& out) {
    if (data.size() != dataSize(ManagementId::DefaultDataSet)) return false;
    Reader in(data.data());
    const std::uint8_t flags = in.u8();
    // Bit 0 of the first byte is twoStep and bit 1 is slaveOnly; other bits are ignored.
    out.twoStep = flags & 0x01;
    out.slaveOnly = flags & 0x02;
    // Skips the reserved byte after the flags; the pad byte after domainNumber is never read.
    in.skip(1);
    out.numberPorts = in.u16();
    out.priority1 = in.u8();
    out.clockQuality = in.clockQuality();
    out.priority2 = in.u8();
    out.clockIdentity = in.clockIdentity();
    out.domainNumber = in.u8();
    return true;
}

bool decode(const std::vector<std::uint8_t>& data, CurrentDataSet& out) {
    if (data.size() != dataSize(ManagementId::CurrentDataSet)) return false;
    Reader in(data.data());
    out.stepsRemoved = in.u16();
    out.offsetFromMaster = in.i64();
    out.meanPathDelay = in.i64();
    return true;
}

bool decode(const std::vector<std::uint8_t>& data, ParentDataSet& out) {
    if (data.size() != dataSize(ManagementId::ParentDataSet)) return false;
    Reader in(data.data());
    out.parentPortIdentity = in.portIdentity();
    out.parentStats = in.u8() != 0;
    // Skips the reserved byte after parentStats.
    in.skip(1);
    out.observedParentOffsetScaledLogVariance = in.u16();
    out.observedParentClockPhaseChangeRate = static_cast<std::int32_t>(in.u32());
    out.grandmasterPriority1 = in.u8();
    out.grandmasterClockQuality = in.clockQuality();
    out.grandmasterPriority2 = in.u8();
    out.grandmasterIdentity = in.clockIdentity();
    return true;
}

bool decode(const std::vector<std::uint8_t>& data, TimePropertiesDataSet& out) {
    if (data.size() != dataSize(ManagementId::TimePropertiesDataSet)) return false;
    Reader in(data.data());
    out.currentUtcOffset = static_cast<std::int16_t>(in.u16());
    out.flags = in.u8();
    out.timeSource = in.u8();
    return true;
}

bool decode(const std::vector<std::uint8_t>& data, PortDataSet& out) {
    if (data.size() != dataSize(ManagementId::PortDataSet)) return false;
    Reader in(data.data());
    out.portIdentity = in.portIdentity();
    out.portState = in.u8();
    out.logMinDelayReqInterval = in.i8();
    out.peerMeanPathDelay = in.i64();
    out.logAnnounceInterval = in.i8();
    out.announceReceiptTimeout = in.u8();
    out.logSyncInterval = in.i8();
    out.delayMechanism = in.u8();
    out.logMinPdelayReqInterval = in.i8();
    out.versionNumber = in.u8();
    return true;
}

bool decode(const std::vector<std::uint8_t>& data, PortDataSetNp& out) {
    if (data.size() != dataSize(ManagementId::PortDataSetNp)) return false;
    Reader in(data.data());
    out.neighborPropDelayThresh = in.u32();
    out.asCapable = static_cast<std::int32_t>(in.u32());
    return true;
}

bool decodePriority(const std::vector<std::uint8_t>& data, std::uint8_t& out) {
    // Priority1's size also stands for Priority2; both are two bytes.
    if (data.size() != dataSize(ManagementId::Priority1)) return false;
    out = data[0];
    return true;
}

// The value and its reserved zero byte, the two bytes dataSize gives for both priorities.
std::vector<std::uint8_t> encodePriority(std::uint8_t value) { return {value, 0}; }

// Produces the 8 bytes that the PortDataSetNp decoder accepts, in the same field order.
std::vector<std::uint8_t> encode(const PortDataSetNp& value) {
    std::vector<std::uint8_t> out;
    put32(out, value.neighborPropDelayThresh);
    put32(out, static_cast<std::uint32_t>(value.asCapable));
    return out;
}

std::string managementErrorName(std::uint16_t error) {
    switch (error) {
        case 0x0001:
            return "RESPONSE_TOO_BIG";
        case 0x0002:
            return "NO_SUCH_ID";
        case 0x0003:
            return "WRONG_LENGTH";
        case 0x0004:
            return "WRONG_VALUE";
        case 0x0005:
            return "NOT_SETABLE";
        case 0x0006:
            return "NOT_SUPPORTED";
        case 0xFFFE:
            return "GENERAL_ERROR";
    }
    char text[16];
    // An unknown code such as 7 gives "0x0007".
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(error));
    return text;
}

}  // namespace message

std::string clockIdentityText(const ClockIdentity& identity) {
    std::string text;
    for (std::size_t i = 0; i < identity.size(); ++i) {
        char part[4];
        // part holds ":XX" and its terminating NUL, the longest piece written.
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : ":%02X", static_cast<unsigned>(identity[i]));
        text += part;
    }
    return text;
}

bool parseClockIdentity(const std::string& text, ClockIdentity& identity) {
    // Eight two-digit bytes with seven colons give 23 characters.
    if (text.size() != 3 * identity.size() - 1) return false;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    ClockIdentity parsed;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const int high = hex(text[3 * i]), low = hex(text[3 * i + 1]);
        // No colon is required after the last byte.
        if (high < 0 || low < 0 || (i + 1 < parsed.size() && text[3 * i + 2] != ':')) return false;
        parsed[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    // identity is written only on success and stays unchanged when parsing fails.
    identity = parsed;
    return true;
}

}  // namespace timed
