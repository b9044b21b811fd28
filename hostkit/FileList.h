// The file names a host hands to ImportFiles.
#pragma once

#include "Ledger.h"
#include <elta-import/RefCounted.h>

#include <string>
#include <vector>

namespace hostkit {

// Owns its names; each pointer it yields stays valid as long as the list. GetCurrent past the end
// yields an empty name and, when the list was given a ledger, is a fault there.
class CFileList final : public Plugin::IEnumerator<const Plugin::WChar*> {
public:
    explicit CFileList(std::vector<std::u16string> names, CLedger* ledger = nullptr)
        : names_(std::move(names)), ledger_(ledger) {}

    bool HasCurrent() override { return position_ < names_.size(); }
    void MoveNext() override {
        if (position_ < names_.size())
            ++position_;
    }
    const Plugin::WChar* GetCurrent() override {
        if (position_ < names_.size())
            return names_[position_].c_str();
        if (ledger_ != nullptr)
            ledger_->Fault("GetCurrent past the end of the file list");
        return u"";
    }
    void Reset() override { position_ = 0; }

private:
    std::vector<std::u16string> names_;
    CLedger* ledger_;
    std::size_t position_ = 0;
};

} // namespace hostkit
