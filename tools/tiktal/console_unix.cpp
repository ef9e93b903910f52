#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>

#include "system.h"

namespace cli {
namespace {

sigset_t held;

}  // namespace

// Blocked before any other thread starts, so that every thread leaves them to sigwait.
void holdInterrupts() {
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&held, signal);
    }
    if (const int error = pthread_sigmask(SIG_BLOCK, &held, nullptr))
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
}

void waitForInterrupt() {
    int signal = 0;
    sigwait(&held, &signal);
}

bool inputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

}  // namespace cli
