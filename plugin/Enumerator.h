// A cursor over an array the caller owns; handed to the host for the duration of one call.
#pragma once

#include <elta-import/RefCounted.h>

#include <cstddef>

namespace Plugin {

// Array is a growable array (std::vector) of the element type. Not reference counted; the array
// must outlive the enumerator and keep its size while the enumerator is in use.
template <class Array> class CEnumeratorImpl : public IEnumerator<typename Array::value_type> {
public:
    using Element = typename Array::value_type;

    // Positioned at the first element.
    explicit CEnumeratorImpl(const Array& array) noexcept : array_(&array) {}

    bool HasCurrent() override { return position_ < array_->size(); }
    void MoveNext() override {
        if (position_ < array_->size())
            ++position_;
    }
    // No reference is added to the element. At the end (a caller's mistake) a null element.
    Element GetCurrent() override { return position_ < array_->size() ? (*array_)[position_] : Element{}; }
    void Reset() override { position_ = 0; }

private:
    std::size_t position_ = 0;
    const Array* array_; // not owned
};

} // namespace Plugin
