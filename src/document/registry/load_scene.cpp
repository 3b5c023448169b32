/*
 * Runs a registered reader over a model's bytes and converts the scene it gives, making the cheap
 * checks before the costly read.
 */
#include "document/registry/load_scene.h"

#include <string>
#include <utility>

#include "document/converted/converted_scene.h"

namespace morvalden {

ReadResult load_scene(const FormatRegistry& registry, ByteSpan bytes, std::string_view format,
                      const Convention& convention, const ReadSettings& settings, const CancelHandle* cancel,
                      const FileSource& files)
{
    // Must precede the conversion, because axis_direction throws for a code that names no axis.
    if (std::optional<std::string> problem = validate_convention(convention))
        return InvalidConvention{std::move(*problem)};
    const auto it = registry.find(std::string(format));
    if (it == registry.end()) return UnknownFormat{};
    ReadResult result = it->second->read_full(bytes, settings, cancel, files);
    // This can still fail after a good read, when the file's unit is unusable.
    if (auto* loaded = std::get_if<LoadedScene>(&result)) return apply_convention(std::move(*loaded), convention);
    return result;
}

}  // namespace morvalden
