// The file import driver: each file is read whole into wide lines, then parsed line by line.
#include "ImportPlugin.h"
#include "LineList.h"

#include "parsers/Parser.h"
#include "platform/CodePage.h"
#include "platform/StringTable.h"
#include "platform/TextFile.h"

#include <string>
#include <string_view>

namespace {

constexpr unsigned kFileOpenError = 101;

} // namespace

void CImportPluginImpl::ImportFiles(Plugin::IEnumerator<const Plugin::WChar*>* fileNames,
                                    Plugin::IImportTarget* target) {
    fileNames->Reset();
    while (fileNames->HasCurrent()) {
        const Plugin::WChar* name = fileNames->GetCurrent();
        const std::u16string fileName = name ? name : u"";
        ImportFile(fileName, target);
        fileNames->MoveNext();
    }
}

void CImportPluginImpl::ImportFile(const std::u16string& fileName, Plugin::IImportTarget* target) {
    target->SetCurrentFile(fileName.c_str());

    platform::CTextFile file;
    if (!file.Open(fileName)) {
        target->ReportMessage(platform::LoadResourceString(kFileOpenError).c_str());
        return;
    }

    CLineList lines;
    {
        // A line has at most as many characters as bytes: with the file's size known, the buffer is
        // allocated once.
        lines.Reserve(file.SizeHint());
        std::string bytes;
        std::u16string wide;
        while (file.ReadLine(bytes)) {
            platform::AnsiToWide(bytes.data(), bytes.size(), wide);
            lines.Add(wide);
        }
    }

    // Without a parser for the type the lines are still counted off, so the host sees the same
    // line and progress sequence as for any other file.
    const std::unique_ptr<IParser> parser = CreateParser(settings_.DeviceType, target, &settings_);
    const auto count = static_cast<float>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        target->SetCurrentLine(static_cast<std::uint32_t>(i));
        if (parser)
            parser->ParseLine(lines[i]);
        target->ReportProgress(static_cast<float>(100 * (i + 1)) / count);
    }
    target->ReportProgress(100.0f);
}
