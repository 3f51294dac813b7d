#include "base/logger.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <typeinfo>

#include "base/errors.hpp"

namespace nolu::base {
namespace fs = std::filesystem;

namespace {

std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    std::array<char, 32> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d %H:%M:%S", &parts);
    return {buffer.data(), n};
}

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

void Logger::open(const std::string& path) {
    out_.close();
    out_.clear();
    path_ = path;
    out_.open(path_, std::ios::out | std::ios::app | std::ios::binary);
    if (!out_) {
        throw StartupError("cannot open the log file " + path_);
    }
}

void Logger::write_record(std::string_view level, std::string_view body) {
    if (!out_.is_open()) {
        return;
    }
    // The sink keeps no backups: past the threshold it reopens the same file
    // for appending, so the file only ever grows.
    std::error_code ec;
    if (fs::file_size(path_, ec) > kReopenThreshold && !ec) {
        out_.close();
        out_.open(path_, std::ios::out | std::ios::app | std::ios::binary);
    }
    out_ << local_time_text() << " - " << level << " - " << body << '\n';
    out_.flush();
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

std::string expand_user(const std::string& path) {
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) {
        return path;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + path.substr(1);
}

std::string init_log(const std::string& log_file_path) {
    std::string path = expand_user(log_file_path);
    const fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    // A bare file name has no directory part: it lives in the current directory.
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        fs::create_directories(parent, ec);
        if (ec) {
            throw StartupError("cannot create the log directory " + parent.string() + ": " +
                               ec.message());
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
