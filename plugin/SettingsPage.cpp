// The settings page controller.
#include "ImportPlugin.h"

void CImportPluginImpl::Initialize(Plugin::IPropertyListView* view) { view_ = view; }

bool CImportPluginImpl::OnValueChanged(int) { return true; }

bool CImportPluginImpl::Validate() { return true; }

void CImportPluginImpl::Apply() {}

void CImportPluginImpl::Notify(int) {}
