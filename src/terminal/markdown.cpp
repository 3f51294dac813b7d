#include "terminal/markdown.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "terminal/ansicolor.hpp"
#include "terminal/text_width.hpp"

namespace nolu::terminal {
namespace markdown {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool is_ascii_punctuation(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x21 && u <= 0x2f) || (u >= 0x3a && u <= 0x40) || (u >= 0x5b && u <= 0x60) ||
           (u >= 0x7b && u <= 0x7e);
}

std::size_t run_length(std::string_view s, std::size_t at, char c) {
    std::size_t n = 0;
    while (at + n < s.size() && s[at + n] == c) {
        ++n;
    }
    return n;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The sequences that put the terminal in a style, and that change it from
// another style (a reset first), for every style: made by the compiler, so
// nothing is built when the program starts or the first answer comes.
struct Sequence {
    std::array<char, 32> bytes{};
    std::size_t size = 0;

    constexpr void add(std::string_view s) {
        for (const char c : s) {
            bytes[size++] = c;
        }
    }
    [[nodiscard]] constexpr std::string_view view() const { return {bytes.data(), size}; }
};

constexpr Sequence make_sequence(Style style, bool change) {
    Sequence out;
    if (change) {
        out.add(ANSICOLOR::RESET);
    }
    out.add((style & kCode) != 0 ? ANSICOLOR::CODE : ANSICOLOR::GREEN);
    if ((style & kBold) != 0) {
        out.add(ANSICOLOR::BOLD);
    }
    if ((style & kDim) != 0) {
        out.add(ANSICOLOR::WEAKEN);
    }
    if ((style & kItalic) != 0) {
        out.add(ANSICOLOR::ITALIC);
    }
    return out;
}

template <bool Change>
constexpr std::array<Sequence, 16> make_sequences() {
    std::array<Sequence, 16> all{};
    for (std::size_t k = 0; k < all.size(); ++k) {
        all[k] = make_sequence(static_cast<Style>(k), Change);
    }
    return all;
}

constexpr std::array<Sequence, 16> kSequences = make_sequences<false>();
constexpr std::array<Sequence, 16> kChanges = make_sequences<true>();

constexpr std::array<bool, 256> byte_set(std::string_view members) {
    std::array<bool, 256> set{};
    for (const char c : members) {
        set[static_cast<unsigned char>(c)] = true;
    }
    return set;
}

constexpr std::array<bool, 256> kOpens = byte_set("*`[\\");
constexpr std::array<bool, 256> kDecisive = byte_set("*`]\\");

// A byte that may open a mark.
bool opens(char c) { return kOpens[static_cast<unsigned char>(c)]; }

// A byte whose arrival, or the arrival of the byte after it, can change what
// an open mark turns out to be (see judge).
bool decisive(char c) { return kDecisive[static_cast<unsigned char>(c)]; }

// The first byte at or after `from` for which `test` holds, or s.size().
// (find_first_of runs a memchr over the set for every byte.)
template <typename Test>
std::size_t find_if_from(std::string_view s, std::size_t from, Test test) {
    while (from < s.size() && !test(s[from])) {
        ++from;
    }
    return from;
}

// The first byte at or after `from` that may open a mark, or s.size(). Plain
// text between marks is most of an answer: it is passed over eight bytes
// at a time.
[[gnu::noinline]] std::size_t find_opening_in_long(std::string_view s, std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101U;
    constexpr std::uint64_t kHighs = 0x8080808080808080U;
    // The top bit of every byte of `word` that is zero; a byte above a zero
    // one may be marked too, so only the lowest mark counts.
    const auto zeros = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    if constexpr (std::endian::native == std::endian::little) {
        while (from + 8 <= s.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, s.data() + from, sizeof word);
            const std::uint64_t found = zeros(word ^ ('*' * kOnes)) | zeros(word ^ ('`' * kOnes)) |
                                        zeros(word ^ ('[' * kOnes)) | zeros(word ^ ('\\' * kOnes));
            if (found != 0) {
                return from + static_cast<std::size_t>(std::countr_zero(found)) / 8;
            }
            from += 8;
        }
    }
    return find_if_from(s, from, opens);
}

std::size_t find_opening(std::string_view s, std::size_t from) {
    return s.size() - from < 16 ? find_if_from(s, from, opens) : find_opening_in_long(s, from);
}

// What the held text from an opening mark turned out to be.
struct Verdict {
    enum class Kind { more, literal, escape, code, span, link };
    Kind kind = Kind::more;
    std::size_t consumed = 0;  // bytes of the held text this verdict accounts for
    std::size_t begin = 0;     // the inner text: [begin, end)
    std::size_t end = 0;
    Style added = 0;  // for a span
};

Verdict more_or_literal(bool final, std::size_t literal) {
    if (final) {
        return {Verdict::Kind::literal, literal};
    }
    return {};
}

// Where the code span opened by the backtick run at `at` closes (just past
// its closing run), or 0 when it does not close within `s`.
std::size_t code_span_end(std::string_view s, std::size_t at) {
    const std::size_t n = run_length(s, at, '`');
    std::size_t k = at + n;
    while (k < s.size()) {
        if (s[k] != '`') {
            ++k;
            continue;
        }
        const std::size_t m = run_length(s, k, '`');
        if (m == n) {
            return k + m;
        }
        k += m;
    }
    return 0;
}

// `s` starts with a mark; `final` when nothing more will come on its line.
Verdict judge(std::string_view s, bool final) {
    switch (s[0]) {
        case '\\':
            if (s.size() < 2) {
                return more_or_literal(final, 1);
            }
            if (is_ascii_punctuation(s[1])) {
                return {Verdict::Kind::escape, 2, 1, 2};
            }
            return {Verdict::Kind::literal, 1};
        case '`': {
            const std::size_t n = run_length(s, 0, '`');
            if (n == s.size()) {
                return more_or_literal(final, n);
            }
            const std::size_t end = code_span_end(s, 0);
            if (end == 0) {
                return more_or_literal(final, n);
            }
            // A closing run at the very end may still grow into a longer one.
            if (end == s.size() && !final) {
                return {};
            }
            return {Verdict::Kind::code, end, n, end - n};
        }
        case '*': {
            const std::size_t n = run_length(s, 0, '*');
            if (n == s.size()) {
                return more_or_literal(final, n);
            }
            // "2 * 3" and runs of four or more are no mark.
            if (n > 3 || is_blank(s[n])) {
                return {Verdict::Kind::literal, n};
            }
            std::size_t k = n;
            while (k < s.size()) {
                const char c = s[k];
                if (c == '\\') {
                    k += 2;
                } else if (c == '`') {
                    const std::size_t end = code_span_end(s, k);
                    k = end != 0 ? end : k + run_length(s, k, '`');
                } else if (c == '*') {
                    const std::size_t m = run_length(s, k, '*');
                    if (m == n && !is_blank(s[k - 1])) {
                        if (k + m == s.size() && !final) {
                            return {};
                        }
                        const Style added = n == 1 ? kItalic : n == 2 ? kBold : kBold | kItalic;
                        return {Verdict::Kind::span, k + m, n, k, added};
                    }
                    k += m;
                } else {
                    ++k;
                }
            }
            return more_or_literal(final, n);
        }
        case '[':
            for (std::size_t k = 1; k < s.size(); ++k) {
                if (s[k] == '\\') {
                    ++k;
                } else if (s[k] == ']') {
                    if (k + 1 == s.size()) {
                        return more_or_literal(final, 1);
                    }
                    if (s[k + 1] == '(') {
                        return {Verdict::Kind::link, k + 2, 1, k};
                    }
                    return {Verdict::Kind::literal, 1};
                }
            }
            return more_or_literal(final, 1);
        default:
            return {Verdict::Kind::literal, 1};
    }
}

}  // namespace

