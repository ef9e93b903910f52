// The panel's session and what the panel keeps of it: the routes it made and the calls it made.
// Requests come from the server's threads; each holds `mutex` for its calls, so that the lines
// written during a call belong to it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "calls.h"
#include "errors.h"
#include "session.h"

namespace panel {

enum class Kind { Sync, Module, Trace };
const char* kindName(Kind kind);
// The kind of session a resource name opens (a local device's alias counts as a module).
Kind kindOf(const std::string& resource);

struct Route {
    bool clock = false;
    std::string src, dest;
    bool invert = false;
    std::string syncClock;
};

struct PanelState {
    // Opens the session; throws cli::StatusError. `capture` is null where no lines are collected.
    PanelState(const std::string& resource, bool readOnly, StderrCapture* capture);

    // Runs `work`, one or more calls of the library, and logs it as `function` (or the function
    // that failed) with its status and trace lines. Rethrows its failure.
    template <class Work>
    auto call(const std::string& function, const std::string& arguments, Work work) {
        Call entry{function, arguments, 0, {}};
        if (capture) capture->begin();
        struct Logger {
            PanelState& state;
            Call& entry;
            ~Logger() {
                if (state.capture) entry.trace = state.capture->end();
                state.calls.add(std::move(entry));
            }
        } logger{*this, entry};
        try {
            return work();
        } catch (const cli::StatusError& error) {
            entry.function = error.function;
            entry.status = error.status;
            throw;
        }
    }

    const std::string resource;
    const Kind kind;
    const bool readOnly;
    StderrCapture* const capture;
    cli::Session session;
    std::mutex mutex;
    std::vector<Route> routes;
    CallLog calls;
};

}  // namespace panel
