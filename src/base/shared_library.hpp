#pragma once

// A shared library loaded when first needed rather than linked: mapping and
// relocating a large library (libcurl with its thirty-odd dependencies,
// libcrypto) costs milliseconds at every start, and most runs never use it.
// Loaded libraries stay for the rest of the process.

#include <string>

// "libNAME.so.VERSION" from the version macro of the library's own header
// (RL_VERSION_MAJOR, OPENSSL_SHLIB_VERSION), so the library loaded is the
// one the program was built against.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define NOLU_SONAME_TEXT(x) #x
#define NOLU_SONAME(name, version) "lib" name ".so." NOLU_SONAME_TEXT(version)
// NOLINTEND(cppcoreguidelines-macro-usage)

namespace nolu::base {

class SharedLibrary {
  public:
    // Loads `soname` with its symbols kept local to it. Functions are bound
    // when first called: binding every one of a library tree at load costs
    // millions of instructions for functions a run never calls.
    // Throws std::runtime_error naming the library when it cannot be loaded.
    explicit SharedLibrary(const char* soname);

    // The address of `name`; throws std::runtime_error naming the symbol and
    // the library when it is missing.
    [[nodiscard]] void* symbol(const char* name) const;

    // `name` as a pointer of type `Fn`.
    template <typename Fn>
    [[nodiscard]] Fn function(const char* name) const {
        return reinterpret_cast<Fn>(
            symbol(name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    }

  private:
    std::string soname_;
    void* handle_;  // never closed: code from it may run until the process ends
};

}  // namespace nolu::base
