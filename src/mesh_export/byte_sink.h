#pragma once
// Where the writers put their bytes: a file (output_file.h) or memory.

#include <cstdint>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace morvalden {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes every byte, or reports why not; bytes written before a failure stay.
    [[nodiscard]] virtual std::error_code write(std::span<const std::uint8_t> bytes) = 0;

    [[nodiscard]] std::error_code write(std::string_view text)
    {
        return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
};

class MemorySink final : public ByteSink {
public:
    using ByteSink::write;
    std::error_code write(std::span<const std::uint8_t> bytes) override
    {
        this->bytes.insert(this->bytes.end(), bytes.begin(), bytes.end());
        return {};
    }

    std::vector<std::uint8_t> bytes;
};

}  // namespace morvalden
