// The host kit's text and reference helpers, under the names the program uses.
#pragma once

#include "hostkit/Ref.h"
#include "hostkit/Text.h"

namespace cli {

using hostkit::AllocHostString;
using hostkit::AssignUtf8;
using hostkit::CHostRefCounted;
using hostkit::CRef;
using hostkit::DisplayWidth;
using hostkit::FileNameToUtf16;
using hostkit::FreeHostString;
using hostkit::liveHostObjects;
using hostkit::MakeRef;
using hostkit::TakeHostString;
using hostkit::ToUtf8;
using hostkit::UniqueHostString;
using hostkit::Utf16ToUtf8;
using hostkit::Utf8ToUtf16;

} // namespace cli
