// The page's stand-in for inih: the browser keeps no settings file, so the settings store is always
// opened without a path and never parses one.
#pragma once

#include <cstdio>

using ini_handler = int (*)(void* user, const char* section, const char* name, const char* value);

// Never called in the page; fails as an unreadable file would.
int ini_parse_file(std::FILE* file, ini_handler handler, void* user);
