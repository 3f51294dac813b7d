#pragma once

// Free helpers shared across the program: host probes and the private-address
// test, the request signature, Unicode tests and the colour table.

#include "utils/ansicolor.hpp"    // IWYU pragma: export
#include "utils/host_probes.hpp"  // IWYU pragma: export
#include "utils/signature.hpp"    // IWYU pragma: export
#include "utils/text.hpp"         // IWYU pragma: export
