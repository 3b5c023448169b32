#pragma once
// A heap-held value with value semantics: copying copies the value. Lets a
// variant hold itself (a trimmed curve owns its inner curve).

#include <memory>
#include <utility>

namespace morvalden {

template <class T>
class Boxed {
public:
    Boxed() : value_(std::make_unique<T>()) {}
    Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
    // Copying an empty (moved-from or released) Boxed gives an empty one.
    Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Boxed(Boxed&& other) noexcept = default;
    Boxed& operator=(const Boxed& other)
    {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&& other) noexcept = default;
    ~Boxed() = default;

    // Gives up the value, leaving this Boxed empty: lets an owner take a deep
    // chain apart one link at a time.
    std::unique_ptr<T> release() noexcept { return std::move(value_); }
    bool has_value() const noexcept { return value_ != nullptr; }

    // Equal when both hold equal values or both hold nothing.
    friend bool operator==(const Boxed& a, const Boxed& b)
    {
        if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
        return *a.value_ == *b.value_;
    }

    // A moved-from or released Boxed holds nothing; it must only be assigned to,
    // copied or destroyed.
    T& operator*() noexcept { return *value_; }
    const T& operator*() const noexcept { return *value_; }
    T* operator->() noexcept { return value_.get(); }
    const T* operator->() const noexcept { return value_.get(); }

private:
    std::unique_ptr<T> value_;
};

}  // namespace morvalden
