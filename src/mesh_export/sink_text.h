#pragma once
// Text that a writer builds piece by piece and hands to its sink in large chunks,
// so that a file of any size needs only a chunk of memory. The first failed write
// of the sink sticks: nothing more is written, and the writer stops at its next
// check of `failed`.

#include <cstddef>
#include <string>
#include <system_error>

#include "mesh_export/byte_sink.h"

namespace morvalden {

class SinkText {
public:
    explicit SinkText(ByteSink& sink) : sink_(sink) { text.reserve(kChunk + kChunk / 4); }

    // Hands the text over once it has grown past a chunk; true while the sink works.
    bool flush_if_full()
    {
        if (text.size() >= kChunk) flush();
        return !error_;
    }
    bool failed() const noexcept { return static_cast<bool>(error_); }
    // Hands over what is left; gives the first failure.
    std::error_code finish()
    {
        flush();
        return error_;
    }

    std::string text;

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 16;

    void flush()
    {
        if (!error_ && !text.empty()) error_ = sink_.write(std::string_view(text));
        text.clear();
    }

    ByteSink& sink_;
    std::error_code error_;
};

}  // namespace morvalden
