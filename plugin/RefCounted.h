// Reference counting written once: N = 1 counts with atomic operations, N = 0 with plain ones.
#pragma once

#include <elta-import/RefCounted.h>

#include <atomic>
#include <cstdint>

namespace Plugin {

namespace Detail {

template <int N> class CRefCountedBase;

template <> class CRefCountedBase<1> {
protected:
    // Returns the count before the change.
    std::int32_t Increment() noexcept { return count_.fetch_add(1, std::memory_order_relaxed); }
    std::int32_t Decrement() noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel); }

private:
    std::atomic<std::int32_t> count_{0};
};

template <> class CRefCountedBase<0> {
protected:
    std::int32_t Increment() noexcept { return count_++; }
    std::int32_t Decrement() noexcept { return count_--; }

private:
    std::int32_t count_ = 0;
};

} // namespace Detail

// Implements AddRef and Release of interface I; the virtual destructor it declares comes after
// I's operations in the operation table.
template <class I, int N> class CRefCountedImpl : public I, public Detail::CRefCountedBase<N> {
public:
    void AddRef() override { this->Increment(); }

    bool Release() override {
        if (this->Decrement() != 1)
            return false;
        delete this;
        return true;
    }

    virtual ~CRefCountedImpl() = default;

protected:
    CRefCountedImpl() = default;
    CRefCountedImpl(const CRefCountedImpl&) = delete;
    CRefCountedImpl& operator=(const CRefCountedImpl&) = delete;
};

// Sits between the counting template and a plug-in class; holds no data.
template <class I> class CPluginImpl : public CRefCountedImpl<I, 1> {};

} // namespace Plugin