void Sink::put_styled(Style style, std::string_view text) {
    if (text.empty()) {
        return;
    }
    if (out_ == nullptr) {  // a table cell's runs
        if (!runs_->empty() && runs_->back().style == style) {
            runs_->back().text.append(text);
        } else {
            runs_->push_back({style, std::string(text)});
        }
        return;
    }
    if (!current_->has_value()) {
        out_->append(kSequences[style & 15U].view());
    } else if (**current_ != style) {
        out_->append(kChanges[style & 15U].view());
    }
    *current_ = style;
    out_->append(text);
}

// A line feed looks the same in every style: no sequence for it.
void Sink::newline() {
    if (out_ != nullptr) {
        out_->push_back('\n');
    }
}

void InlineText::feed(std::string_view text, Sink& sink) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (in_url_) {
            const std::size_t close = text.find(')', i);
            sink.put(base_ | kDim, text.substr(i, close - i));
            if (close == std::string_view::npos) {
                return;
            }
            sink.put(base_ | kDim, ")");
            in_url_ = false;
            i = close + 1;
        } else if (held_.empty()) {
            std::size_t mark = find_opening(text, i);
            mark = mark == text.size() ? std::string_view::npos : mark;
            sink.put(base_, text.substr(i, mark - i));
            if (mark == std::string_view::npos) {
                return;
            }
            held_.push_back(text[mark]);
            i = mark + 1;
        } else {
            // Judged again after every byte that can change the verdict, so
            // that where the pieces were cut never changes it: a mark
            // character, the one after a mark character, the byte past the
            // bound. Plain bytes after a plain byte are taken in one go.
            const char previous = held_.back();
            const char c = text[i++];
            held_.push_back(c);
            const bool over = held_.size() > MarkdownStream::kHoldLimit;
            // A mark character after a plain one leaves the verdict open (a
            // run may grow, a bracket wants its parenthesis): it is judged
            // with the byte after it.
            if (decisive(c) && !decisive(previous) && !over) {
                continue;
            }
            if (decisive(c) || decisive(previous) || over) {
                step(sink, false);
                continue;
            }
            const std::size_t next = find_if_from(text, i, decisive);
            const std::size_t take =
                std::min(next - i, MarkdownStream::kHoldLimit + 1 - held_.size());
            held_.append(text.substr(i, take));
            i += take;
            if (held_.size() > MarkdownStream::kHoldLimit) {
                step(sink, false);
            }
        }
    }
}

