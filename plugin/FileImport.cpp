// The file import driver: each file is read whole into a list of lines, then parsed line by line.
#include "ImportPlugin.h"
#include "LineList.h"
#include "TextLines.h"

#include "parsers/Parser.h"
#include "platform/CodePage.h"
#include "platform/StringTable.h"
#include "platform/TextFile.h"

#include <string>
#include <string_view>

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

template <class LineAt>
void CImportPluginImpl::ParseLines(std::size_t lineCount, Plugin::IImportTarget* target, LineAt lineAt) {
    const std::unique_ptr<IParser> parser = CreateParser(settings_.DeviceType, target, settings_.Layout());
    const auto count = static_cast<float>(lineCount);
    for (std::size_t i = 0; i < lineCount; ++i) {
        target->SetCurrentLine(static_cast<std::uint32_t>(i));
        if (parser)
            parser->ParseLine(lineAt(i));
        target->ReportProgress(static_cast<float>(100 * (i + 1)) / count);
    }
    target->ReportProgress(100.0f); // while the parser still holds its value parsers, as hosts see it
}

void CImportPluginImpl::ImportFile(const std::u16string& fileName, Plugin::IImportTarget* target) {
    target->SetCurrentFile(fileName.c_str());

    platform::CTextFile file;
    if (!file.Open(fileName)) {
        target->ReportMessage(platform::LoadResourceString(platform::kStrFileOpenError).c_str());
        return;
    }

#ifndef _WIN32
    // The file is read whole, as bytes, and each line is widened just before it is parsed: half the
    // memory of wide lines, and the wide line stays in the cache. Without a parser for the type the
    // lines are still counted off, so the host sees the same line and progress sequence as for any
    // other file.
    platform::CTextBytes text;
    file.ReadAll(text);
    CTextLines lines(text);
    // ParseLines asks for each line once, in order.
    ParseLines(lines.size(), target, [&lines](std::size_t) { return lines.Next(); });
#else
    // The platform's conversion may fail: every line is converted before the host sees any record
    // of the file. A line has at most as many characters as bytes: with the file's size known, the
    // list's buffer is allocated once.
    std::string bytes;
    std::u16string wide;
    CLineList<char16_t> lines;
    lines.Reserve(file.SizeHint());
    while (file.ReadLine(bytes)) {
        platform::AnsiToWide(bytes.data(), bytes.size(), wide);
        lines.Add(wide);
    }
    ParseLines(lines.size(), target, [&](std::size_t i) { return lines[i]; });
#endif
}
