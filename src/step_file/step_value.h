#pragma once
// One parameter value of an exchange-file instance, in 16 bytes: a tag, a byte
// for logicals, a 32-bit word and a 64-bit word. Big files hold hundreds of
// millions of these, so the record stays fixed-size and flat: strings and
// lists point into the model's arenas instead of owning anything.

#include <bit>
#include <cstdint>

namespace morvalden {

enum class StepValueTag : std::uint8_t {
    Unset = 0,    // $
    Derived = 1,  // *
    Ref = 2,      // #n, the number as written (resolved on demand)
    Int = 3,
    Real = 4,
    Str = 5,      // decoded text in the text arena
    Binary = 6,   // the characters between the double quotes, as written
    Enum = 7,     // enumeration-name id
    Logical = 8,
    List = 9,     // a run in the value arena
    Typed = 10,   // entity-name id and a run in the value arena
    Absent = 255, // never stored; what accessors return for a missing value
};

enum class StepLogical : std::uint8_t { True = 0, False = 1, Unknown = 2 };

struct StepValue {
    StepValueTag tag = StepValueTag::Absent;
    std::uint8_t small = 0;  // the StepLogical of a Logical
    std::uint32_t word = 0;  // Str/Binary/List start, Enum id, Typed name id
    std::uint64_t wide = 0;  // Ref number, Int, Real bits, Str/Binary/List length; Typed start (low) and count (high)

    static constexpr StepValue make(StepValueTag tag, std::uint32_t word = 0, std::uint64_t wide = 0) noexcept
    {
        StepValue v;
        v.tag = tag;
        v.word = word;
        v.wide = wide;
        return v;
    }
    static constexpr StepValue absent() noexcept { return StepValue{}; }
    static constexpr StepValue unset() noexcept { return make(StepValueTag::Unset); }
    static constexpr StepValue derived() noexcept { return make(StepValueTag::Derived); }
    static constexpr StepValue ref(std::uint64_t id) noexcept { return make(StepValueTag::Ref, 0, id); }
    static constexpr StepValue integer(std::int64_t value) noexcept
    {
        return make(StepValueTag::Int, 0, static_cast<std::uint64_t>(value));
    }
    static constexpr StepValue real(double value) noexcept
    {
        return make(StepValueTag::Real, 0, std::bit_cast<std::uint64_t>(value));
    }
    static constexpr StepValue str(std::uint32_t start, std::uint32_t length) noexcept
    {
        return make(StepValueTag::Str, start, length);
    }
    static constexpr StepValue binary(std::uint32_t start, std::uint32_t length) noexcept
    {
        return make(StepValueTag::Binary, start, length);
    }
    static constexpr StepValue enumeration(std::uint32_t name) noexcept { return make(StepValueTag::Enum, name); }
    static constexpr StepValue logical(StepLogical value) noexcept
    {
        StepValue v = make(StepValueTag::Logical);
        v.small = static_cast<std::uint8_t>(value);
        return v;
    }
    static constexpr StepValue list(std::uint32_t start, std::uint32_t count) noexcept
    {
        return make(StepValueTag::List, start, count);
    }
    static constexpr StepValue typed(std::uint32_t name, std::uint32_t start, std::uint32_t count) noexcept
    {
        return make(StepValueTag::Typed, name, (std::uint64_t{count} << 32) | start);
    }

    constexpr bool is(StepValueTag t) const noexcept { return tag == t; }
    constexpr bool is_absent() const noexcept { return tag == StepValueTag::Absent; }

    constexpr std::uint64_t ref_id() const noexcept { return wide; }
    constexpr std::int64_t int_value() const noexcept { return static_cast<std::int64_t>(wide); }
    constexpr double real_value() const noexcept { return std::bit_cast<double>(wide); }
    constexpr StepLogical logical_value() const noexcept { return static_cast<StepLogical>(small); }
    constexpr std::uint32_t enum_id() const noexcept { return word; }
    // The entity-name id of a Typed value.
    constexpr std::uint32_t type_name() const noexcept { return word; }

    // The run of a Str or Binary value in the text arena, of a List or Typed
    // value in the value arena.
    constexpr std::uint32_t run_start() const noexcept
    {
        return tag == StepValueTag::Typed ? static_cast<std::uint32_t>(wide) : word;
    }
    constexpr std::uint32_t run_count() const noexcept { return static_cast<std::uint32_t>(tag == StepValueTag::Typed ? wide >> 32 : wide); }

    friend constexpr bool operator==(const StepValue&, const StepValue&) = default;
};

static_assert(sizeof(StepValue) == 16, "the value arena's record is 16 bytes");

}  // namespace morvalden
