// What sets one format's lines apart for the shared driver: the text of their first field, how
// their fields are cut and which checks the first field gets.
#pragma once

#include "FormatFacts.h"
#include "LineCursor.h"

#include <string_view>

struct SFormatDescription {
    std::u16string_view tag; // the first field of each line
    EFieldCut cut;
    bool skipsLeadingSpace; // white space before the first field is dropped
    bool reportsUntagged;   // a line whose first field is not the tag is reported
    bool reportsNoSpace;    // a field with text but no space after its token is reported
};

inline constexpr SFormatDescription kFormatR4{format_facts::kWideTagR4.View(), EFieldCut::Trimmed, true, true,
                                              true};
inline constexpr SFormatDescription kFormatR5{format_facts::kWideTagR5.View(), EFieldCut::Trimmed, true, true,
                                              true};
// Lines rewritten from fixed columns: their lead field stands in for the tag and is not checked.
inline constexpr SFormatDescription kFormatREC500{u"Rec 500", EFieldCut::Trimmed, false, false, false};
inline constexpr SFormatDescription kFormatM5{format_facts::kWideTagM5.View(), EFieldCut::AsRecorded, true,
                                              true, false};
