/*
 * Writes the bytes to a new file beside the target and renames it over the target as the last
 * step, so a reader of the path finds either the old or the new contents. On a failure after the
 * file is opened, the temporary file is unlinked and the text of the error that stopped the save
 * is returned.
 */
#include "terminal/view/picture_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace morvalden::terminal {
namespace {

std::string error_text(int code) { return std::generic_category().message(code); }

// The name extends the target's path, so both lie in the same directory and rename need not cross
// file systems; 12 hex digits use 48 of the 64 random bits.
std::string temporary_name(const std::string& path, std::mt19937_64& random)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = path + ".";
    std::uint64_t bits = random();
    for (int i = 0; i < 12; ++i, bits >>= 4) name.push_back(kDigits[bits & 15]);
    return name + ".tmp";
}

bool write_all(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 sets no errno, so one is set here for the caller, which reads errno
            // after false.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> save_file_replacing(const std::string& path, std::string_view bytes)
{
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed());
    std::string temporary;
    int fd = -1;
    // O_EXCL refuses an existing name, a symbolic link included, so the bytes
    // only ever reach a file this call made.
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        temporary = temporary_name(path, random);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return error_text(errno);
    }
    if (fd < 0) return error_text(EEXIST);
    if (!write_all(fd, bytes)) {
        // Kept before close and unlink, which may overwrite errno.
        const int code = errno;
        close(fd);
        unlink(temporary.c_str());
        return error_text(code);
    }
    if (close(fd) != 0) {
        const int code = errno;
        unlink(temporary.c_str());
        return error_text(code);
    }
    // rename replaces a link under the target name itself, never what it points to.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        unlink(temporary.c_str());
        return error_text(code);
    }
    return std::nullopt;
}

}  // namespace morvalden::terminal
