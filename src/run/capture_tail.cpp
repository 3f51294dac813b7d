#include "run/capture_tail.hpp"

#include "base/utf8.hpp"

namespace nolu::run {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

bool is_continuation(unsigned char b) { return (b & 0xC0U) == 0x80U; }

// One pass over the tail. Escape sequences are recognised after ECMA-48:
// CSI is ESC [ parameters, intermediates and a final byte; OSC, DCS, SOS, PM
// and APC are strings ended by BEL or ST (ESC \); CAN and SUB abort any
// sequence. A byte that cannot continue a sequence ends it and is read again
// as text, so a stray ESC never swallows the lines after it.
class Cleaner {
  public:
    explicit Cleaner(std::string& out) : out_(out), line_start_(out.size()) {}

    void run(std::string_view in) {
        std::size_t i = 0;
        while (i < in.size()) {
            const auto b = static_cast<unsigned char>(in[i]);
            switch (state_) {
                case State::kText:
                    i += text(in.substr(i));
                    continue;
                case State::kEsc:
                    if (b == '[') {
                        state_ = State::kCsi;
                    } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
                        state_ = State::kString;
                    } else if (b >= 0x20 && b <= 0x2F) {
                        state_ = State::kEscIntermediate;
                    } else if (b >= 0x30 && b <= 0x7E) {
                        state_ = State::kText;
                    } else if (b != kEsc) {
                        state_ = State::kText;
                        continue;  // read it again as text
                    }
                    break;
                case State::kEscIntermediate:
                    if (b >= 0x30 && b <= 0x7E) {
                        state_ = State::kText;
                    } else if (b == kEsc) {
                        state_ = State::kEsc;
                    } else if (b < 0x20 || b > 0x2F) {
                        state_ = State::kText;
                        continue;
                    }
                    break;
                case State::kCsi:
                    if (b >= 0x40 && b <= 0x7E) {
                        state_ = State::kText;
                    } else if (b == kEsc) {
                        state_ = State::kEsc;
                    } else if (b < 0x20 || b > 0x3F) {
                        state_ = State::kText;
                        if (b != 0x18 && b != 0x1A) {
                            continue;
                        }
                    }
                    break;
                case State::kString:
                    if (b == 0x07 || b == 0x18 || b == 0x1A) {
                        state_ = State::kText;
                    } else if (b == kEsc) {
                        state_ = State::kStringEsc;
                    }
                    break;
                case State::kStringEsc:
                    if (b == '\\') {
                        state_ = State::kText;
                        break;
                    }
                    // ESC ends the string and starts a sequence of its own.
                    state_ = State::kEsc;
                    continue;
            }
            ++i;
        }
    }

  private:
    enum class State : std::uint8_t { kText, kEsc, kEscIntermediate, kCsi, kString, kStringEsc };

    // Handles what starts `in` in the text state; returns the bytes used.
    std::size_t text(std::string_view in) {
        const auto b = static_cast<unsigned char>(in[0]);
        if (b == kEsc) {
            state_ = State::kEsc;
        } else if (b == '\n') {
            pending_cr_ = false;
            out_ += '\n';
            line_start_ = out_.size();
        } else if (b == '\r') {
            // Whether this ends the line (CR LF) or starts it over (a
            // redraw) shows only at the next character.
            pending_cr_ = true;
        } else if (b == '\t' || (b >= 0x20 && b < 0x7F)) {
            // Copy the run of plain characters in one go.
            std::size_t n = 1;
            while (n < in.size()) {
                const auto c = static_cast<unsigned char>(in[n]);
                if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) {
                    break;
                }
                ++n;
            }
            emit(in.substr(0, n));
            return n;
        } else if (b >= 0x80) {
            const base::Utf8Character c = base::front_character(in);
            if (!c.valid) {
                emit(kReplacement);
            } else if (c.code_point >= 0xA0) {  // C1 controls (U+0080..U+009F) are dropped
                emit(in.substr(0, c.length));
            }
            return c.length;
        }
        return 1;  // other control characters are dropped
    }

    void emit(std::string_view s) {
        if (pending_cr_) {
            out_.resize(line_start_);
            pending_cr_ = false;
        }
        out_ += s;
    }

    std::string& out_;
    std::size_t line_start_;
    State state_ = State::kText;
    bool pending_cr_ = false;
};

}  // namespace

CaptureTail::CaptureTail() { held_.reserve(kTailHoldMax); }

void CaptureTail::append(std::string_view chunk) {
    written_ += chunk.size();
    if (chunk.size() >= kTailKeep) {
        held_.assign(chunk.substr(chunk.size() - kTailKeep));
        return;
    }
    if (held_.size() + chunk.size() > kTailHoldMax) {
        // Trim back to kTailKeep after this append: with the slack, this
        // happens at most once per kTailHoldMax - kTailKeep bytes appended.
        held_.erase(0, held_.size() + chunk.size() - kTailKeep);
    }
    held_.append(chunk);
}

std::string_view CaptureTail::bytes() const {
    const std::string_view all = held_;
    return all.size() > kTailKeep ? all.substr(all.size() - kTailKeep) : all;
}

std::string clean_for_chat(std::string_view tail, bool cut_at_front) {
    std::string out;
    out.reserve(tail.size() + kCutMarker.size() + 1);
    if (cut_at_front) {
        out += kCutMarker;
        const std::size_t line_end = tail.find('\n');
        if (line_end != std::string_view::npos && line_end < tail.size() / 2) {
            // Whatever the cut left of the first line (half a character, the
            // rest of an escape sequence) goes with it.
            tail.remove_prefix(line_end + 1);
            out += '\n';
        } else {
            std::size_t skip = 0;
            while (skip < 3 && skip < tail.size() &&
                   is_continuation(static_cast<unsigned char>(tail[skip]))) {
                ++skip;
            }
            tail.remove_prefix(skip);
        }
    }
    Cleaner(out).run(tail);
    return out;
}

std::string clean_for_chat(const CaptureTail& tail) {
    return clean_for_chat(tail.bytes(), tail.cut());
}

}  // namespace nolu::run
