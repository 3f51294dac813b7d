#include "base/logger.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <typeinfo>

#include "base/control_text.hpp"
#include "base/errors.hpp"
#include "base/local_time.hpp"
#include "base/paths.hpp"

namespace nolu::base {
namespace fs = std::filesystem;

namespace {

std::string demangle(const char* name) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> out(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return (status == 0 && out) ? std::string(out.get()) : std::string(name);
}

// One frame per line, innermost first, with demangled names where the
// binary exports them.
std::string call_stack() {
    std::array<void*, 64> frames{};
    const int count = backtrace(frames.data(), static_cast<int>(frames.size()));
    const std::unique_ptr<char*, decltype(&std::free)> symbols(
        backtrace_symbols(frames.data(), count), &std::free);
    std::string out = "Stack (most recent call first):";
    for (int i = 1; i < count; ++i) {  // frame 0 is this function
        std::string line = symbols ? symbols.get()[i] : "?";
        const auto open = line.find('(');
        const auto plus = line.find('+', open);
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
            line = line.substr(0, open + 1) +
                   demangle(line.substr(open + 1, plus - open - 1).c_str()) + line.substr(plus);
        }
        out += "\n  " + line;
    }
    return out;
}

}  // namespace

namespace {

int open_log_file(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
}

}  // namespace

void Logger::open(const std::string& path) {
    path_ = path;
    out_.reset(open_log_file(path_));
    if (!out_.valid()) {
        throw StartupError("cannot open the log file " + path_);
    }
}

void Logger::write_record(std::string_view level, std::string_view body) {
    if (!out_.valid()) {
        return;
    }
    // The sink keeps no backups: past the threshold it reopens the same file
    // for appending, so the file only ever grows.
    std::error_code ec;
    if (fs::file_size(path_, ec) > kReopenThreshold && !ec) {
        out_.reset(open_log_file(path_));
    }
    std::string record = local_time_now("%Y-%m-%d %H:%M:%S");
    record += " - ";
    record += level;
    record += " - ";
    // Bodies carry text from outside (commands, reply excerpts): shown
    // escaped, so that reading the log replays no control sequence. Line
    // feeds stay, as the record layout uses them.
    record += escape_controls(filter_ ? filter_(body) : std::string(body));
    record += '\n';
    // A log that cannot be written must not stop the command.
    static_cast<void>(write_all(out_.get(), record));
}

void Logger::info(std::string_view message) { write_record("INFO", message); }

void Logger::warning(std::string_view message) { write_record("WARNING", message); }

void Logger::error(std::string_view message, std::string_view failure) {
    std::string body(message);
    body += '\n';
    body += failure;
    body += '\n';
    body += call_stack();
    write_record("ERROR", body);
}

Logger& get_access_logger() {
    static Logger logger;
    return logger;
}

std::string init_log(const std::string& log_file_path) {
    std::string path = expand_user(log_file_path);
    const fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    // A bare file name has no directory part: it lives in the current directory.
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        try {
            create_private_directories(parent.string());
        } catch (const std::system_error& e) {
            throw StartupError("cannot create the log directory " + parent.string() + ": " +
                               e.code().message());
        }
    }
    get_access_logger().open(path);
    return path;
}

std::string describe_current_exception() {
    try {
        throw;
    } catch (const HttpStatusError& e) {
        return "HttpStatusError(" + std::to_string(e.status()) + "): " + e.what();
    } catch (const std::exception& e) {
        return demangle(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace nolu::base
