// A session of the C interface that is closed however the command ends.
#pragma once

#include <optional>
#include <string>

#include <tiktal/tiktal.h>

#include "commands.h"
#include "errors.h"

namespace cli {

class Session {
public:
    Session(const std::string& resource, bool reset) {
        check("tiktal_init", tiktal_init(resource.c_str(), VI_FALSE, reset ? VI_TRUE : VI_FALSE, &vi_));
        open_ = true;
    }
    // On a failure elsewhere the session is closed here; the failure is the one reported.
    ~Session() {
        if (open_) tiktal_close(vi_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Closes on success, so that a failing close is reported too.
    void close() {
        open_ = false;
        check("tiktal_close", tiktal_close(vi_));
    }
    ViSession vi() const { return vi_; }

private:
    ViSession vi_ = 0;
    bool open_ = false;
};

// The session a subcommand works on: the one `tiktal session` holds, or one of its own, opened
// here and closed by close().
class SessionUse {
public:
    explicit SessionUse(const Options& options, bool reset = false) : shared_(options.shared) {
        if (!shared_) own_.emplace(options.resource, reset);
    }
    ViSession vi() const { return shared_ ? shared_->vi() : own_->vi(); }
    // Closes a session of its own; the shared one stays open for the next line.
    void close() {
        if (own_) own_->close();
    }

private:
    Session* shared_;
    std::optional<Session> own_;
};

}  // namespace cli
