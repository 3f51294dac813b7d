#pragma once

#include <string>
#include <vector>

namespace nolu::testing {

// The smallest complete chat reply: a reasoning piece "a", an answer piece
// "b", and the end event carrying session id "s1".
inline const std::vector<std::string>& six_lines() {
    static const std::vector<std::string> lines = {
        R"(event: [DATA])", R"(data: {"reasoning": "a"})",
        R"(event: [DATA])", R"(data: {"data": "b"})",
        R"(event: [FIN])",  R"(data: {"session_id": "s1"})",
    };
    return lines;
}

}  // namespace nolu::testing
