#include "Ledger.h"

#include <stdexcept>

namespace hostkit {

CLedger::SEntry& CLedger::At(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= entries_.size())
        throw std::out_of_range("no host object in ledger slot " + std::to_string(slot));
    return entries_[static_cast<std::size_t>(slot)];
}

int CLedger::Register(std::string name) {
    entries_.push_back({std::move(name), 1});
    return static_cast<int>(entries_.size()) - 1;
}

void CLedger::AddRef(int slot) {
    SEntry& entry = At(slot);
    if (entry.references <= 0)
        Fault("AddRef after release of " + entry.name);
    ++entry.references;
}

void CLedger::Release(int slot) {
    SEntry& entry = At(slot);
    if (entry.references <= 0)
        Fault("extra Release of " + entry.name);
    --entry.references;
}

void CLedger::Use(int slot, const char* operation) {
    const SEntry& entry = At(slot);
    if (entry.references <= 0)
        Fault(std::string(operation) + " on released " + entry.name);
}

void CLedger::Fault(std::string what) {
    faults_.push_back(std::move(what));
    if (onFault)
        onFault(faults_.back());
}

std::string CLedger::Problems() const {
    std::string problems;
    for (const auto& fault : faults_)
        problems += fault + "; ";
    for (const auto& entry : entries_)
        if (entry.references != 0)
            problems += entry.name + " holds " + std::to_string(entry.references) + " reference(s); ";
    return problems;
}

int CLedger::Live() const {
    int live = 0;
    for (const auto& entry : entries_)
        live += entry.references > 0 ? 1 : 0;
    return live;
}

} // namespace hostkit
