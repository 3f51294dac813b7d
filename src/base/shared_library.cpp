#include "base/shared_library.hpp"

#include <dlfcn.h>

#include <stdexcept>

namespace nolu::base {
namespace {

std::string last_dl_error() {
    const char* why = ::dlerror();
    return why != nullptr ? why : "unknown";
}

// The library and its dependencies look their symbols up among themselves
// first, before the program's global scope (the program, readline, the C++
// runtime, ...), which never defines them: loading libcurl and its TLS
// stack otherwise spends about a fifth of a request's start-up instructions
// on those misses. Nothing the program defines is meant to stand in for a
// library's function, and the libc data it holds copies of (stdin, stdout,
// environ) is never reassigned, so every symbol binds as it would anyway.
// Sanitizer runtimes stand in for malloc and friends, and refuse this.
// (GCC says so by __SANITIZE_*__, clang by __has_feature.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define NOLU_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(NOLU_SANITIZED)
constexpr int kOwnSymbolsFirst = 0;
#else
constexpr int kOwnSymbolsFirst = RTLD_DEEPBIND;
#endif

}  // namespace

SharedLibrary::SharedLibrary(const char* soname)
    : soname_(soname), handle_(::dlopen(soname, RTLD_LAZY | RTLD_LOCAL | kOwnSymbolsFirst)) {
    if (handle_ == nullptr) {
        throw std::runtime_error("cannot load " + soname_ + ": " + last_dl_error());
    }
}

void* SharedLibrary::symbol(const char* name) const {
    void* address = ::dlsym(handle_, name);
    if (address == nullptr) {
        throw std::runtime_error(soname_ + " lacks " + name);
    }
    return address;
}

}  // namespace nolu::base
