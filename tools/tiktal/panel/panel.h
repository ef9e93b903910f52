// The soft front panel: one session of the library, kept for the panel's life and served to a
// page in the browser over HTTP. Used by `tiktal panel` and, read-only, by tiktal-timed.
#pragma once

#include <memory>
#include <string>

#include "listen.h"

namespace panel {

class Panel {
public:
    // Opens the session (throws cli::StatusError). With `captureStderr` the panel's standard error
    // becomes a pipe, so that the calls of its log get the lines the library writes there.
    Panel(const std::string& resource, bool readOnly, bool captureStderr);
    ~Panel();

    // Binds the listening socket; throws std::runtime_error "cannot listen on ADDRESS:PORT: REASON".
    void bind(const Listen& listen);
    // http://ADDRESS:PORT/?token=TOKEN
    std::string url() const;
    // Serves until stop(); false when serving failed.
    bool serve();
    // From another thread, once serve() runs or before: serve() returns.
    void stop();
    // Closes the session, which removes the routes the panel made; throws cli::StatusError.
    void close();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace panel
