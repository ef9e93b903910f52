/*
 * Reads the current time of an interface's clock in nanoseconds. An ethtool query finds the
 * interface's PTP hardware clock index, and the matching /dev/ptpN is opened for one clock_gettime
 * through its dynamic clock id. A failure at any step falls back to CLOCK_REALTIME.
 */
#include "clock.h"

#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace timed {
namespace {

// The index of the interface's PTP hardware clock, -1 when it has none.
int hardwareClockIndex(const std::string& interface) {
    // IFNAMSIZ counts the terminating NUL, so a name of IFNAMSIZ bytes or more cannot fit ifr_name
    // and counts as having no hardware clock.
    if (interface.empty() || interface.size() >= IFNAMSIZ) return -1;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ethtool_ts_info info{};
    info.cmd = ETHTOOL_GET_TS_INFO;
    ifreq request{};
    std::strncpy(request.ifr_name, interface.c_str(), IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&info);
    const bool known = ioctl(fd, SIOCETHTOOL, &request) == 0;
    close(fd);
    // The driver may report phc_index -1 itself, which the caller treats like a failed query.
    return known ? info.phc_index : -1;
}

std::int64_t nanoseconds(const timespec& time) {
    // Example: tv_sec 2 and tv_nsec 5 give 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A dynamic clock id from an open /dev/ptpN, as the kernel defines it.
clockid_t clockOf(int fd) { return static_cast<clockid_t>((~static_cast<unsigned>(fd) << 3) | 3); }

}  // namespace

std::int64_t clockNanoseconds(const std::string& interface) {
    timespec time{};
    const int index = hardwareClockIndex(interface);
    if (index >= 0) {
        const std::string device = "/dev/ptp" + std::to_string(index);
        const int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const bool read = clock_gettime(clockOf(fd), &time) == 0;
            close(fd);
            if (read) return nanoseconds(time);
        }
    }
    clock_gettime(CLOCK_REALTIME, &time);
    return nanoseconds(time);
}

}  // namespace timed