void InlineText::end(Sink& sink) {
    while (!held_.empty()) {
        step(sink, true);
    }
    if (in_url_) {
        sink.put(base_ | kDim, ")");
        in_url_ = false;
    }
}

void InlineText::step(Sink& sink, bool final) {
    Verdict v = judge(held_, final);
    if (v.kind == Verdict::Kind::more) {
        if (held_.size() <= MarkdownStream::kHoldLimit) {
            return;
        }
        v = judge(held_, true);  // held long enough: judged as if the line ended here
    }
    const std::string held = std::exchange(held_, std::string());
    const std::string_view s = held;
    const std::string_view inner = s.substr(v.begin, v.end - v.begin);
    switch (v.kind) {
        case Verdict::Kind::more:
        case Verdict::Kind::literal:
            sink.put(base_, s.substr(0, v.consumed));
            break;
        case Verdict::Kind::escape:
            sink.put(base_, inner);
            break;
        case Verdict::Kind::code: {
            std::string_view code = inner;
            // One blank on each side is padding, as in "`` `x` ``".
            if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
                code.find_first_not_of(' ') != std::string_view::npos) {
                code = code.substr(1, code.size() - 2);
            }
            sink.put(base_ | kCode, code);
            break;
        }
        case Verdict::Kind::span:
            show_inner(inner, base_ | v.added, sink);
            break;
        case Verdict::Kind::link:
            show_inner(inner, base_, sink);
            sink.put(base_ | kDim, " (");
            in_url_ = true;
            break;
    }
    if (v.consumed < s.size()) {
        feed(s.substr(v.consumed), sink);
    }
}

// The text inside a span or a link's brackets, with its own marks; most has
// none and is shown as it is.
void InlineText::show_inner(std::string_view inner, Style style, Sink& sink) {
    if (find_opening(inner, 0) == inner.size()) {
        sink.put(style, inner);
        return;
    }
    InlineText nested(style);
    nested.feed(inner, sink);
    nested.end(sink);
}

}  // namespace markdown

