#pragma once
// A list of polylines kept back to back in one point buffer, with the end of
// each line in a second one: a mesh's thousands of two-point feature edges
// cost two allocations instead of one each. Lines are read as spans.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

class PolylineList {
public:
    class const_iterator {
    public:
        const_iterator(const PolylineList* list, std::size_t line) noexcept : list_(list), line_(line) {}
        std::span<const Vec3> operator*() const noexcept { return (*list_)[line_]; }
        const_iterator& operator++() noexcept
        {
            ++line_;
            return *this;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        const PolylineList* list_;
        std::size_t line_;
    };

    PolylineList() = default;
    PolylineList(std::initializer_list<std::initializer_list<Vec3>> lines);
    // The lines of a nested list, in order.
    explicit PolylineList(std::span<const std::vector<Vec3>> lines);

    std::size_t size() const noexcept { return ends_.size(); }
    bool empty() const noexcept { return ends_.empty(); }
    std::span<const Vec3> operator[](std::size_t line) const noexcept
    {
        const std::size_t start = line == 0 ? 0 : ends_[line - 1];
        return std::span<const Vec3>(points_).subspan(start, ends_[line] - start);
    }
    std::span<const Vec3> front() const noexcept { return (*this)[0]; }
    std::span<const Vec3> back() const noexcept { return (*this)[size() - 1]; }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size()}; }

    // Every line's points in turn; writable in place (a placement moves them all).
    std::span<const Vec3> points() const noexcept { return points_; }
    std::span<Vec3> points() noexcept { return points_; }

    void reserve(std::size_t lines, std::size_t points);
    void push_back(std::span<const Vec3> line);
    void push_segment(const Vec3& a, const Vec3& b);

    // Same lines with the same points, as the nested lists compared.
    friend bool operator==(const PolylineList&, const PolylineList&) = default;

private:
    std::vector<Vec3> points_;
    std::vector<std::size_t> ends_;  // one past each line's last point
};

}  // namespace morvalden
