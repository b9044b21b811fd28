// The line being read: its fields are cut off the front one by one, and questions about the rest
// ("does it still hold |ih?") are answered without searching a long line again and again.
#pragma once

#include "TextSearch.h"
#include "WideText.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How a format's fields are cut: trimmed at both ends, or exactly as recorded.
enum class EFieldCut { Trimmed, AsRecorded };

// Where a line's fields end: at each '|', searched for field by field, or at places a format has
// listed for the line (SFieldEnd).
enum class EFieldEnds { Searched, Listed };

// One listed field: it ends at end, the next starts at next (end + 1 past a '|' that stands in the
// line, end itself where the line holds no character between the two). A format that knows more
// of a field says so with space other than 0: trimmed, the field ends at trimmedEnd, its token (of
// kind) ends at space, the first space in it, and it starts with no white space.
struct SFieldEnd {
    std::size_t end;
    std::size_t next;
    std::size_t trimmedEnd = 0;
    std::size_t space = 0;
    unsigned kind = 0;
};

class CLineCursor {
public:
    // Starts reading line, which stays valid and unchanged while it is read: read where it stands,
    // not copied. What was known of the line before is forgotten.
    void UseLine(std::u16string_view line) {
        lineData = line.data();
        lineSize = line.size();
        restOffset = 0;
        ForgetRestIndex();
    }
    // Starts reading line as UseLine does, its fields ending at the count places of ends (in
    // increasing order, each within the line), the last field at the line's end: CutListedField
    // gives them without a search. ends stays valid and unchanged while the line is read.
    void UseListedLine(std::u16string_view line, const SFieldEnd* ends, std::size_t count) {
        UseLine(line);
        listedEnds = ends;
        listedStop = ends + count;
    }

    // Drops the rest of the line: the fields after the current one are not looked at.
    void DiscardRestOfLine() {
        lineSize = 0;
        restOffset = 0;
        ForgetRestIndex();
    }
    // Whether the rest of the line contains needle (case-sensitive substring). On a long rest it
    // answers each needle's later questions in the same line without a search, so that a long line
    // of many point fields, each of which looks ahead, is read in linear time.
    bool RestContains(std::u16string_view needle);
    // has[k]: RestContains of the one character chars[k], for all of them at once.
    template <std::size_t N>
    ELTA_ALWAYS_INLINE void RestContainsEach(const char16_t (&chars)[N], bool (&has)[N]) {
        const std::u16string_view rest = RestView();
        if (rest.size() <= kDirectSearchLength) {
            text_search::FindEach(rest.data(), rest.size(), chars, has);
            return;
        }
        for (std::size_t k = 0; k < N; ++k)
            has[k] = RestContains(std::u16string_view(&chars[k], 1));
    }
    bool RestEmpty() const { return restOffset >= lineSize; }
    // Where the rest of the line starts in LineData().
    std::size_t RestOffset() const { return restOffset; }
    // Whether the rest is short enough for RestContains to search it directly: a caller may then
    // look for its texts in one pass of its own and keep the same cost bound.
    bool ShortRest() const { return restOffset >= lineSize || lineSize - restOffset <= kDirectSearchLength; }
    // The rest of the line to read, without invalidating what RestContains knows of it.
    std::u16string_view RestView() const {
        return std::u16string_view(lineData + restOffset, lineSize - restOffset);
    }
    // The last character of the rest of the line; the rest must not be empty.
    char16_t RestBack() const { return lineData[lineSize - 1]; }
    // Removes the last character of the rest of the line, which must not be empty; not for a line
    // begun with UseListedLine.
    void DropRestBack() {
        --lineSize;
        if (!lastOccurrences.empty())
            MoveLastOccurrences();
        if (RestEmpty())
            DiscardRestOfLine();
    }

    // The bounds in LineData() of the next '|' field, cut by rule; the rest of the line then starts
    // after it. EndField drops the rest once it is used up.
    ELTA_ALWAYS_INLINE void CutNextField(EFieldCut cut, std::size_t& first, std::size_t& last) {
        // The field is cut where it stands: the long remainder is neither copied nor moved for every
        // field.
        const std::size_t at = text_search::FindChar(lineData, restOffset, lineSize, u'|');
        first = restOffset;
        last = at == text_search::npos ? lineSize : at;
        restOffset = at == text_search::npos ? last : at + 1;
        if (cut == EFieldCut::Trimmed)
            TrimBounds(lineData, first, last);
    }
    // CutNextField of a line begun with UseListedLine: the next listed end instead of the next '|'.
    // The listed field when its format knows its token (and the cut is Trimmed, as such a format's
    // is): last is then its trimmed end, without a look at its characters. Null otherwise.
    ELTA_ALWAYS_INLINE const SFieldEnd* CutListedField(EFieldCut cut, std::size_t& first, std::size_t& last) {
        first = restOffset;
        if (listedEnds != listedStop) {
            const SFieldEnd* const field = listedEnds++;
            restOffset = field->next;
            if (cut == EFieldCut::Trimmed && field->space != 0) {
                last = field->trimmedEnd;
                return field;
            }
            last = field->end;
        } else {
            last = lineSize;
            restOffset = lineSize;
        }
        if (cut == EFieldCut::Trimmed)
            TrimBounds(lineData, first, last);
        return nullptr;
    }
    template <EFieldEnds kEnds>
    ELTA_ALWAYS_INLINE const SFieldEnd* CutField(EFieldCut cut, std::size_t& first, std::size_t& last) {
        if (kEnds == EFieldEnds::Listed)
            return CutListedField(cut, first, last);
        CutNextField(cut, first, last);
        return nullptr;
    }
    void EndField() {
        if (restOffset >= lineSize)
            DiscardRestOfLine();
    }
    // The whole line, for the bounds CutNextField gives.
    const char16_t* LineData() const { return lineData; }

private:
    // Up to this length a question about the rest of the line is answered by searching it: all the
    // questions of one point field then cost a few passes over a short text, and a line of many point
    // fields still costs linear time, as each of them searches at most this much.
    static constexpr std::size_t kDirectSearchLength = 256;

    // The line is read where it stands; the consumed part is skipped (restOffset), so cutting many
    // fields off a long line stays linear, and a dropped end only shortens lineSize.
    std::u16string_view Line() const { return std::u16string_view(lineData, lineSize); }
    const char16_t* lineData = nullptr;
    std::size_t lineSize = 0;
    std::size_t restOffset = 0;
    // The listed ends not yet used (UseListedLine); read only for a line begun so, and not after
    // its rest is dropped, which ends its reading.
    const SFieldEnd* listedEnds = nullptr;
    const SFieldEnd* listedStop = nullptr;
    // What RestContains knows of a long line, valid until it changes other than by consuming
    // fields or losing its last characters: where each needle asked for last occurs (npos: nowhere).
    void ForgetRestIndex() { lastOccurrences.clear(); }
    // After the line lost its last character: the occurrences that ran into it, found again.
    void MoveLastOccurrences();
    struct SLastOccurrence {
        std::u16string_view needle; // a literal of the caller's
        std::size_t position;
    };
    std::vector<SLastOccurrence> lastOccurrences;
};
