#pragma once

// The failure kinds that travel up to the entry point. Everything below the
// entry point throws; only the entry point decides what the user sees.

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

namespace nolu::base {

// A service request that produced no usable response: name resolution,
// connection, TLS, a time-out, or a malformed URL.
class RequestError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The service answered with a status from 400 to 599.
class HttpStatusError : public RequestError {
  public:
    HttpStatusError(int status, const std::string& what) : RequestError(what), status_(status) {}
    [[nodiscard]] int status() const noexcept { return status_; }

  private:
    int status_;
};

// A reply from an AI service that arrived but cannot be understood: not JSON,
// JSON of the wrong shape, or an event stream that breaks its format. It is
// not a RequestError: the request itself succeeded.
class ReplyFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The user is done: Ctrl+C, leaving a chat, a cancelled menu, or nothing to
// show. The entry point treats it as an orderly end.
class Interrupt : public std::exception {
  public:
    [[nodiscard]] const char* what() const noexcept override { return "interrupted by the user"; }
};

// Input the program will not take: more than `limit` bytes of `what`. The
// entry point refuses the command before anything is sent.
class InputLimitError : public std::runtime_error {
  public:
    InputLimitError(const std::string& what, std::size_t limit)
        : std::runtime_error(what + " is larger than the limit of " + size_text(limit)),
          limit_(limit) {}
    [[nodiscard]] std::size_t limit() const noexcept { return limit_; }

  private:
    // "1 MiB (1048576 bytes)" for whole mebibytes, else "N bytes".
    static std::string size_text(std::size_t bytes) {
        constexpr std::size_t kMiB = std::size_t{1024} * 1024;
        std::string text = std::to_string(bytes) + " bytes";
        return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB (" + text + ")" : text;
    }

    std::size_t limit_;
};

// A prompt has no terminal to read keys from or draw on (no "/dev/tty"):
// the message names the cause.
class TerminalUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The program will not do what was asked, and the message says why (no
// terminal to ask on, a suggestion it cannot show as it is). The entry point
// shows the message on standard error; the status is 1.
class Refused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A service URL that is not an absolute http or https URL.
class InvalidUrlError : public RequestError {
  public:
    using RequestError::RequestError;
};

// Building the configuration failed (a file, a probe, or a malformed JSON file).
class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Start-up after the configuration (log file, non-text settings) failed; the
// message names the file or key and is shown to the user as it is.
class StartupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace nolu::base
