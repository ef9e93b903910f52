/*
 * Runs one ptp4l process for each enabled time reference and restarts any process that ends. start
 * writes the reference's configuration file and launches the program on it, while stop and stopAll
 * end processes. A watcher thread polls every instance each 50 ms, reaps processes that ended and
 * relaunches them after a back-off that doubles from 1 s to 30 s. The control mutex serializes
 * start and stop calls, and mutex guards the instance map that the watcher walks. take removes
 * instances under mutex, then their groups are ended outside it, so the watcher keeps running
 * meanwhile.
 */
#include "supervisor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "atomic_file.h"
#include "child_process.h"
#include "instance_config.h"

namespace timed {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr seconds kFirstBackOff{1};
constexpr seconds kLongestBackOff{30};
constexpr seconds kSteadyRun{60};  // a run this long resets the back-off
constexpr int kStopGraceMilliseconds = 2000;
constexpr std::chrono::milliseconds kWatchPeriod{50};
// Matches the longest name the parser accepts, so checking a name of this length proves every
// valid name's socket path fits.
constexpr std::size_t kLongestName = 32;

void logLine(const std::string& text) {
    const std::string line = "tiktal-timed: " + text + "\n";
    [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
}

void checkSocketPath(const std::string& path) {
    if (path.size() > kMaxSocketPath)
        throw std::invalid_argument("the socket path " + path + " is longer than " + std::to_string(kMaxSocketPath) +
                                    " bytes: choose a shorter run directory");
}

struct Instance {
    std::vector<std::string> arguments;
    std::string serverSocket;
    int pid = 0;
    Clock::time_point startedAt;
    Clock::time_point restartAt;  // while no process runs
    seconds backOff = kFirstBackOff;
};

void launch(Instance& instance) {
    ::unlink(instance.serverSocket.c_str());
    instance.pid = spawnChild(instance.arguments);
    instance.startedAt = Clock::now();
}

}  // namespace

struct Supervisor::State {
    SupervisorOptions options;
    std::mutex control;  // one start or stop at a time
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::map<std::string, Instance> instances;
    bool ending = false;
    std::thread watcher;

    void watch();
    void check(const std::string& name, Instance& instance, Clock::time_point now);
    void scheduleRestart(Instance& instance, Clock::time_point now, const std::string& why);
    std::vector<int> take(const std::string* name);
};

// mutex is held except while waiting; the predicate lets the destructor's notify end the loop at
// once, without waiting out the period.
void Supervisor::State::watch() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!ending) {
        for (auto& [name, instance] : instances) check(name, instance, Clock::now());
        wake.wait_for(lock, kWatchPeriod, [this] { return ending; });
    }
}

// check is called with mutex held, so a relaunch happens under the lock. After a run of 60 s or
// more the back-off returns to 1 s before the restart is scheduled. A failed launch is scheduled
// again the same way, so its wait doubles too.
void Supervisor::State::check(const std::string& name, Instance& instance, Clock::time_point now) {
    if (instance.pid != 0 && hasEnded(instance.pid)) {
        const int pid = instance.pid;
        const std::string status = describeWaitStatus(reapChild(pid));
        instance.pid = 0;
        if (now - instance.startedAt >= kSteadyRun) instance.backOff = kFirstBackOff;
        scheduleRestart(instance, now, "ptp4l of " + name + " (pid " + std::to_string(pid) + ") " + status);
    } else if (instance.pid == 0 && now >= instance.restartAt) {
        try {
            launch(instance);
            logLine("ptp4l of " + name + " restarted (pid " + std::to_string(instance.pid) + ")");
        } catch (const std::exception& failure) {
            scheduleRestart(instance, now, failure.what());
        }
    }
}

void Supervisor::State::scheduleRestart(Instance& instance, Clock::time_point now, const std::string& why) {
    logLine(why + "; restarting it in " + std::to_string(instance.backOff.count()) + " s");
    instance.restartAt = now + instance.backOff;
    // For example, repeated failures wait 1, 2, 4, 8, 16, 30 and then 30 s again.
    instance.backOff = std::min(instance.backOff * 2, kLongestBackOff);
}

// Removes the instance of that name (all when null) and returns the processes to end.
std::vector<int> Supervisor::State::take(const std::string* name) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int> pids;
    // erase returns the next iterator, so the loop advances without invalidating `at`.
    for (auto at = instances.begin(); at != instances.end();) {
        if (name && at->first != *name) {
            ++at;
            continue;
        }
        if (at->second.pid != 0) pids.push_back(at->second.pid);
        at = instances.erase(at);
    }
    return pids;
}

// Both socket paths are checked for a 32-character name, and mkdir accepts a directory that
// already exists. The thread starts last: if a step before it throws, the destructor does not run,
// and no joinable std::thread is left to terminate the program.
Supervisor::Supervisor(const SupervisorOptions& options) : _state(std::make_unique<State>()) {
    _state->options = options;
    if (options.runDirectory.empty()) throw std::invalid_argument("the supervisor needs a run directory");
    checkSocketPath(instanceServerSocket(options.runDirectory, std::string(kLongestName, 'x')));
    checkSocketPath(instanceClientSocket(options.runDirectory, std::string(kLongestName, 'x')));
    if (::mkdir(options.runDirectory.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "cannot make " + options.runDirectory);
    _state->watcher = std::thread([state = _state.get()] { state->watch(); });
}

// Children are ended first; only then is ending set and the watcher joined.
Supervisor::~Supervisor() {
    stopAll();
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        _state->ending = true;
    }
    _state->wake.notify_all();
    _state->watcher.join();
}

void Supervisor::start(const TimeReferenceSettings& reference) {
    // The check runs before anything is stopped, so an invalid reference throws while its running
    // instance stays untouched.
    checkTimeReference(reference.name, reference);
    std::lock_guard<std::mutex> control(_state->control);
    // Any instance of that name is ended first, and a disabled reference stops here with none
    // running.
    endChildren(_state->take(&reference.name), kStopGraceMilliseconds);
    if (!reference.enabled) return;

    const std::string& folder = _state->options.runDirectory;
    const std::string configPath = instanceConfigPath(folder, reference.name);
    // If writing the file throws, the old instance is already gone and no new one is added.
    writeFileAtomically(configPath, instanceConfig(folder, reference));
    Instance instance;
    instance.arguments = {_state->options.program, "-f", configPath};
    instance.serverSocket = serverSocket(reference.name);
    // launch and the insert happen under mutex, so the watcher never sees a half-made instance; a
    // failed launch throws, and nothing is added.
    std::lock_guard<std::mutex> lock(_state->mutex);
    launch(instance);
    _state->instances.emplace(reference.name, std::move(instance));
}

void Supervisor::stop(const std::string& name) {
    std::lock_guard<std::mutex> control(_state->control);
    endChildren(_state->take(&name), kStopGraceMilliseconds);
}

void Supervisor::stopAll() {
    std::lock_guard<std::mutex> control(_state->control);
    endChildren(_state->take(nullptr), kStopGraceMilliseconds);
}

std::string Supervisor::serverSocket(const std::string& name) const {
    return instanceServerSocket(_state->options.runDirectory, name);
}

std::string Supervisor::clientSocket(const std::string& name) const {
    return instanceClientSocket(_state->options.runDirectory, name);
}

// Returns 0 when there is no such instance and also while its process waits to be restarted.
int Supervisor::pid(const std::string& name) const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    const auto at = _state->instances.find(name);
    return at == _state->instances.end() ? 0 : at->second.pid;
}

}  // namespace timed
