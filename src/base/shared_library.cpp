#include "base/shared_library.hpp"

#include <dlfcn.h>

#include <stdexcept>

namespace nolu::base {
namespace {

std::string last_dl_error() {
    const char* why = ::dlerror();
    return why != nullptr ? why : "unknown";
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname)
    : soname_(soname), handle_(::dlopen(soname, RTLD_LAZY | RTLD_LOCAL)) {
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
