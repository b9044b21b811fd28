#include "LineCursor.h"

#include <algorithm>

bool CLineCursor::RestContains(std::u16string_view needle) {
    const std::u16string_view rest = RestView();
    if (rest.size() <= kDirectSearchLength) {
        if (needle.size() == 1)
            return text_search::FindChar(rest.data(), 0, rest.size(), needle[0]) != text_search::npos;
        return text_search::FindText(rest, needle) != text_search::npos;
    }
    // The rest holds a text exactly when the text's last occurrence in the line starts inside the
    // rest: fields are consumed from the front, so once known, the answer costs no search.
    auto found = std::find_if(lastOccurrences.begin(), lastOccurrences.end(),
                              [needle](const SLastOccurrence& entry) { return entry.needle == needle; });
    if (found == lastOccurrences.end()) {
        lastOccurrences.push_back({needle, text_search::FindLastText(Line(), needle)});
        found = lastOccurrences.end() - 1;
    }
    return found->position != text_search::npos && found->position >= restOffset;
}

void CLineCursor::MoveLastOccurrences() {
    // Only occurrences that ran into the dropped character move, each to the one before it; every
    // text moves backwards only, so this stays linear over a line.
    for (auto& entry : lastOccurrences)
        if (entry.position != text_search::npos && entry.position + entry.needle.size() > lineSize)
            entry.position = text_search::FindLastText(Line(), entry.needle);
}
