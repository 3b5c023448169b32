#pragma once
// A digest of a benchmark's outputs, so that a speed change can show it kept
// every result bit for bit: FNV-1a over the bytes of every value.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace morvalden::bench {

struct Digest {
    std::uint64_t h = 1469598103934665603ull;

    void bytes(const void* data, std::size_t size)
    {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void value(const T& v)
    {
        bytes(&v, sizeof v);
    }
    void text(std::string_view s)
    {
        value(std::uint64_t{s.size()});
        bytes(s.data(), s.size());
    }
    template <class T>
    void list(std::span<const T> values)
    {
        value(std::uint64_t{values.size()});
        if (!values.empty()) bytes(values.data(), values.size() * sizeof(T));
    }
    template <class T>
    void list(const std::vector<T>& values)
    {
        list(std::span<const T>(values));
    }
    template <class T>
    void optional_list(const std::vector<T>* values)
    {
        const std::uint8_t present = values ? 1 : 0;
        bytes(&present, 1);
        if (values) list(*values);
    }
};

}  // namespace morvalden::bench
