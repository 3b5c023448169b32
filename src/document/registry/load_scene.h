#pragma once
// Loading a model through the format registry in a host's convention.

#include <string_view>

#include "document/converted/convention.h"
#include "document/registry/name_registry.h"

namespace morvalden {

// The convention is checked first (InvalidConvention, also for an unknown
// format); an unregistered format name gives UnknownFormat; the reader's full
// read runs and its error comes back unchanged; then apply_convention.
ReadResult load_scene(const FormatRegistry& registry, ByteSpan bytes, std::string_view format,
                      const Convention& convention, const ReadSettings& settings, const CancelHandle* cancel,
                      const FileSource& files);

}  // namespace morvalden
