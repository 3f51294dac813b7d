// The configuration loaders over any file text: config.txt and env.txt as
// the program reads them at start (in a scratch HOME), and the host-fact
// parsers over captured `ip addr show` and os-release text. Whatever the
// text, loading either succeeds or fails with an exception the entry point
// turns into the configuration error; nothing crashes, leaks or hangs.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.hpp"
#include "config/host_probes.hpp"

namespace {

std::string& scratch_home() {
    static std::string home;
    return home;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nolu-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    scratch_home() = pattern;
    std::filesystem::create_directory(pattern + "/.nolu_agent");
    std::filesystem::create_directory(pattern + "/bin");
    ::setenv("HOME", pattern.c_str(), 1);
    // No probe programs: a stale env.txt makes the loader try them, which
    // must then fail fast instead of running `ip` a million times.
    ::setenv("PATH", (pattern + "/bin").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int which = input.ConsumeIntegralInRange<int>(0, 3);
    const std::string first = input.ConsumeRandomLengthString(size);
    const std::string second = input.ConsumeRemainingBytesAsString();

    const std::string dir = scratch_home() + "/.nolu_agent";
    const std::string fresh_env = "{\"ZAGENT_SOURCE_IP\": \"\", \"updated_at\": \"" +
                                  nolu::config::ZelAgentConfig::local_date() + "\"}";
    write_file(dir + "/config.txt", which == 0 || which == 2 ? first : "{}");
    write_file(dir + "/env.txt", which == 1 ? first : which == 2 ? second : fresh_env);
    try {
        const nolu::config::ZelAgentConfig conf;
        static_cast<void>(conf.log_path());
        static_cast<void>(conf.zel_url());
    } catch (const std::exception&) {
        // The configuration error: what the entry point reports.
    }

    static_cast<void>(nolu::config::parse_public_ip(first));
    static_cast<void>(nolu::config::parse_os_release(second));
    try {
        static_cast<void>(nolu::config::is_private_ip(first));
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
