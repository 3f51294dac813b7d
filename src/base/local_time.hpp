#pragma once

// The local wall-clock time as text, for the access log's records and the
// date that decides when the host facts are stale.

#include <ctime>
#include <string>

namespace nolu::base {

// `moment` in the local time zone, formatted by strftime with `format`
// (at most 63 bytes of output).
[[nodiscard]] std::string format_local_time(std::time_t moment, const char* format);

// The current local time formatted with `format`.
[[nodiscard]] std::string local_time_now(const char* format);

}  // namespace nolu::base
