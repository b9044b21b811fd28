#include "Parser.h"

std::unique_ptr<IParser> CreateParser(int deviceType, Plugin::IImportTarget* target, const CImportSettings* settings) {
    (void)target;
    (void)settings;
    switch (deviceType) {
    default:
        return nullptr;
    }
}
