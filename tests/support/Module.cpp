#include "Module.h"
#include "TestHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testhost {

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "module %s: %s\n", ELTA_TESTHOST_MODULE_PATH, what);
    std::abort();
}

CreatePluginFunction Load() {
#ifdef _WIN32
    const HMODULE module =
        ::LoadLibraryW(reinterpret_cast<const wchar_t*>(Utf16(ELTA_TESTHOST_MODULE_PATH).c_str()));
    if (module == nullptr)
        Fail("cannot be loaded");
    const FARPROC entry = ::GetProcAddress(module, "CreatePlugin");
    if (entry == nullptr)
        Fail("has no CreatePlugin");
    CreatePluginFunction create;
    static_assert(sizeof create == sizeof entry, "function pointers of one size");
    std::memcpy(&create, &entry, sizeof create);
    return create;
#else
    void* module = ::dlopen(ELTA_TESTHOST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        Fail(::dlerror());
    void* entry = ::dlsym(module, "CreatePlugin");
    if (entry == nullptr)
        Fail("has no CreatePlugin");
    CreatePluginFunction create;
    static_assert(sizeof create == sizeof entry, "object and function pointers of one size");
    std::memcpy(&create, &entry, sizeof create);
    return create;
#endif
}

} // namespace

CreatePluginFunction ModuleCreatePlugin() {
    static const CreatePluginFunction create = Load();
    return create;
}

} // namespace testhost