namespace {

using markdown::kBold;
using markdown::kCode;
using markdown::kDim;
using markdown::Run;
using markdown::Sink;
using markdown::Style;

// What the start of a line makes of it.
struct LineStart {
    enum class Kind {
        more,  // not known yet
        paragraph,
        heading,
        bullet,
        numbered,
        quote,
        rule,
        fence,
        fence_close,
        code,
        table_row
    };
    Kind kind = Kind::more;
    std::size_t indent = 0;      // leading blanks, kept for lists
    std::size_t marker_end = 0;  // a numbered item's marker is [indent, marker_end)
    std::size_t content = 0;     // where the line's own text starts
};

std::size_t skip_blanks(std::string_view s, std::size_t at) {
    while (at < s.size() && markdown::is_blank(s[at])) {
        ++at;
    }
    return at;
}

LineStart classify_in_fence(std::string_view line, bool complete, char fence_char,
                            std::size_t fence_length) {
    using Kind = LineStart::Kind;
    const std::size_t i = skip_blanks(line, 0);
    const std::size_t run = markdown::run_length(line, i, fence_char);
    if (i < line.size() && run == 0) {
        return {Kind::code};
    }
    if (skip_blanks(line, i + run) < line.size()) {
        return {Kind::code};
    }
    if (!complete) {
        return {};
    }
    return {run >= fence_length && run > 0 ? Kind::fence_close : Kind::code};
}

LineStart classify(std::string_view line, bool complete) {
    using Kind = LineStart::Kind;
    const LineStart more{};
    const std::size_t i = skip_blanks(line, 0);
    if (i == line.size()) {
        return complete ? LineStart{Kind::paragraph} : more;
    }
    const char c = line[i];
    const auto at_end = [&](std::size_t at) { return at >= line.size(); };
    switch (c) {
        case '#': {
            const std::size_t n = markdown::run_length(line, i, '#');
            if (n > 6) {
                return {Kind::paragraph};
            }
            if (at_end(i + n)) {
                return complete ? LineStart{Kind::heading, i, i, i + n} : more;
            }
            if (markdown::is_blank(line[i + n])) {
                return {Kind::heading, i, i, i + n + 1};
            }
            return {Kind::paragraph};
        }
        case '`':
        case '~': {
            const std::size_t n = markdown::run_length(line, i, c);
            if (at_end(i + n) && !complete) {
                return more;
            }
            return n >= 3 ? LineStart{Kind::fence, i, i, i + n} : LineStart{Kind::paragraph};
        }
        case '-':
        case '*':
        case '_':
        case '+': {
            // A rule is known only at the line's end: "---" against "--x".
            bool rule_chars = c != '+';
            std::size_t count = 0;
            for (std::size_t k = i; k < line.size() && rule_chars; ++k) {
                count += line[k] == c ? 1 : 0;
                rule_chars = line[k] == c || markdown::is_blank(line[k]);
            }
            if (rule_chars) {
                if (!complete) {
                    return more;
                }
                if (count >= 3) {
                    return {Kind::rule};
                }
            }
            if (c != '_' && at_end(i + 1)) {
                return complete ? LineStart{Kind::paragraph} : more;
            }
            if (c != '_' && markdown::is_blank(line[i + 1])) {
                return {Kind::bullet, i, i + 1, i + 2};
            }
            return {Kind::paragraph};
        }
        case '>':
            if (at_end(i + 1)) {
                return complete ? LineStart{Kind::quote, i, i + 1, i + 1} : more;
            }
            return {Kind::quote, i, i + 1, i + 1 + (line[i + 1] == ' ' ? 1 : 0)};
        case '|':
            return {Kind::table_row};
        default:
            break;
    }
    if (c >= '0' && c <= '9') {
        std::size_t n = 0;
        while (i + n < line.size() && line[i + n] >= '0' && line[i + n] <= '9') {
            ++n;
        }
        if (n > 9) {
            return {Kind::paragraph};
        }
        if (at_end(i + n)) {
            return complete ? LineStart{Kind::paragraph} : more;
        }
        if (line[i + n] != '.' && line[i + n] != ')') {
            return {Kind::paragraph};
        }
        if (at_end(i + n + 1)) {
            return complete ? LineStart{Kind::paragraph} : more;
        }
        if (markdown::is_blank(line[i + n + 1])) {
            return {Kind::numbered, i, i + n + 1, i + n + 2};
        }
    }
    return {Kind::paragraph};
}

// Whether a line whose first byte is `c` is known from that byte alone to be
// a paragraph (outside a fence) or a line of code (inside one).
bool starts_plain_line(char c, bool in_fence, char fence_char) {
    if (c == '\n' || markdown::is_blank(c)) {
        return false;
    }
    if (in_fence) {
        return c != fence_char;
    }
    switch (c) {
        case '#':
        case '`':
        case '~':
        case '-':
        case '*':
        case '_':
        case '+':
        case '>':
        case '|':
            return false;
        default:
            return c < '0' || c > '9';
    }
}

// A table row's cells: split at every "|" not escaped with a backslash,
// without the row's outer bars, each trimmed.
std::vector<std::string_view> split_cells(std::string_view row) {
    std::string_view s = markdown::trim_blanks(row);
    if (!s.empty() && s.front() == '|') {
        s.remove_prefix(1);
    }
    if (!s.empty() && s.back() == '|' && !(s.size() >= 2 && s[s.size() - 2] == '\\')) {
        s.remove_suffix(1);
    }
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s[k] == '\\') {
            ++k;
        } else if (s[k] == '|') {
            cells.push_back(markdown::trim_blanks(s.substr(start, k - start)));
            start = k + 1;
        }
    }
    cells.push_back(markdown::trim_blanks(s.substr(std::min(start, s.size()))));
    return cells;
}

