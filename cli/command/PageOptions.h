// The rows of the module's settings page that the command line sets: setting them as a user would,
// the settings command that shows and saves the page, and the check of the instrument an import uses.
#pragma once

#include "cli/settings/SettingsStore.h"
#include "cli/settings/SettingsView.h"
#include <elta-import/Plugin.h>
#include <elta-import/PropertyList.h>

#include <array>
#include <string>

namespace cli {

// A row of the page, by row id, with its command-line option.
struct PageOption {
    const char* flag;
    int row;
    const char* help;
    std::string value;
    bool given = false; // set on the page (--device auto is not)
};
using PageOptions = std::array<PageOption, 6>;

PageOptions MakePageOptions();
bool AnyGiven(const PageOptions& options);

// Opens the page on view when options set rows on it or the settings command shows it, and sets
// them; kExitOk, or the exit status after the message. deviceAuto: no instrument given.
int SetPageOptions(Plugin::IPropertyListViewController* controller, CSettingsView& view,
                   const PageOptions& options, bool showSettings, bool deviceAuto);

// The settings command, after SetPageOptions: saves the settings when options changed them and
// prints the page as it opens now. view is the page the controller was opened on.
int ShowSettingsPage(Plugin::IGroundBasedMIP& plugin, Plugin::IPropertyListViewController& controller,
                     CSettingsView& view, CSettingsStore& store, const PageOptions& options);

// On an import, after SetPageOptions: opens the page on view unless it is open, and refuses an
// instrument the page does not list. kExitOk, or the exit status after the message.
int CheckInstrument(Plugin::IGroundBasedMIP& plugin, Plugin::IPropertyListViewController* controller,
                    CSettingsView& view, const CSettingsStore& store, const PageOptions& options);

} // namespace cli
