#pragma once

// A chat answer in Markdown, rendered for a colour terminal while it streams
// in: headings, **strong** and *emphasis*, `code`, fenced code blocks, bullet
// and numbered lists, block quotes, rules, links and tables, all on top of
// the answer's green. A piece is shown as soon as its style is known: a line's
// kind is decided from its first characters, an inline mark once it closes.
// Text is held back only while a mark is open, and never more than
// kHoldLimit bytes or past the end of its line; then it is shown as written.
// A table is held until it ends (at most kTableRowLimit rows or
// kTableByteLimit bytes, after which its later rows keep the widths found so
// far) and then shown aligned.
//
// The text fed in must already be free of control characters (the terminal
// sanitiser's output): every escape sequence in the output is one of the
// program's own (ansicolor.hpp), and what the answer says is only ever shown
// as text, never as a sequence (a link is its text and its address, no more).
// The output is the same however the answer is cut into pieces.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolu::terminal {

namespace markdown {

// Attributes of a run of text; 0 is the answer's plain green.
using Style = std::uint8_t;
inline constexpr Style kBold = 1U;
inline constexpr Style kItalic = 2U;
inline constexpr Style kCode = 4U;  // the code colour instead of green
inline constexpr Style kDim = 8U;

struct Run {
    Style style = 0;
    std::string text;
};

// A table cell rendered, and how many columns of the screen it takes.
struct Cell {
    std::vector<Run> runs;
    std::size_t width = 0;
};

// Where rendered text goes: escape sequences and text appended to a string
// (a style change costs one reset and the new style's sequences, a line
// feed none), or, for a table's cells, runs collected to be measured first.
class Sink {
  public:
    explicit Sink(std::string& out, std::optional<Style>& current)
        : out_(&out), current_(&current) {}
    explicit Sink(std::vector<Run>& runs) : runs_(&runs) {}

    void put(Style style, std::string_view text) {
        // Text in the style the terminal is already in, most calls: one append.
        if (out_ != nullptr && *current_ == style) {
            out_->append(text);
            return;
        }
        put_styled(style, text);
    }
    void newline();

  private:
    void put_styled(Style style, std::string_view text);

    std::string* out_ = nullptr;
    std::optional<Style>* current_ = nullptr;
    std::vector<Run>* runs_ = nullptr;
};

// The inline marks of one line: code spans, strong, emphasis, links and
// backslash escapes, fed in any number of pieces.
class InlineText {
  public:
    explicit InlineText(Style base = 0) : base_(base) {}
    // `text` holds no line feed.
    void feed(std::string_view text, Sink& sink);
    // The line has ended: whatever is held is resolved or shown as written.
    void end(Sink& sink);

  private:
    void step(Sink& sink, bool final);
    static void show_inner(std::string_view inner, Style style, Sink& sink);

    Style base_;
    std::string held_;     // from an opening mark on, not yet resolved
    bool in_url_ = false;  // between a link's "](" and its ")"
};

}  // namespace markdown

class MarkdownStream {
  public:
    // Bytes an open mark (or an undecided line start) may hold back.
    static constexpr std::size_t kHoldLimit = 64;
    static constexpr std::size_t kTableRowLimit = 64;
    static constexpr std::size_t kTableByteLimit = 16384;
    // Characters in a horizontal rule.
    static constexpr std::size_t kRuleWidth = 32;

    // Appends to `out` the rendering of `text`, the answer's next piece.
    void feed(std::string_view text, std::string& out);
    // The answer has ended: what is held is shown, the colour is reset, and
    // the next feed starts a new answer.
    void finish(std::string& out);

  private:
    enum class Mode { line_start, text, fence_info, code_line, table_row };

    bool at_line_start(markdown::Sink& sink, bool complete);
    void show_info(std::string_view part, markdown::Sink& sink);
    void line_end(markdown::Sink& sink);
    // `text` must not be line_, which this clears.
    void start_paragraph(const std::string& text, markdown::Style base, markdown::Sink& sink);
    void push_row(std::string row, bool terminated, markdown::Sink& sink);
    void end_table(markdown::Sink& sink);
    void show_rows_plain(std::size_t count, markdown::Sink& sink);
    void show_table(markdown::Sink& sink);
    void show_row(const std::string& row, bool header, markdown::Sink& sink);
    void show_cells(const std::vector<markdown::Cell>& cells, markdown::Sink& sink);
    [[nodiscard]] bool worth_aligning(std::size_t rows, std::size_t bytes) const;

    Mode mode_ = Mode::line_start;
    std::string line_;  // the undecided start of a line, a fence's language, a table row
    markdown::InlineText inline_;
    bool in_fence_ = false;
    bool info_shown_ = false;  // some of a fence's language is on screen
    char fence_char_ = '`';
    std::size_t fence_length_ = 0;

    struct Row {
        std::string text;
        bool terminated = false;  // ended by a line feed
    };
    std::vector<Row> rows_;  // held rows of the table being read
    std::size_t row_bytes_ = 0;
    // Set once a table is shown before its end: its later rows use these.
    std::vector<std::size_t> widths_;
    std::vector<char> aligns_;  // 'l', 'r' or 'c' per column

    std::optional<markdown::Style> current_;  // the style the terminal is in
};

}  // namespace nolu::terminal