// "---", ":--", "--:" or ":-:" in every cell, as many cells as the header.
bool is_delimiter_row(std::string_view row, std::size_t columns) {
    const auto cells = split_cells(row);
    if (cells.size() != columns) {
        return false;
    }
    return std::all_of(cells.begin(), cells.end(), [](std::string_view cell) {
        if (!cell.empty() && cell.front() == ':') {
            cell.remove_prefix(1);
        }
        if (!cell.empty() && cell.back() == ':') {
            cell.remove_suffix(1);
        }
        return !cell.empty() && cell.find_first_not_of('-') == std::string_view::npos;
    });
}

markdown::Cell render_cell(std::string_view cell, Style base) {
    markdown::Cell rendered;
    Sink sink(rendered.runs);
    markdown::InlineText text(base);
    text.feed(cell, sink);
    text.end(sink);
    for (const Run& run : rendered.runs) {
        rendered.width += display_width(run.text);
    }
    return rendered;
}

// The first `columns` cells of a row, rendered; a table shows no more.
std::vector<markdown::Cell> render_row(std::string_view row, Style base, std::size_t columns) {
    const auto cells = split_cells(row);
    std::vector<markdown::Cell> rendered;
    rendered.reserve(std::min(cells.size(), columns));
    for (std::size_t c = 0; c < cells.size() && c < columns; ++c) {
        rendered.push_back(render_cell(cells[c], base));
    }
    return rendered;
}

std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t k = 0; k < count; ++k) {
        out.append(unit);
    }
    return out;
}

}  // namespace

void MarkdownStream::feed(std::string_view text, std::string& out) {
    Sink sink(out, current_);
    std::size_t i = 0;
    while (i < text.size()) {
        if (mode_ == Mode::line_start) {
            // Most lines start with a byte that can begin nothing but a
            // paragraph (or, in a fence, a line of code): the line's kind is
            // known at once, and the byte is read again in that mode.
            if (line_.empty() && starts_plain_line(text[i], in_fence_, fence_char_)) {
                end_table(sink);
                if (in_fence_) {
                    mode_ = Mode::code_line;
                } else {
                    mode_ = Mode::text;
                    inline_ = markdown::InlineText();
                }
                continue;
            }
            if (text[i] == '\n') {
                ++i;
                if (!at_line_start(sink, true)) {
                    line_end(sink);
                }
                continue;
            }
            // The rest of the line in this piece, no more than the hold
            // bound needs, is judged at once: a line's kind, once known,
            // stays what it is as the line goes on.
            const std::size_t end =
                std::min({text.find('\n', i), text.size(),
                          i + (kHoldLimit + 1 - std::min(line_.size(), kHoldLimit))});
            line_.append(text.substr(i, end - i));
            i = end;
            static_cast<void>(at_line_start(sink, false));
            continue;
        }
        const std::size_t nl = text.find('\n', i);
        const std::string_view part = text.substr(i, nl - i);
        switch (mode_) {
            case Mode::text:
                inline_.feed(part, sink);
                break;
            case Mode::code_line:
                sink.put(kCode, part);
                break;
            case Mode::fence_info:
                show_info(part, sink);
                break;
            case Mode::table_row:
                line_.append(part);
                if (line_.size() > kTableByteLimit) {
                    // No row is that long: show it, and whatever was held, as text.
                    end_table(sink);
                    start_paragraph(std::exchange(line_, std::string()), 0, sink);
                }
                break;
            case Mode::line_start:
                break;
        }
        if (nl == std::string_view::npos) {
            return;
        }
        i = nl + 1;
        line_end(sink);
    }
}

