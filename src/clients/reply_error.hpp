#pragma once

// A reply from an AI service that arrived but cannot be understood: not JSON,
// JSON of the wrong shape, or an event stream that breaks its format. It is
// not a RequestError: the request itself succeeded.

#include <stdexcept>

namespace nolu {

class ReplyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace nolu
