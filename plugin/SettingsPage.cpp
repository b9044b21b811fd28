// The settings page controller.
#include "ImportPlugin.h"

#include "ComboItem.h"
#include "Enumerator.h"
#include "FormatPreview.h"

#include "platform/HostRef.h"
#include "platform/HostString.h"
#include "platform/StringTable.h"

#include <boost/lexical_cast.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Row ids of the page.
constexpr int kRowDeviceType = 0;
constexpr int kRowPointStart = 1;
constexpr int kRowPointLen = 2;
constexpr int kRowCodeStart = 3;
constexpr int kRowCodeLen = 4;
constexpr int kRowStandardHeader = 5;

constexpr const char16_t* kM5Group = u"Настройки для M5";
constexpr const char16_t* kStandardHeader = u"Стандартный заголовок";
// By the instrument type's number.
constexpr const char16_t* kDeviceTypeTexts[] = {u"Elta R4", u"Elta R5", u"Elta REC500", u"M5"};
constexpr const char16_t* kNoYesTexts[] = {u"Нет", u"Да"};

bool IsLayoutType(EDeviceType deviceType) {
    return deviceType == EDeviceType::REC500 || deviceType == EDeviceType::M5;
}

// Decimal text of value: '-' for negatives, no '+', no leading zeros.
std::u16string NumberText(int value) {
    const std::string ascii = boost::lexical_cast<std::string>(value);
    return std::u16string(ascii.begin(), ascii.end());
}

// Accepts an optional '+' or '-' followed by one or more ASCII decimal digits and nothing else, within
// the signed 32-bit range. The form is checked here because the conversion alone is more lenient.
bool ParseStrictInt(const char16_t* text, std::size_t length, int& value) {
    std::size_t pos = 0;
    if (length > 0 && (text[0] == u'+' || text[0] == u'-'))
        pos = 1;
    if (pos == length)
        return false;
    std::string ascii;
    ascii.reserve(length);
    if (pos == 1)
        ascii += static_cast<char>(text[0]);
    for (std::size_t i = pos; i < length; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        ascii += static_cast<char>(text[i]);
    }
    int number = 0;
    if (!boost::conversion::try_lexical_convert(ascii, number))
        return false; // outside the 32-bit range
    value = number;
    return true;
}

// The items of one combo row, each holding one reference; released when the row has been added.
class CComboItemList {
public:
    explicit CComboItemList(std::size_t count) {
        owned_.reserve(count);
        items_.reserve(count);
    }

    void Add(int value, const char16_t* text) {
        owned_.push_back(platform::MakeHostRef<Plugin::Detail::CComboItem>(value, text)); // capacity reserved
        items_.push_back(owned_.back().Get());
    }
    // The items as the host's enumerator hands them out.
    const std::vector<Plugin::IComboItem*>& Items() const { return items_; }

private:
    std::vector<platform::CHostRef<Plugin::Detail::CComboItem>> owned_;
    std::vector<Plugin::IComboItem*> items_;
};

} // namespace

void CImportPluginImpl::Initialize(Plugin::IPropertyListView* view) {
    view_ = view;

    const std::u16string deviceType = platform::LoadResourceString(platform::kStrDeviceType);
    view_->AddGroup(deviceType.c_str());
    AddComboRow(kRowDeviceType, deviceType.c_str(), kDeviceTypeTexts, 4,
                static_cast<int>(settings_.DeviceType));

    const std::u16string start = platform::LoadResourceString(platform::kStrStart);
    const std::u16string length = platform::LoadResourceString(platform::kStrLength);
    view_->AddGroup(platform::LoadResourceString(platform::kStrNameGroup).c_str());
    view_->AddEditRow(kRowPointStart, true, start.c_str(), NumberText(settings_.PointStart).c_str());
    view_->AddEditRow(kRowPointLen, true, length.c_str(), NumberText(settings_.PointLen).c_str());

    view_->AddGroup(platform::LoadResourceString(platform::kStrCodeGroup).c_str());
    view_->AddEditRow(kRowCodeStart, true, start.c_str(), NumberText(settings_.CodeStart).c_str());
    view_->AddEditRow(kRowCodeLen, true, length.c_str(), NumberText(settings_.CodeLen).c_str());

    view_->AddGroup(kM5Group);
    AddComboRow(kRowStandardHeader, kStandardHeader, kNoYesTexts, 2, settings_.CheckSTNDEF_M5 ? 1 : 0);

    UpdateRowStates();
    UpdatePreview();
}

