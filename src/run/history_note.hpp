#pragma once

// Handing the accepted command to the shell that started the program, so
// that the shell can add it to its own history (the program cannot reach that
// history itself). The shell integration makes a private directory, names a
// file in it, and reads the file once the program has ended.

#include <string>
#include <string_view>

namespace nolu::run {

// Writes `command` to the new file `path` (mode 0600). The file must not
// exist yet, and the directory holding it must belong to the user and be
// closed to everyone else, as the shell integration makes it: anything else
// is refused, so that no existing file (a history file least of all) is ever
// written over. Throws std::system_error or std::runtime_error naming why.
void leave_for_history(const std::string& path, std::string_view command);

}  // namespace nolu::run
