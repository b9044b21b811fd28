#include "platform/ini.h"

int ini_parse_file(std::FILE*, ini_handler, void*) { return -1; }