void MarkdownStream::finish(std::string& out) {
    Sink sink(out, current_);
    if (mode_ == Mode::line_start && !line_.empty()) {
        static_cast<void>(at_line_start(sink, true));
    }
    switch (mode_) {
        case Mode::text:
            inline_.end(sink);
            break;
        case Mode::table_row:
            push_row(std::exchange(line_, std::string()), false, sink);
            break;
        case Mode::line_start:
        case Mode::fence_info:
        case Mode::code_line:
            break;
    }
    end_table(sink);
    if (current_) {
        out.append(ANSICOLOR::RESET);
    }
    *this = MarkdownStream();
}

// Returns true when the line feed that completed the line is taken (a
// closing fence leaves no line behind).
bool MarkdownStream::at_line_start(Sink& sink, bool complete) {
    using Kind = LineStart::Kind;
    for (;;) {
        LineStart d = in_fence_ ? classify_in_fence(line_, complete, fence_char_, fence_length_)
                                : classify(line_, complete);
        if (d.kind == Kind::more) {
            if (line_.size() <= kHoldLimit) {
                return false;
            }
            d = LineStart{in_fence_ ? Kind::code : Kind::paragraph};
        }
        if (d.kind != Kind::table_row) {
            end_table(sink);
        }
        const std::string_view line = line_;
        switch (d.kind) {
            case Kind::more:
            case Kind::paragraph:
                start_paragraph(std::exchange(line_, std::string()), 0, sink);
                return false;
            case Kind::heading:
                start_paragraph(std::string(line.substr(d.content)), kBold, sink);
                return false;
            case Kind::bullet:
            case Kind::numbered: {
                std::string marker = "  ";
                marker.append(line.substr(0, d.indent));
                if (d.kind == Kind::bullet) {
                    marker.append("•");
                } else {
                    marker.append(line.substr(d.indent, d.marker_end - d.indent));
                }
                marker.push_back(' ');
                sink.put(0, marker);
                start_paragraph(std::string(line.substr(std::min(d.content, line.size()))), 0,
                                sink);
                return false;
            }
            case Kind::quote:
                sink.put(kDim, "│ ");
                line_.erase(0, std::min(d.content, line_.size()));
                if (line_.empty() && !complete) {
                    return false;
                }
                continue;  // what follows the bar starts the line anew
            case Kind::rule:
                sink.put(kDim, repeated("─", kRuleWidth));
                line_.clear();
                mode_ = Mode::text;
                inline_ = markdown::InlineText();
                return false;
            case Kind::fence:
                in_fence_ = true;
                fence_char_ = line[d.indent];
                fence_length_ = d.content - d.indent;
                line_.erase(0, d.content);
                mode_ = Mode::fence_info;
                info_shown_ = false;
                show_info(std::exchange(line_, std::string()), sink);
                return false;
            case Kind::fence_close:
                in_fence_ = false;
                line_.clear();
                return true;
            case Kind::code:
                sink.put(kCode, line_);
                line_.clear();
                mode_ = Mode::code_line;
                return false;
            case Kind::table_row:
                mode_ = Mode::table_row;
                return false;
        }
    }
}

// Blanks before a fence's language are dropped; without a language the
// fence line leaves nothing at all.
void MarkdownStream::show_info(std::string_view part, Sink& sink) {
    const std::string_view info =
        info_shown_ ? part : part.substr(std::min(skip_blanks(part, 0), part.size()));
    sink.put(kDim, info);
    info_shown_ = info_shown_ || !info.empty();
}

void MarkdownStream::line_end(Sink& sink) {
    switch (mode_) {
        case Mode::text:
            inline_.end(sink);
            sink.newline();
            break;
        case Mode::fence_info:
            if (info_shown_) {
                sink.newline();
            }
            info_shown_ = false;
            break;
        case Mode::table_row:
            push_row(std::exchange(line_, std::string()), true, sink);
            break;
        case Mode::line_start:
        case Mode::code_line:
            sink.newline();
            break;
    }
    mode_ = Mode::line_start;
}

void MarkdownStream::start_paragraph(const std::string& text, Style base, Sink& sink) {
    line_.clear();
    mode_ = Mode::text;
    inline_ = markdown::InlineText(base);
    inline_.feed(text, sink);
}

