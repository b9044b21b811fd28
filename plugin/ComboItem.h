// One choice of a combo row on the settings page, handed to the host with a plain reference count.
#pragma once

#include "RefCounted.h"

#include "platform/HostString.h"
#include <elta-import/PropertyList.h>

#include <cstdint>
#include <string>
#include <utility>

namespace Plugin {
namespace Detail {

// Created with count 0; the creator adds the first reference. Not to be shared across threads.
class CComboItem : public CRefCountedImpl<IComboItem, 0> {
public:
    CComboItem(std::int32_t value, std::u16string text) : value_(value), text_(std::move(text)) {}

    int GetValue() override { return value_; }
    // A new host string; the caller frees it. Null only when memory runs out.
    HostString GetText() override { return platform::SysAllocString(text_); }

private:
    std::int32_t value_;
    std::u16string text_;
};

} // namespace Detail
} // namespace Plugin
