/*
 * Turns request messages into Decoded values and answers into bytes, with little-endian field
 * helpers that check their bounds. decode reads the 8-byte header and picks a kind from the
 * control code: the wait and cancel codes first, else a table row through findRequest. It then
 * checks the input size against that kind and copies the input. encodeAnswer builds the reverse
 * header. Each field read or write is bounds-checked first, so an offset out of range gives 0 or
 * changes nothing.
 */
#include "wire.h"

#include "os_errors.h"

#include <algorithm>

namespace devd {
namespace {

using tiktalq300::requests::kCancelWaitCode;
using tiktalq300::requests::kCancelWaitInputSize;
using tiktalq300::requests::kWaitCode;
using tiktalq300::requests::kWaitInputSize;

// Builds the value from the highest byte down, so the bytes 0x34 0x12 with width 2 give 0x1234;
// the caller must supply `width` readable bytes.
std::uint64_t readLittleEndian(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

void writeLittleEndian(Bytes& packet, std::size_t offset, std::uint64_t value, std::size_t width) {
    // The test subtracts instead of adding, so offset + width cannot overflow; a field that does
    // not fit whole is not written at all, not even in part.
    if (offset > packet.size() || packet.size() - offset < width) return;
    for (std::size_t i = 0; i < width; ++i) packet[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t readField(const Bytes& packet, std::size_t offset, std::size_t width) {
    // Same bounds test as writeLittleEndian; a field that does not fit whole reads as 0.
    if (offset > packet.size() || packet.size() - offset < width) return 0;
    return readLittleEndian(packet.data() + offset, width);
}

// Takes the Decoded by value and keeps what decode has filled in so far, so a refusal after the
// header still carries the message's own code and output size.
Decoded refused(Decoded decoded) {
    decoded.refusal = kInvalidMessage;
    return decoded;
}

}  // namespace

const tiktalq300::requests::Request* findRequest(std::uint32_t code) {
    // Linear scan of the table; the first row with a matching code wins.
    for (const auto& entry : tiktalq300::requests::kRequests)
        if (entry.code == code) return &entry;
    return nullptr;
}

Decoded decode(const std::uint8_t* message, std::size_t size) {
    Decoded decoded;
    // Too short for the header: hasHeader stays false, and code and outputSize stay 0.
    if (size < kHeaderSize) return refused(std::move(decoded));
    Request& request = decoded.request;
    decoded.hasHeader = true;
    request.code = static_cast<std::uint32_t>(readLittleEndian(message, 4));
    request.outputSize = static_cast<std::uint32_t>(readLittleEndian(message + 4, 4));
    // Everything after the header is input; a 12-byte message carries a 4-byte input.
    const std::size_t inputSize = size - kHeaderSize;

    std::size_t expectedInput = 0;
    // The wait and cancel codes are tested before the table, so they need no table row and their
    // output size is not checked against one.
    if (request.code == kWaitCode) {
        request.kind = Kind::Wait;
        expectedInput = kWaitInputSize;
    } else if (request.code == kCancelWaitCode) {
        request.kind = Kind::Cancel;
        expectedInput = kCancelWaitInputSize;
    } else {
        request.entry = findRequest(request.code);
        // A room smaller than the row's output packet is refused; a larger room is accepted.
        if (!request.entry || request.outputSize < request.entry->outputSize) return refused(std::move(decoded));
        expectedInput = request.entry->inputSize;
    }
    // The size must match exactly: for a row with inputSize 16, a 23-byte message (15 input bytes)
    // is refused.
    if (inputSize != expectedInput) return refused(std::move(decoded));
    request.input.assign(message + kHeaderSize, message + size);
    return decoded;
}

Bytes encodeAnswer(std::int32_t osError, const Bytes& output) {
    // Sized to header plus output, so both header writes and the copy always fit.
    Bytes answer(kHeaderSize + output.size());
    writeLittleEndian(answer, 0, static_cast<std::uint32_t>(osError), 4);
    writeLittleEndian(answer, 4, output.size(), 4);
    std::copy(output.begin(), output.end(), answer.begin() + kHeaderSize);
    return answer;
}

std::uint32_t readU32(const Bytes& packet, std::size_t offset) {
    return static_cast<std::uint32_t>(readField(packet, offset, 4));
}

std::uint64_t readU64(const Bytes& packet, std::size_t offset) { return readField(packet, offset, 8); }

void writeU32(Bytes& packet, std::size_t offset, std::uint32_t value) { writeLittleEndian(packet, offset, value, 4); }

void writeU64(Bytes& packet, std::size_t offset, std::uint64_t value) { writeLittleEndian(packet, offset, value, 8); }

std::int32_t trailingStatus(const Bytes& packet) {
    // A packet shorter than 4 bytes has no status: it reads as 0, and setTrailingStatus leaves it
    // untouched.
    return packet.size() < 4 ? 0 : static_cast<std::int32_t>(readU32(packet, packet.size() - 4));
}

void setTrailingStatus(Bytes& packet, std::int32_t status) {
    if (packet.size() >= 4) writeU32(packet, packet.size() - 4, static_cast<std::uint32_t>(status));
}

}  // namespace devd
