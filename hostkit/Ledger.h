// Reference counts of the host objects handed to the module, kept apart from the objects themselves:
// a host object that the ledger tracks is never destroyed by Release, so a use after the last
// Release is seen, not undefined.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hostkit {

class CLedger {
public:
    // Called with every fault as it is found (the fuzz host aborts there); the faults are kept too.
    std::function<void(const std::string&)> onFault;

    // Registers an object handed over with one reference; returns its slot.
    int Register(std::string name);
    void AddRef(int slot);
    void Release(int slot);
    // A call on the object: a fault once all its references have been given back.
    void Use(int slot, const char* operation);
    void Fault(std::string what);

    // The faults, then every object that still holds references, each followed by "; ". Empty when
    // every object was released exactly once per reference and nothing was used after its release.
    std::string Problems() const;
    const std::vector<std::string>& Faults() const { return faults_; }
    // Objects that still hold a reference.
    int Live() const;
    // Objects registered.
    std::size_t Objects() const { return entries_.size(); }

private:
    struct SEntry {
        std::string name;
        int references = 0;
    };
    SEntry& At(int slot);

    std::vector<SEntry> entries_;
    std::vector<std::string> faults_;
};

} // namespace hostkit
