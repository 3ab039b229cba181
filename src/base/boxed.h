// An optional value kept on the heap: a record's rarely given field costs one pointer when
// absent instead of the whole value's size. It reads and assigns like std::optional (and
// from one), and copies deeply.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tessera {

// A null pointer is the empty state, so there is no separate flag to keep in step. Moving hands
// over the pointer, which leaves the source empty, whereas a moved-from std::optional still holds
// a value.
template <class T>
class Boxed {
public:
    using value_type = T;

    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
    // Moves the value out but leaves the optional engaged, as moving from an optional's value
    // does.
    Boxed(std::optional<T>&& value) {
        if (value.has_value()) value_ = std::make_unique<T>(std::move(value).value());
    }
    Boxed(const std::optional<T>& value) {
        if (value.has_value()) value_ = std::make_unique<T>(value.value());
    }
    // Each copy allocates its own value, so changing one box never shows in another.
    Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        // The new value is made before the old one is released, so a copy that throws leaves this
        // box as it was.
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) {
        value_.reset();
        return *this;
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        // The arguments may refer to the current value: it is destroyed only after the new one has
        // been built.
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    void reset() { value_.reset(); }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    // Needs a value: unlike value(), nothing is checked here.
    T& operator*() { return *value_; }
    // A const box gives const access, which a bare unique_ptr would not do.
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    T& value() {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }

    // Comparisons as std::optional has them.
    friend bool operator==(const Boxed& box, std::nullopt_t) { return !box.has_value(); }
    // Two empty boxes are equal. The values are read only when both sides have one.
    friend bool operator==(const Boxed& a, const Boxed& b) { return a.has_value() == b.has_value() && (!a || *a == *b); }
    // The constraint keeps nullopt and other boxes of this type on the overloads above. An empty
    // box equals no plain value.
    template <class U>
        requires(!std::is_same_v<U, std::nullopt_t> && !std::is_same_v<U, Boxed>)
    friend bool operator==(const Boxed& box, const U& value) {
        return box.has_value() && *box == value;
    }

private:
    std::unique_ptr<T> value_;
};

}  // namespace tessera
