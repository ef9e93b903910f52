/*
 * Reads whole files with a size bound, and replaces files through a temporary in the same folder.
 * Descriptor closes each opened file on every way out. A replacement is flushed, renamed over the
 * target, and its folder flushed, so after a crash the path holds either the old or the new
 * contents.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace timed {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    // errno is read when the exception is built, so this must be called straight after the failing
    // call.
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0) ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

void writeAll(int fd, const std::string& text, const std::string& path) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A short write continues from done; an interrupted one is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot write", path);
        done += static_cast<std::size_t>(n);
    }
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "cfg" gives ".", "/cfg" gives "/" and "/etc/a/cfg" gives "/etc/a".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string readFileBounded(const std::string& path, std::size_t limit) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail("cannot open", path);
    std::string text;
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot read", path);
        if (n == 0) return text;
        // Checked before appending, so text never exceeds limit: with limit 100, a 150-byte file
        // throws and a 100-byte one is returned.
        if (text.size() + static_cast<std::size_t>(n) > limit)
            throw std::runtime_error(path + " is larger than " + std::to_string(limit) + " bytes");
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

void writeFileAtomically(const std::string& path, const std::string& text, unsigned mode) {
    struct stat old {};
    // An existing file's permission bits, including set-id and sticky bits, take the place of
    // mode.
    if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
    std::string temporary = path + ".XXXXXX";
    // Being in the same folder keeps the rename within one filesystem; mkostemp replaces the X's
    // in temporary.
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) fail("cannot create a temporary file for", path);
    try {
        if (::fchmod(fd.get(), mode) != 0) fail("cannot set the mode of", temporary);
        writeAll(fd.get(), text, temporary);
        // Flushed before the rename, so the new name never points at data not yet on disk.
        if (::fsync(fd.get()) != 0) fail("cannot flush", temporary);
        if (::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot rename over", path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    Descriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename lasts only once the folder is flushed; a failure here comes after the file was
    // already replaced.
    if (folder.get() < 0 || ::fsync(folder.get()) != 0) fail("cannot flush the folder of", path);
}

}  // namespace timed
