#pragma once

// The command controller: one operation per command word. Each operation
// writes its own output; failures propagate to the entry point.

#include <string>

#include "config.hpp"
#include "logger.hpp"

namespace nolu {

class ZelController {
  public:
    ZelController(const ZelAgentConfig& conf, Logger& logger);

    void help() const;
    void version() const;

  private:
    const ZelAgentConfig& conf_;
    Logger& logger_;
};

}  // namespace nolu
