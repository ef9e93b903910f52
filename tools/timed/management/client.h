// A management client of one ptp4l instance over its Unix datagram socket: GET of the data sets,
// SET of the priorities and of PORT_DATA_SET_NP. Every answer is checked before it is believed.
#pragma once

#include "data_sets.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace timed {

// Why a management request failed.
class ManagementError : public std::runtime_error {
public:
    enum class Kind {
        Unreachable,  // the instance's socket is missing or refuses datagrams
        Timeout,      // no fitting answer within the time limit
        Refused,      // the instance answered with a MANAGEMENT_ERROR_STATUS TLV
        Malformed,    // the answer broke the protocol (only after no fitting answer arrived in time)
    };
    ManagementError(Kind kind, const std::string& what) : std::runtime_error(what), kind(kind) {}
    const Kind kind;
};

struct ManagementOptions {
    std::string serverPath;              // the instance's uds_address
    std::string clientPath;              // where this client binds its own socket (removed first)
    std::uint8_t domainNumber = 0;       // the instance's domainNumber
    std::uint8_t transportSpecific = 0;  // the instance's transportSpecific (1 for 802.1AS)
    std::chrono::milliseconds timeout{500};
};

// One client per instance. Calls from several threads are served one at a time.
class ManagementClient {
public:
    explicit ManagementClient(const ManagementOptions& options);
    ~ManagementClient();
    ManagementClient(const ManagementClient&) = delete;
    ManagementClient& operator=(const ManagementClient&) = delete;

    DefaultDataSet defaultDataSet();
    CurrentDataSet currentDataSet();
    ParentDataSet parentDataSet();
    PortDataSet portDataSet();  // of port 1, the instance's one port
    TimePropertiesDataSet timePropertiesDataSet();
    PortDataSetNp portDataSetNp();

    void setPriority1(std::uint8_t value);
    void setPriority2(std::uint8_t value);
    void setPortDataSetNp(const PortDataSetNp& value);

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace timed
