#pragma once

// The access log: one text file where the entry point, the controller and the
// service client record requests, decisions and failures. Never read back.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/files.hpp"

namespace nolu::base {

class Logger {
  public:
    static constexpr std::uintmax_t kReopenThreshold = 52'428'800;

    void info(std::string_view message);
    void warning(std::string_view message);
    // An ERROR record: the message line, then `failure` (what went wrong),
    // then the call stack at the point of logging.
    void error(std::string_view message, std::string_view failure);

    // Points the logger at `path` (appending; a new file is created 0600,
    // since the log holds every prompt, piped input and command). Used by
    // init_log.
    void open(const std::string& path);

    // Every record's body passes `filter` before it is written (the entry
    // point sets the secret masker, so that nothing masked reaches the disk).
    using Filter = std::function<std::string(std::string_view)>;
    void set_filter(Filter filter) { filter_ = std::move(filter); }

  private:
    void write_record(std::string_view level, std::string_view body);

    std::string path_;
    UniqueFd out_;  // close-on-exec: the accepted command must not inherit it
    Filter filter_;
};

// Expands "~", creates the directory and the file, and configures the
// process's logger. Returns the expanded path. Throws StartupError.
std::string init_log(const std::string& log_file_path);

// The one logger of the process. Records written before init_log go nowhere.
Logger& get_access_logger();

// "type: what()" for the exception currently being handled, for ERROR records.
std::string describe_current_exception();

}  // namespace nolu::base
