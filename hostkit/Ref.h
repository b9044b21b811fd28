// Reference counting on the host side: the objects we hand to the module and the ones it hands us.
#pragma once

#include <elta-import/RefCounted.h>

#include <atomic>
#include <utility>

namespace hostkit {

// Number of host objects alive; a module that forgets a Release shows up here at the end of a run.
inline std::atomic<long> liveHostObjects{0};

// Implements IRefCounted for a host object. A new object has count 0: its creator calls AddRef once.
template <class Interface> class CHostRefCounted : public Interface {
public:
    CHostRefCounted(const CHostRefCounted&) = delete;
    CHostRefCounted& operator=(const CHostRefCounted&) = delete;

    void AddRef() override { count_.fetch_add(1, std::memory_order_relaxed); }
    bool Release() override {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return false;
        delete this;
        return true;
    }

protected:
    CHostRefCounted() { liveHostObjects.fetch_add(1); }
    virtual ~CHostRefCounted() { liveHostObjects.fetch_sub(1); }

private:
    std::atomic<long> count_{0};
};

// Holds one reference to a reference-counted object and releases it exactly once.
template <class T> class CRef {
public:
    CRef() = default;
    // Takes over a reference the caller already owns (a factory result, a new object after AddRef).
    static CRef Adopt(T* object) {
        CRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    static CRef Share(T* object) {
        if (object != nullptr)
            object->AddRef();
        return Adopt(object);
    }
    CRef(CRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    CRef& operator=(CRef&& other) noexcept {
        if (this != &other) {
            Reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    CRef(const CRef&) = delete;
    CRef& operator=(const CRef&) = delete;
    ~CRef() { Reset(); }

    void Reset() {
        if (T* object = std::exchange(object_, nullptr))
            object->Release();
    }
    // Gives the reference away (to a caller that releases it).
    T* Detach() { return std::exchange(object_, nullptr); }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Makes a new host object and takes its first reference.
template <class T, class... Args> CRef<T> MakeRef(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    object->AddRef();
    return CRef<T>::Adopt(object);
}

} // namespace hostkit
