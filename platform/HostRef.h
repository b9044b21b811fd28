// One owned reference to a reference-counted object of the host's interfaces: released exactly once,
// when the holder is reset or destroyed.
#pragma once

#include <utility>

namespace platform {

template <class I> class CHostRef {
public:
    CHostRef() noexcept = default;
    // Takes over a reference the caller owns (as returned by a host operation); null holds nothing.
    static CHostRef Adopt(I* owned) noexcept {
        CHostRef ref;
        ref.object_ = owned;
        return ref;
    }
    // Adds a reference of its own to object, which may be null.
    static CHostRef Share(I* object) noexcept {
        if (object != nullptr)
            object->AddRef();
        return Adopt(object);
    }
    ~CHostRef() { Reset(); }
    // Moved into place only (a return, a container); Reset changes what a holder holds.
    CHostRef(CHostRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    CHostRef& operator=(CHostRef&&) = delete;
    CHostRef(const CHostRef&) = delete;
    CHostRef& operator=(const CHostRef&) = delete;

    // Holds owned instead (taking over its reference), then releases what it held before.
    void Reset(I* owned = nullptr) noexcept {
        I* const old = object_;
        object_ = owned;
        if (old != nullptr)
            old->Release();
    }

    I* Get() const noexcept { return object_; }
    I* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    I* object_ = nullptr;
};

// A new object of the module's own, counted from zero, with the holder's first reference.
template <class T, class... Args> CHostRef<T> MakeHostRef(Args&&... args) {
    return CHostRef<T>::Share(new T(std::forward<Args>(args)...));
}

} // namespace platform
