// What the M5 point handling asks of the rest of a line, found in one pass instead of a search per
// text: the letters and the places of '|' and '_' by the vector search, the texts that start with
// those two at each place.
#pragma once

#include "TextSearch.h"

#include <cstddef>
#include <string_view>

enum EPointRestText : unsigned {
    kRestX,
    kRestN,
    kRestY,
    kRestE,
    kRestUnderscoreN, // "_N"
    kRestUnderscoreE, // "_E"
    kRestDm,          // "|dm"
    kRestND,          // "|nD"
    kRestIh,          // "|ih"
    kRestOm,          // "|Om"
    kRestS,           // "|s"
    kRestTextCount
};

class CPointRestScan {
public:
    CPointRestScan() = default;
    explicit CPointRestScan(std::u16string_view rest) {
        const char16_t* const data = rest.data();
        const std::size_t size = rest.size();
        static constexpr char16_t kLetters[4] = {u'X', u'N', u'Y', u'E'};
        static constexpr char16_t kMarks[2] = {u'|', u'_'};
        bool letters[4];
        if (text_search::FindEachAndMarks(data, size, kLetters, letters, kMarks,
                                          [this, data, size](std::size_t mark, std::size_t at)
                                              ELTA_ALWAYS_INLINE {
                                                  if (mark == 0)
                                                      AfterBar(data, size, at);
                                                  else
                                                      AfterUnderscore(data, size, at);
                                              })) {
            has_[kRestX] = letters[0];
            has_[kRestN] = letters[1];
            has_[kRestY] = letters[2];
            has_[kRestE] = letters[3];
            return;
        }
        std::size_t i = 0;
        for (; i < size; ++i) {
            switch (data[i]) {
            case u'X':
                has_[kRestX] = true;
                break;
            case u'N':
                has_[kRestN] = true;
                break;
            case u'Y':
                has_[kRestY] = true;
                break;
            case u'E':
                has_[kRestE] = true;
                break;
            case u'|':
                AfterBar(data, size, i);
                break;
            case u'_':
                AfterUnderscore(data, size, i);
                break;
            default:
                break;
            }
        }
    }

    bool Has(EPointRestText text) const { return has_[text]; }

private:
    void AfterBar(const char16_t* data, std::size_t size, std::size_t at) {
        if (at + 1 >= size)
            return;
        const char16_t first = data[at + 1];
        if (first == u's') {
            has_[kRestS] = true;
            return;
        }
        if (at + 2 >= size)
            return;
        const char16_t second = data[at + 2];
        if (first == u'd' && second == u'm')
            has_[kRestDm] = true;
        else if (first == u'n' && second == u'D')
            has_[kRestND] = true;
        else if (first == u'i' && second == u'h')
            has_[kRestIh] = true;
        else if (first == u'O' && second == u'm')
            has_[kRestOm] = true;
    }
    void AfterUnderscore(const char16_t* data, std::size_t size, std::size_t at) {
        if (at + 1 >= size)
            return;
        if (data[at + 1] == u'N')
            has_[kRestUnderscoreN] = true;
        else if (data[at + 1] == u'E')
            has_[kRestUnderscoreE] = true;
    }

    bool has_[kRestTextCount] = {};
};