void MarkdownStream::push_row(std::string row, bool terminated, Sink& sink) {
    if (!widths_.empty()) {
        if (worth_aligning(1, row.size())) {
            show_row(row, false, sink);
        } else {
            markdown::InlineText text;
            text.feed(row, sink);
            text.end(sink);
        }
        if (terminated) {
            sink.newline();
        }
        return;
    }
    row_bytes_ += row.size();
    rows_.push_back({std::move(row), terminated});
    // A second row that is no delimiter row: the first was no table's header.
    if (rows_.size() == 2 && !is_delimiter_row(rows_[1].text, split_cells(rows_[0].text).size())) {
        show_rows_plain(1, sink);
    }
    if (rows_.size() >= kTableRowLimit || row_bytes_ >= kTableByteLimit) {
        if (rows_.size() >= 2) {
            show_table(sink);
        } else {
            show_rows_plain(rows_.size(), sink);
        }
    }
}

void MarkdownStream::end_table(Sink& sink) {
    if (rows_.size() >= 2) {
        show_table(sink);
    } else {
        show_rows_plain(rows_.size(), sink);
    }
    widths_.clear();
    aligns_.clear();
}

void MarkdownStream::show_rows_plain(std::size_t count, Sink& sink) {
    for (std::size_t k = 0; k < count; ++k) {
        markdown::InlineText text;
        text.feed(rows_[k].text, sink);
        text.end(sink);
        if (rows_[k].terminated) {
            sink.newline();
        }
        row_bytes_ -= rows_[k].text.size();
    }
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(count));
}

void MarkdownStream::show_table(Sink& sink) {
    const auto header = split_cells(rows_[0].text);
    const auto delimiter = split_cells(rows_[1].text);
    aligns_.clear();
    for (const std::string_view cell : delimiter) {
        const bool left = cell.front() == ':';
        const bool right = cell.back() == ':';
        aligns_.push_back(left && right ? 'c' : right ? 'r' : 'l');
    }
    widths_.assign(header.size(), 1);
    // Each cell is rendered once: measured here, shown below.
    std::vector<std::vector<markdown::Cell>> cells(rows_.size());
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (r == 1) {
            continue;
        }
        cells[r] = render_row(rows_[r].text, r == 0 ? kBold : 0, widths_.size());
        for (std::size_t c = 0; c < cells[r].size(); ++c) {
            widths_[c] = std::max(widths_[c], cells[r][c].width);
        }
    }
    if (!worth_aligning(rows_.size(), row_bytes_)) {
        widths_.clear();
        show_rows_plain(rows_.size(), sink);
        return;
    }
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (r == 1) {
            for (std::size_t c = 0; c < widths_.size(); ++c) {
                sink.put(kDim, (c == 0 ? "" : "─┼─") + repeated("─", widths_[c]));
            }
        } else {
            show_cells(cells[r], sink);
        }
        if (rows_[r].terminated) {
            sink.newline();
        }
    }
    rows_.clear();
    row_bytes_ = 0;
}

// Padding grows with the widest cell and the number of columns, not with
// the row: a wide header over many rows of "|" would otherwise turn a few
// bytes into screens of blanks. Such a table is shown as written.
bool MarkdownStream::worth_aligning(std::size_t rows, std::size_t bytes) const {
    constexpr std::size_t kCellCost = 40;  // a separator and its style changes, at most
    constexpr std::size_t kGrowth = 16;
    std::size_t per_row = 0;
    for (const std::size_t width : widths_) {
        per_row += width + kCellCost;
    }
    return rows * per_row <= kGrowth * (bytes + rows);
}

void MarkdownStream::show_row(const std::string& row, bool header, Sink& sink) {
    show_cells(render_row(row, header ? kBold : 0, widths_.size()), sink);
}

void MarkdownStream::show_cells(const std::vector<markdown::Cell>& cells, Sink& sink) {
    const markdown::Cell none;
    for (std::size_t c = 0; c < widths_.size(); ++c) {
        if (c > 0) {
            sink.put(kDim, " │ ");
        }
        const markdown::Cell& cell = c < cells.size() ? cells[c] : none;
        const std::size_t pad = widths_[c] > cell.width ? widths_[c] - cell.width : 0;
        const std::size_t before = aligns_[c] == 'r' ? pad : aligns_[c] == 'c' ? pad / 2 : 0;
        // No blanks trail the last cell of a row.
        const std::size_t after = c + 1 == widths_.size() && aligns_[c] == 'l' ? 0 : pad - before;
        sink.put(0, std::string(before, ' '));
        for (const Run& run : cell.runs) {
            sink.put(run.style, run.text);
        }
        sink.put(0, std::string(after, ' '));
    }
}

}  // namespace nolu::terminal
