/*
 * Reads single numbers, entity pointers and runs of reals from an entity's parameters. Pointers
 * resolve in two steps, first to a DE number and then to a position in the file. Runs work on a
 * cursor that the caller carries from one read to the next.
 */
#include "iges_reader/iges_parameters.h"

#include <limits>

namespace morvalden {

std::optional<std::int64_t> iges_integer_parameter(const IgesEntity& entity, std::uint64_t k) noexcept
{
    return iges_integer_at(entity.parameters, k);
}

std::optional<double> iges_real_parameter(const IgesEntity& entity, std::uint64_t k) noexcept
{
    return iges_number_at(entity.parameters, k);
}

std::optional<std::uint64_t> iges_pointer_value(const IgesEntity& entity, std::uint64_t k) noexcept
{
    const std::optional<std::int64_t> v = iges_integer_parameter(entity, k);
    // Zero counts as no pointer, just like a missing or non-integer parameter; -7 gives 7.
    if (!v || *v == 0) return std::nullopt;
    // The magnitude of the most negative value does not fit in a signed word.
    return *v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(*v) : static_cast<std::uint64_t>(*v);
}

std::optional<std::uint64_t> iges_pointer_parameter(const IgesFile& file, const IgesEntity& entity,
                                                    std::uint64_t k) noexcept
{
    const std::optional<std::uint64_t> de = iges_pointer_value(entity, k);
    return de ? iges_entity_position(file, *de) : std::nullopt;
}

std::optional<std::vector<double>> read_iges_real_run(const IgesEntity& entity, std::uint64_t& cursor,
                                                      std::uint64_t n)
{
    const std::uint64_t start = cursor;
    cursor = n > std::numeric_limits<std::uint64_t>::max() - start ? std::numeric_limits<std::uint64_t>::max()
                                                                    : start + n;
    const std::uint64_t size = entity.parameters.size();
    // The run must lie within the list: this bounds every count read from the file.
    if (start > size || n > size - start) return std::nullopt;
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = start; i < start + n; ++i) {
        const std::optional<double> v = iges_number(entity.parameters[static_cast<std::size_t>(i)]);
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

}  // namespace morvalden
