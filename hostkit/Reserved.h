// The host interfaces with their Reserved operations implemented once: the module never calls them,
// so a host derives from these and says what such a call means to it.
#pragma once

#include <elta-import/ImportTarget.h>
#include <elta-import/PropertyList.h>

namespace hostkit {

class CImportTargetBase : public Plugin::IImportTarget {
public:
    void Reserved3() final { OnReserved("Reserved3"); }
    void Reserved4() final { OnReserved("Reserved4"); }
    void Reserved7() final { OnReserved("Reserved7"); }
    void Reserved12() final { OnReserved("Reserved12"); }
    void Reserved13() final { OnReserved("Reserved13"); }
    void Reserved14() final { OnReserved("Reserved14"); }
    void Reserved15() final { OnReserved("Reserved15"); }
    void Reserved18() final { OnReserved("Reserved18"); }
    void Reserved19() final { OnReserved("Reserved19"); }
    void Reserved20() final { OnReserved("Reserved20"); }
    void Reserved22() final { OnReserved("Reserved22"); }
    void Reserved23() final { OnReserved("Reserved23"); }
    void Reserved27() final { OnReserved("Reserved27"); }
    void Reserved32() final { OnReserved("Reserved32"); }
    void Reserved34() final { OnReserved("Reserved34"); }

protected:
    ~CImportTargetBase() = default;
    // A Reserved operation was called (operation: "Reserved3" ...); nothing by default.
    virtual void OnReserved(const char* operation) { (void)operation; }
};

class CPropertyListViewBase : public Plugin::IPropertyListView {
public:
    void Reserved5() final { OnReserved("Reserved5"); }
    void Reserved7() final { OnReserved("Reserved7"); }

protected:
    ~CPropertyListViewBase() = default;
    // A Reserved operation was called (operation: "Reserved5" or "Reserved7"); nothing by default.
    virtual void OnReserved(const char* operation) { (void)operation; }
};

} // namespace hostkit
