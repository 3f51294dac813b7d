#pragma once

// Whether an accepted command leaves jobs running after it ends. Such a
// command runs with the program's own descriptors, as it would without the
// program: a relayed stream ends with the program, and with it a job's output.

#include <string_view>

namespace nolu::app {

// True when `command` starts a job in the background: a command or a group
// ended by `&` (also inside text run by another shell, such as `sh -c '…'`),
// or one run through nohup or setsid, or a `disown`. Commands meant for
// another machine (`ssh host '… &'`) do not count.
[[nodiscard]] bool starts_background_jobs(std::string_view command);

}  // namespace nolu::app
