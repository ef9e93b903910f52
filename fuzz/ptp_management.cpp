// The management client's reading of ptp4l's answers: one byte picks the data set asked for, two
// bytes the sequence id asked for, the rest is the datagram as it arrived.
//
// An answer taken as data fits the request: its sequence id, a message no longer than the
// datagram, data inside the message. A refusal's text is well-formed UTF-8. Every decoder accepts
// exactly its data set's size, and what the client encodes decodes to the same value.
#include <cstdint>
#include <vector>

#include "management/message.h"
#include "property.h"

namespace {

using tiktalfuzz::require;
using timed::ManagementId;
namespace message = timed::message;

constexpr ManagementId kIds[] = {ManagementId::DefaultDataSet, ManagementId::CurrentDataSet,
                                 ManagementId::ParentDataSet,  ManagementId::TimePropertiesDataSet,
                                 ManagementId::PortDataSet,    ManagementId::Priority1,
                                 ManagementId::Priority2,      ManagementId::PortDataSetNp};

template <typename DataSet>
void decodes(const std::vector<std::uint8_t>& data, ManagementId id) {
    DataSet value;
    require(message::decode(data, value) == (data.size() == message::dataSize(id)), "a decoder takes its size only");
}

void decodeEvery(const std::vector<std::uint8_t>& data) {
    decodes<timed::DefaultDataSet>(data, ManagementId::DefaultDataSet);
    decodes<timed::CurrentDataSet>(data, ManagementId::CurrentDataSet);
    decodes<timed::ParentDataSet>(data, ManagementId::ParentDataSet);
    decodes<timed::TimePropertiesDataSet>(data, ManagementId::TimePropertiesDataSet);
    decodes<timed::PortDataSet>(data, ManagementId::PortDataSet);
    timed::PortDataSetNp np;
    if (message::decode(data, np)) require(message::encode(np) == data, "PORT_DATA_SET_NP encodes back");
    std::uint8_t priority = 0;
    if (message::decodePriority(data, priority))
        require(message::encodePriority(priority)[0] == data[0], "a priority encodes back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const ManagementId id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
    const auto sequenceId = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
    const std::uint8_t* datagram = data + 3;
    const std::size_t length = size - 3;
    const auto answer = message::parseAnswer(datagram, length, sequenceId, id);
    switch (answer.verdict) {
        case message::Answer::Verdict::Data:
            require(length >= message::kManagementSize + message::kTlvHeadSize && length <= message::kMaxDatagram,
                    "an answer has a whole header and a bounded size");
            require((datagram[30] << 8 | datagram[31]) == sequenceId, "an answer has the sequence id asked");
            require(answer.data.size() + message::kManagementSize + message::kTlvHeadSize <=
                        static_cast<std::size_t>(datagram[2] << 8 | datagram[3]),
                    "an answer's data lies inside its message");
            break;
        case message::Answer::Verdict::Refused:
            require(tiktalfuzz::isWellFormed(answer.reason), "a refusal's text is well-formed UTF-8");
            break;
        default:
            require(answer.data.empty(), "no data without an answer");
    }
    decodeEvery(std::vector<std::uint8_t>(datagram, datagram + length));
    const std::string text(reinterpret_cast<const char*>(datagram), length);
    timed::ClockIdentity identity;
    if (timed::parseClockIdentity(text, identity)) {
        timed::ClockIdentity again;
        require(timed::parseClockIdentity(timed::clockIdentityText(identity), again) && again == identity,
                "a clock identity's text reads back");
    }
    return 0;
}
