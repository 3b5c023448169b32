#pragma once
// The format reader interface. A reader turns a model file's bytes into a
// LoadedScene; the format registry holds one shared reader per format under
// each of its lower-case keys (file extensions).
//
// Only `read` and `format_name` must be written: each other read operation by
// default forwards to the next simpler one (full read to read with settings, to
// read cancellable, to read), so a reader overrides exactly the operations whose
// extra argument it uses. Reads may run on several threads at once.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "document/scene/load_error.h"
#include "document/scene/loaded_scene.h"

namespace morvalden {

using ReadResult = std::variant<LoadedScene, LoadError>;
using ByteSpan = std::span<const std::uint8_t>;

struct ReadSettings {
    std::optional<double> source_meters_per_unit;  // the host's unit for formats that have none
    bool uvs = false;     // world-space texture coordinates
    bool colors = false;  // read colours

    friend bool operator==(const ReadSettings&, const ReadSettings&) = default;
};

// Further files named relative to the model (include and use of OpenSCAD).
// Every failure, a refused name included, gives nothing.
class FileSource {
public:
    virtual ~FileSource() = default;
    virtual std::optional<std::vector<std::uint8_t>> read(std::string_view name) const = 0;
};

class EmptyFileSource final : public FileSource {
public:
    std::optional<std::vector<std::uint8_t>> read(std::string_view) const override { return std::nullopt; }
};

// What a reader polls to stop early; the flag is set from another thread.
struct CancelHandle {
    const std::atomic<bool>* flag = nullptr;
};

inline bool cancel_requested(const CancelHandle* handle) noexcept
{
    return handle && handle->flag && handle->flag->load(std::memory_order_relaxed);
}

class Reader {
public:
    virtual ~Reader() = default;
    virtual ReadResult read(ByteSpan bytes) const = 0;
    virtual ReadResult read_cancellable(ByteSpan bytes, const CancelHandle* cancel) const
    {
        (void)cancel;
        return read(bytes);
    }
    virtual ReadResult read_with_settings(ByteSpan bytes, const ReadSettings& settings, const CancelHandle* cancel) const
    {
        (void)settings;
        return read_cancellable(bytes, cancel);
    }
    virtual ReadResult read_full(ByteSpan bytes, const ReadSettings& settings, const CancelHandle* cancel,
                                 const FileSource& files) const
    {
        (void)files;
        return read_with_settings(bytes, settings, cancel);
    }
    // The format's display name ("STEP", "OpenCASCADE BREP").
    virtual std::string_view format_name() const = 0;
};

}  // namespace morvalden
