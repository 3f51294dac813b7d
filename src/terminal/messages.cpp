#include "terminal/messages.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/control_text.hpp"
#include "base/files.hpp"
#include "terminal/ansicolor.hpp"

namespace nolu::terminal {
namespace {

bool set(const char* value) { return value != nullptr && *value != '\0'; }

void write_out(std::FILE* stream, std::string_view text, bool flush) {
    std::fwrite(text.data(), 1, text.size(), stream);
    if (flush) {
        std::fflush(stream);
    }
}

}  // namespace

bool colour_enabled(bool is_terminal, const char* no_color, const char* clicolor_force) {
    if (set(no_color)) {
        return false;
    }
    if (set(clicolor_force) && std::string_view(clicolor_force) != "0") {
        return true;
    }
    return is_terminal;
}

bool dumb_terminal(const char* term) { return !set(term) || std::string_view(term) == "dumb"; }

StreamTraits StreamTraits::of(int fd) {
    const bool terminal = ::isatty(fd) == 1;
    return {terminal,
            colour_enabled(terminal, std::getenv("NO_COLOR"), std::getenv("CLICOLOR_FORCE"))};
}

Messages::Messages(std::FILE* out, StreamTraits out_traits, std::FILE* err, StreamTraits err_traits,
                   bool failures_on_error)
    : out_(out),
      out_traits_(out_traits),
      err_(err),
      err_traits_(err_traits),
      failures_on_error_(failures_on_error) {}

Messages Messages::standard(bool failures_on_error) {
    return {stdout, StreamTraits::of(STDOUT_FILENO), stderr, StreamTraits::of(STDERR_FILENO),
            failures_on_error};
}

void Messages::product(std::string_view content, std::optional<std::string_view> color,
                       std::string_view end, bool flush) {
    end_answer();
    if (!flush) {
        append_product(held_back_, content, color, end);
        return;
    }
    if (held_back_.empty()) {
        std::string text;
        append_product(text, content, color, end);
        write_out(out_, text, true);
        return;
    }
    append_product(held_back_, content, color, end);
    this->flush();
}

void Messages::flush_if_long() {
    if (held_back_.size() >= kHeldBackLimit) {
        flush();
    }
}

void Messages::answer(std::string_view content) {
    flush_if_long();
    if (!markdown_) {
        append_product(held_back_, content, ANSICOLOR::GREEN, "");
        return;
    }
    answer_open_ = true;
    // Text with nothing to escape, nearly every piece, goes in as it is.
    if (out_traits_.terminal && base::needs_escaping(content)) {
        escaped_.clear();
        base::append_escaped(escaped_, content);
        answer_.feed(escaped_, held_back_);
    } else {
        answer_.feed(content, held_back_);
    }
}

void Messages::answer_pieces(std::string_view content, const std::vector<std::size_t>& ends) {
    if (!markdown_ && !out_traits_.colour) {
        // Nothing goes around each piece, and escaping reads a character at
        // a time (what it does to a carriage return depends on the byte
        // after it, and these pieces hold none), so they read the same
        // joined: one append instead of one per piece. (answer() looks at
        // the length held back for each piece it is given.)
        flush_if_long();
        append_product(held_back_, content, std::nullopt, "");
        return;
    }
    std::size_t from = 0;
    for (const std::size_t end : ends) {
        answer(content.substr(from, end - from));
        from = end;
    }
}

void Messages::end_answer() {
    if (answer_open_) {
        answer_open_ = false;
        answer_.finish(held_back_);
    }
}

void Messages::flush() {
    if (held_back_.empty()) {
        return;
    }
    // Straight to the descriptor: a stream on a terminal is line-buffered,
    // and stdio would cut the text at its line feeds. Whatever stdio still
    // holds goes first, so the order stays. Output that is gone (a closed
    // pipe) is, as with stdio, nothing to report.
    std::fflush(out_);
    static_cast<void>(base::write_all(::fileno(out_), held_back_));
    held_back_.clear();
}

// Rendered straight into the held-back text: a streamed reply makes one
// product per piece, and a copy per piece is work on every piece.
void Messages::append_product(std::string& out, std::string_view content,
                              std::optional<std::string_view> color, std::string_view end) const {
    const bool coloured = color && out_traits_.colour;
    if (coloured) {
        out.append(*color);
    }
    if (out_traits_.terminal) {
        base::append_escaped(out, content);
    } else {
        out.append(content);
    }
    if (coloured) {
        out.append(ANSICOLOR::RESET);
    }
    if (end.empty()) {
        return;  // every piece of a streamed answer
    }
    if (out_traits_.terminal) {
        base::append_escaped(out, end);
    } else {
        out.append(end);
    }
}

void Messages::failure(std::string_view text) {
    if (failures_on_error_) {
        error_text(text);
        return;
    }
    end_answer();
    flush();
    write_out(out_, text, true);
    if (!out_traits_.terminal && err_traits_.terminal) {
        write_out(err_, base::escape_controls(text), true);
    }
}

void Messages::aside(std::string_view line) {
    flush();
    const bool on_out = out_traits_.terminal;
    std::FILE* stream = on_out ? out_ : err_;
    const bool colour = on_out ? out_traits_.colour : err_traits_.colour;
    std::string text;
    if (colour) {
        text.append(ANSICOLOR::WEAKEN);
    }
    text.append(base::escape_controls(line));
    if (colour) {
        text.append(ANSICOLOR::RESET);
    }
    text.push_back('\n');
    std::fflush(out_);
    write_out(stream, text, true);
}

void Messages::to_error(std::string_view text, std::string_view colour, std::string_view end) {
    end_answer();
    flush();
    std::fflush(out_);
    const bool coloured = !colour.empty() && err_traits_.colour;
    std::string shown;
    if (coloured) {
        shown.append(colour);
    }
    base::append_escaped(shown, text);
    if (coloured) {
        shown.append(ANSICOLOR::RESET);
    }
    shown.append(end);
    write_out(err_, shown, true);
}

void Messages::error_text(std::string_view text) { to_error(text, "", ""); }

void Messages::diagnostic(std::string_view line) { to_error(line, "", "\n"); }

void Messages::warning(std::string_view line) { to_error(line, ANSICOLOR::RED, "\n"); }

}  // namespace nolu::terminal
