#pragma once

// The one place that decides, for every text meant for the user, which
// stream it goes to and whether it is coloured: what the program produces
// (code, answers, messages) on standard output, failures also on standard
// error when only that reaches the user's eyes, diagnostics on standard
// error. The interactive prompts draw on the terminal instead (Keyboard).

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/markdown.hpp"

namespace nolu::terminal {

// Colour on a stream: only on a terminal, never when NO_COLOR is set to a
// non-empty value; CLICOLOR_FORCE set to a non-empty value other than "0"
// turns it on anywhere else. A null pointer is an unset variable.
[[nodiscard]] bool colour_enabled(bool is_terminal, const char* no_color,
                                  const char* clicolor_force);

// A terminal that cannot move the cursor or erase: TERM unset, empty or "dumb".
[[nodiscard]] bool dumb_terminal(const char* term);

struct StreamTraits {
    bool terminal = false;
    bool colour = false;

    // isatty(fd) and colour_enabled() from the process environment.
    static StreamTraits of(int fd);
};

class Messages {
  public:
    // With `failures_on_error`, failures go to standard error only: standard
    // output then carries nothing but what the program produces (`cmd
    // --print`, whose caller reads a found command from it).
    Messages(std::FILE* out, StreamTraits out_traits, std::FILE* err, StreamTraits err_traits,
             bool failures_on_error = false);
    // Standard output and standard error as they are.
    static Messages standard(bool failures_on_error = false);

    // What the program produces, on standard output: `content` in `color`
    // (where colour is on), then `end`. On a terminal every control character
    // is shown escaped; anywhere else the bytes pass unchanged. Without
    // `flush` the text is held back, in order, until flush() or the next
    // product with `flush`, which write all of it with one write.
    void product(std::string_view content, std::optional<std::string_view> color = std::nullopt,
                 std::string_view end = "\n", bool flush = true);
    // Writes what product() held back, with one write; nothing when there is none.
    void flush();

    // Chat answers rendered as Markdown from now on, where colour is on;
    // elsewhere they stay plain.
    void render_markdown(bool on) { markdown_ = on && out_traits_.colour; }
    // A piece of a chat answer, held back like a product without flush: green
    // text, or rendered Markdown (controls escaped the same way first). Any
    // other output ends the answer first.
    void answer(std::string_view content);
    // answer() of each piece in turn: `content` is the pieces joined, `ends`
    // where each ends, none holding a control character.
    void answer_pieces(std::string_view content, const std::vector<std::size_t>& ends);
    // The answer is complete: what its rendering still holds is held back
    // for the next flush, and the colour is reset.
    void end_answer();

    // A failure message, exactly as given, on standard output; also on
    // standard error when standard output is not a terminal but standard
    // error is, so that the user sees it. With failures_on_error, on
    // standard error only.
    void failure(std::string_view text);

    // `text` as it is on standard error, controls escaped.
    void error_text(std::string_view text);

    // One line on standard error (a line feed is added), controls escaped.
    void diagnostic(std::string_view line);
    // A diagnostic that warns: red where standard error has colour.
    void warning(std::string_view line);

    // One dim line about what the program is doing, beside its products:
    // on standard output when that is a terminal, otherwise on standard
    // error, so a file or pipe that takes the answer stays clean. Dim where
    // that stream has colour; controls escaped; a line feed is added.
    void aside(std::string_view line);

    [[nodiscard]] const StreamTraits& output() const { return out_traits_; }

  private:
    // `text` on standard error with controls escaped, in `colour` where that
    // has colour, then `end`; what standard output holds is written first.
    void to_error(std::string_view text, std::string_view colour, std::string_view end);
    // What is held back is written before more of an answer joins it once
    // it is this long: a reply that comes faster than the pieces are read
    // out (a burst of network reads with no pause between them) goes on in
    // writes of about this size instead of piling up, and each write still
    // holds whole pieces.
    static constexpr std::size_t kHeldBackLimit = std::size_t{64} * 1024;
    void flush_if_long();
    // Appends `content` and `end` to `out` as product() writes them.
    void append_product(std::string& out, std::string_view content,
                        std::optional<std::string_view> color, std::string_view end) const;

    std::string held_back_;  // products without flush, not yet written
    bool markdown_ = false;
    bool answer_open_ = false;  // answer() since the last end_answer()
    MarkdownStream answer_;
    std::string escaped_;  // a piece of the answer that needed escaping, kept for its capacity
    std::FILE* out_;
    StreamTraits out_traits_;
    std::FILE* err_;
    StreamTraits err_traits_;
    bool failures_on_error_;
};

}  // namespace nolu::terminal
