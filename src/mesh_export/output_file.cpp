/*
 * Buffers output into a temporary file and renames it over the target on commit. The calls run
 * open, write as often as needed, then commit; without an open file, write and commit return
 * bad_file_descriptor. Errors come back as codes, and discard is the one cleanup path, shared by
 * the destructor, a new open and the end of commit.
 */
#include "mesh_export/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/number_text.h"

namespace morvalden {
namespace {

std::error_code last_system_error() { return {errno, std::generic_category()}; }

std::error_code write_all(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
        // interrupted by a signal before writing is repeated.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_system_error();
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

// Resets each member it releases, so a repeated call does nothing.
void OutputFile::discard() noexcept
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
    buffered_ = 0;
}

std::error_code OutputFile::open(const std::string& path)
{
    // Opening again drops an uncommitted file, even if this open then fails.
    discard();
    const std::filesystem::path target(path);
    const std::string name = target.filename().string();
    // A path such as "dir/" has an empty file name and is refused here.
    if (name.empty() || name == "." || name == "..") return std::make_error_code(std::errc::is_a_directory);

    // Hidden, and distinct per attempt; O_EXCL makes a name that another writer
    // holds a retry rather than a shared file.
    std::random_device random;
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string temporary = "." + name + ".";
        append_number(temporary, static_cast<std::uint64_t>(random()) << 32 | random());
        temporary += ".tmp";
        const std::string candidate = (target.parent_path() / temporary).string();
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            path_ = path;
            temporary_path_ = candidate;
            return {};
        }
        // Only a taken name is worth another number; other errors, such as a missing directory,
        // end the attempts at once.
        if (errno != EEXIST) return last_system_error();
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code OutputFile::flush_buffer()
{
    const std::error_code error = write_all(fd_, buffer_.data(), buffered_);
    buffered_ = 0;
    return error;
}

std::error_code OutputFile::write(std::span<const std::uint8_t> bytes)
{
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    // With 8000 bytes buffered, 192 more fit exactly and wait; 193 would flush the 8000 first and
    // then be buffered alone.
    if (buffered_ + bytes.size() <= buffer_.size()) {
        std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
        buffered_ += bytes.size();
        return {};
    }
    if (std::error_code error = flush_buffer()) return error;
    // The flush above has already put earlier bytes in the file, so a large span can skip the
    // buffer without changing the order.
    if (bytes.size() >= buffer_.size()) return write_all(fd_, bytes.data(), bytes.size());
    std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    buffered_ = bytes.size();
    return {};
}

std::error_code OutputFile::commit()
{
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code error = flush_buffer();
    // close reports write-back failures of some file systems (NFS, quotas).
    if (::close(fd_) != 0 && !error) error = last_system_error();
    // Cleared even when close fails, so that discard does not close the same number twice.
    fd_ = -1;
    if (!error && ::rename(temporary_path_.c_str(), path_.c_str()) != 0) error = last_system_error();
    // After the rename the temporary name is gone; clearing it keeps discard from unlinking it. On
    // failure it stays set, and discard removes the file.
    if (!error) temporary_path_.clear();
    discard();
    return error;
}

std::optional<WriteError> save_text_file(const std::string& path, std::string_view text)
{
    OutputFile file;
    std::error_code error = file.open(path);
    if (!error) error = file.write(text);
    if (!error) error = file.commit();
    if (error) return WriteError{error, path};
    return std::nullopt;
}

}  // namespace morvalden
