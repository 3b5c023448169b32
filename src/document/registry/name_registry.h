#pragma once
// The format registry: readers keyed by lower-case extension. One reader is
// usually entered under several names; all of them share one handle, and handle
// identity is what groups names into one format. Names are compared byte for
// byte (callers lower-case them).

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "document/registry/reader.h"

namespace morvalden {

template <class T>
using NameRegistry = std::unordered_map<std::string, std::shared_ptr<const T>>;

using FormatRegistry = NameRegistry<Reader>;

// Enters one object under every name; a later registration under a name
// replaces the earlier one for that name only.
template <class T>
void register_object(NameRegistry<T>& registry, std::span<const std::string_view> names, std::unique_ptr<T> object)
{
    const std::shared_ptr<const T> handle(std::move(object));
    for (std::string_view name : names) registry.insert_or_assign(std::string(name), handle);
}

inline void register_reader(FormatRegistry& registry, std::span<const std::string_view> names,
                            std::unique_ptr<Reader> reader)
{
    register_object(registry, names, std::move(reader));
}

}  // namespace morvalden
