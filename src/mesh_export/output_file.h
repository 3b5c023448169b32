#pragma once
// A file written whole or not at all. The bytes go to a new temporary file in the
// same directory (so that the final rename never crosses file systems) through an
// 8192-byte buffer; `commit` flushes, closes and renames it onto the path. Until
// then the path keeps what it held, and a file that is dropped without a commit,
// or whose commit fails, is removed: a failed save leaves no truncated file.
//
// The file is created with permission bits 0666 less the process's mask, as a new
// file at the path would be. Renaming replaces the path itself: a symbolic link
// at the path is replaced, not followed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "mesh_export/byte_sink.h"
#include "mesh_export/write_error.h"

namespace morvalden {

class OutputFile final : public ByteSink {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    // Creates the temporary file for `path`.
    [[nodiscard]] std::error_code open(const std::string& path);

    using ByteSink::write;
    std::error_code write(std::span<const std::uint8_t> bytes) override;

    // Flushes, closes and moves the file into place.
    [[nodiscard]] std::error_code commit();

private:
    std::error_code flush_buffer();
    void discard() noexcept;

    int fd_ = -1;
    std::string path_;
    std::string temporary_path_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t buffered_ = 0;
};

// The whole text as the file at `path`, through an OutputFile.
[[nodiscard]] std::optional<WriteError> save_text_file(const std::string& path, std::string_view text);

}  // namespace morvalden