bool CImportPluginImpl::OnValueChanged(int rowId) {
    if (rowId == kRowDeviceType) {
        UpdateRowStates();
        UpdatePreview();
        return true;
    }
    if (rowId >= kRowPointStart && rowId <= kRowCodeLen) {
        int scratch = 0;
        if (ReadRowNumber(rowId, scratch)) {
            UpdatePreview();
            return true;
        }
        view_->ShowMessage(platform::LoadResourceString(platform::kStrBadNumber).c_str(),
                           platform::LoadResourceString(platform::kStrError).c_str());
        return false;
    }
    return true;
}

bool CImportPluginImpl::Validate() {
    if (ReadPageType() != EDeviceType::REC500)
        return true;
    int layout[4];
    ReadLayoutRows(layout);
    if (settings_.CheckFormat(layout[0], layout[1], layout[2], layout[3]))
        return true;
    view_->ShowMessage(platform::LoadResourceString(platform::kStrBadFormat).c_str(),
                       platform::LoadResourceString(platform::kStrError).c_str());
    return false;
}

void CImportPluginImpl::Apply() {
    settings_.DeviceType = ReadPageType();
    ReadRowNumber(kRowPointStart, settings_.PointStart);
    ReadRowNumber(kRowPointLen, settings_.PointLen);
    ReadRowNumber(kRowCodeStart, settings_.CodeStart);
    ReadRowNumber(kRowCodeLen, settings_.CodeLen);
    settings_.CheckSTNDEF_M5 = ReadComboValue(kRowStandardHeader) == 1;
}

void CImportPluginImpl::Notify(int) {}

bool CImportPluginImpl::ReadRowNumber(int rowId, int& value) {
    platform::CHostString text;
    view_->GetRowText(rowId, text.Receive());
    // A row without text is not a number.
    if (text.Get() == nullptr)
        return false;
    return ParseStrictInt(text.Get(), platform::SysStringLen(text.Get()), value);
}

void CImportPluginImpl::UpdateRowStates() {
    const EDeviceType pageType = ReadPageType();
    const bool layout = IsLayoutType(pageType);
    for (int row = kRowPointStart; row <= kRowCodeLen; ++row)
        view_->EnableRow(row, layout);
    view_->ShowPreview(layout);
    view_->EnableRow(kRowStandardHeader, pageType == EDeviceType::M5);
}

void CImportPluginImpl::UpdatePreview() {
    // The preview's gate and field width follow the stored type until the page is applied.
    if (!IsLayoutType(settings_.DeviceType))
        return;
    int layout[4];
    ReadLayoutRows(layout);
    const std::u16string preview =
        FormatPreview(settings_, ReadPageType(), layout[0], layout[1], layout[2], layout[3]);
    view_->SetPreviewText(preview.c_str());
}

EDeviceType CImportPluginImpl::ReadPageType() {
    return static_cast<EDeviceType>(ReadComboValue(kRowDeviceType));
}

int CImportPluginImpl::ReadComboValue(int rowId) {
    int value = 0;
    view_->GetComboValue(rowId, &value);
    return value;
}

void CImportPluginImpl::ReadLayoutRows(int (&layout)[4]) {
    for (int i = 0; i < 4; ++i) {
        layout[i] = -1;
        ReadRowNumber(kRowPointStart + i, layout[i]);
    }
}

void CImportPluginImpl::AddComboRow(int rowId, const char16_t* caption, const char16_t* const* texts,
                                    int count, int currentValue) {
    CComboItemList items(static_cast<std::size_t>(count));
    for (int value = 0; value < count; ++value)
        items.Add(value, texts[value]);
    Plugin::CEnumeratorImpl<std::vector<Plugin::IComboItem*>> enumerator(items.Items());
    view_->AddComboRow(rowId, true, caption, &enumerator, currentValue);
    // items releases its references here; an item lives on only if the host kept one.
}
