/*
 * Opens a path, checks the open descriptor and copies its contents chunk by chunk into one vector.
 * Both public readers share the same loop and differ in what they refuse before it. System
 * failures come back as error codes taken from errno.
 */
#include "core/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace morvalden {
namespace {

// Owns the descriptor, so every return closes it. Copying is deleted because two owners would
// close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// Must run before another system call can overwrite errno; a returned code is built before
// Descriptor's destructor calls close.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Reads until end of file; more than max_bytes gives EFBIG.
FileBytes read_all(int fd, std::uint64_t size_hint, std::uint64_t max_bytes)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size_hint < max_bytes ? size_hint : max_bytes) + 1);
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) return bytes;
        // Tested on every chunk because the file can grow after fstat measured it.
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return std::make_error_code(std::errc::file_too_large);
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

}  // namespace

FileBytes read_whole_file(const std::string& path)
{
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return last_error();
    struct stat info {};
    // When the size is unknown the hint is 0, which affects only the reservation.
    const std::uint64_t hint = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    return read_all(fd.get(), hint, UINT64_MAX);
}

FileBytes read_regular_file(const std::string& path, std::uint64_t max_bytes)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return last_error();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return last_error();
    if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return std::make_error_code(std::errc::file_too_large);
    return read_all(fd.get(), static_cast<std::uint64_t>(info.st_size), max_bytes);
}

}  // namespace morvalden
