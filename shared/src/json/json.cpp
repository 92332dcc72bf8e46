#include "json/json.hpp"

#include "text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brivol {

void throw_exception_from_error(const Error& error, const boost::source_location&) {
    throw std::runtime_error(error.message);
}

}  // namespace brivol

namespace brivol::json {

namespace {

char* put_utf8(char* w, std::uint32_t cp) {
    if (cp < 0x80) {
        *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *w++ = static_cast<char>(0xC0 | (cp >> 6));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (cp >> 12));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (cp >> 18));
        *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
}

std::uint32_t hex4(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 4) | static_cast<std::uint32_t>(hex_digit_value(p[i]));
    return v;
}

// Writes the string body [p, end), already checked, with its escapes resolved; gives the end
// of what was written, never more than end - p bytes.
char* decode_escaped(const char* p, const char* end, char* w) {
    for (;;) {
        const char* b =
            static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
        const char* run_end = b ? b : end;
        std::memcpy(w, p, static_cast<std::size_t>(run_end - p));
        w += run_end - p;
        if (!b)
            return w;
        char e = b[1];
        p = b + 2;
        switch (e) {
            case 'b':
                *w++ = '\b';
                break;
            case 'f':
                *w++ = '\f';
                break;
            case 'n':
                *w++ = '\n';
                break;
            case 'r':
                *w++ = '\r';
                break;
            case 't':
                *w++ = '\t';
                break;
            case 'u': {
                std::uint32_t cp = hex4(p);
                p += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(p + 2) - 0xDC00);
                    p += 6;
                }
                w = put_utf8(w, cp);
                break;
            }
            default:  // the quote, the backslash and the slash stand for themselves
                *w++ = e;
        }
    }
}

// Length of the valid UTF-8 sequence starting at p (a byte >= 0x80), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
    unsigned char c = p[0];
    std::size_t n;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

}  // namespace

// ---------------------------------------------------------------- descriptions

std::size_t format_float(double f, char* out) {
    if (std::isnan(f)) {
        std::memcpy(out, "NaN", 3);
        return 3;
    }
    char* p = out;
    if (std::signbit(f)) {
        *p++ = '-';
        f = -f;
    }
    if (std::isinf(f)) {
        std::memcpy(p, "inf", 3);
        return static_cast<std::size_t>(p + 3 - out);
    }
    if (f == 0) {
        std::memcpy(p, "0.0", 3);
        return static_cast<std::size_t>(p + 3 - out);
    }
    // The shortest digits come as d.ddde[+-]XX; they are laid out again from there.
    char sci[32];
    char* sci_end = std::to_chars(sci, sci + sizeof sci, f, std::chars_format::scientific).ptr;
    char digits[20];
    std::size_t n = 0;
    const char* q = sci;
    for (; *q != 'e'; ++q)
        if (*q != '.')
            digits[n++] = *q;
    int exponent = 0;
    std::from_chars(q[1] == '+' ? q + 2 : q + 1, sci_end, exponent);
    if (exponent < -5 || exponent >= 16) {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, n - 1);
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        p = std::to_chars(p, p + 4, exponent < 0 ? -exponent : exponent).ptr;
    } else if (exponent < 0) {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', static_cast<std::size_t>(-exponent - 1));
        p += -exponent - 1;
        std::memcpy(p, digits, n);
        p += n;
    } else {
        std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        if (n <= whole) {
            std::memcpy(p, digits, n);
            std::memset(p + n, '0', whole - n);
            p += whole;
            std::memcpy(p, ".0", 2);
            p += 2;
        } else {
            std::memcpy(p, digits, whole);
            p += whole;
            *p++ = '.';
            std::memcpy(p, digits + whole, n - whole);
            p += n - whole;
        }
    }
    return static_cast<std::size_t>(p - out);
}

std::string format_float(double f) {
    char buf[max_float_text];
    return std::string(buf, format_float(f, buf));
}

std::string describe(const Number& n) {
    switch (n.kind) {
        case Kind::Unsigned:
            return "integer `" + std::to_string(n.u) + "`";
        case Kind::Signed:
            return "integer `" + std::to_string(n.i) + "`";
        default:
            return "floating point `" + format_float(n.f) + "`";
    }
}

namespace {
void append_escaped(std::string& out, std::string_view s, bool quotes) {
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += quotes ? "\\\"" : "\"";
                break;
            case '\\':
                out += quotes ? "\\\\" : "\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
}
}  // namespace

std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    append_escaped(out, s, true);
    out.push_back('"');
    return out;
}

std::string escape_controls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    append_escaped(out, s, false);
    return out;
}

std::string describe(const BufferedValue& v) {
    switch (v.kind()) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned:
        case Kind::Signed:
        case Kind::Float:
            return describe(v.as_number());
        case Kind::String:
            return describe_string(v.as_string());
        case Kind::Array:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    return "null";
}

std::string Failure::text() const {
    if (!positioned)
        return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// ---------------------------------------------------------------- BufferedValue

BufferedValue BufferedValue::from_number(const Number& n) {
    BufferedValue v;
    switch (n.kind) {
        case Kind::Unsigned:
            v.data_ = n.u;
            break;
        case Kind::Signed:
            v.data_ = n.i;
            break;
        default:
            v.data_ = n.f;
    }
    return v;
}

Number BufferedValue::as_number() const {
    Number n;
    n.kind = kind();
    if (n.kind == Kind::Unsigned)
        n.u = as_u64();
    else if (n.kind == Kind::Signed)
        n.i = as_i64();
    else
        n.f = as_f64();
    return n;
}

const BufferedValue* BufferedValue::find(std::string_view key) const {
    if (kind() != Kind::Object)
        return nullptr;
    for (const auto& [k, v] : as_object())
        if (k == key)
            return &v;
    return nullptr;
}

// ---------------------------------------------------------------- Reader

bool Reader::fail_at(std::string message, const char* consumed_end) {
    std::uint32_t line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q < consumed_end; ++q) {
        if (*q == '\n') {
            ++line;
            line_start = q + 1;
        }
    }
    failure_.message = std::move(message);
    failure_.positioned = true;
    failure_.line = line;
    failure_.column = static_cast<std::uint32_t>(consumed_end - line_start);
    return false;
}

bool Reader::adopt(Failure failure) {
    if (failure.positioned) {
        failure_ = std::move(failure);
        return false;
    }
    return fail(std::move(failure.message));
}

bool Reader::expected_value_error() {
    if (p_ == end_)
        return fail_peek("EOF while parsing a value");
    return fail_peek("expected value");
}

bool Reader::read_literal(std::string_view word) {
    // The words are "null", "true" and "false": four bytes, and one more for "false".
    if (static_cast<std::size_t>(end_ - p_) >= word.size()) {
        std::uint32_t have, want;
        std::memcpy(&have, p_, 4);
        std::memcpy(&want, word.data(), 4);
        if (have == want && (word.size() == 4 || p_[4] == word[4])) {
            p_ += word.size();
            return true;
        }
    }
    ++p_;  // the first letter was peeked
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (p_ == end_)
            return fail("EOF while parsing a value");
        if (*p_++ != word[i])
            return fail("expected ident");
    }
    return true;
}

bool Reader::read_number_rest(Number& out) {
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
        negative = true;
        ++p_;
        if (p_ == end_)
            return fail("EOF while parsing a value");
    }
    std::uint64_t value = 0;
    bool overflow = false;
    char c = *p_;
    if (c == '0') {
        ++p_;
        if (p_ != end_ && *p_ >= '0' && *p_ <= '9')
            return fail_peek("invalid number");
    } else if (c >= '1' && c <= '9') {
        // Nineteen digits always fit; only a twentieth needs the overflow check.
        const char* limit = end_ - p_ > 19 ? p_ + 19 : end_;
        while (p_ != limit && static_cast<unsigned>(*p_ - '0') < 10)
            value = value * 10 + static_cast<unsigned>(*p_++ - '0');
        while (p_ != end_ && static_cast<unsigned>(*p_ - '0') < 10) {
            unsigned d = static_cast<unsigned>(*p_ - '0');
            if (overflow || value > (UINT64_MAX - d) / 10)
                overflow = true;
            else
                value = value * 10 + d;
            ++p_;
        }
    } else {
        ++p_;
        return fail("invalid number");
    }
    bool is_float = overflow;
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_)
            return fail("EOF while parsing a value");
        if (*p_ < '0' || *p_ > '9')
            return fail_peek("invalid number");
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        is_float = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
            ++p_;
        if (p_ == end_)
            return fail("EOF while parsing a value");
        if (*p_ < '0' || *p_ > '9')
            return fail_peek("invalid number");
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        is_float = true;
    }
    if (!is_float) {
        if (!negative) {
            out.kind = Kind::Unsigned;
            out.u = value;
            return true;
        }
        if (value != 0 && value <= (std::uint64_t{1} << 63)) {
            out.kind = Kind::Signed;
            out.i = static_cast<std::int64_t>(0 - value);
            return true;
        }
        // -0 and negatives beyond 64 bits read as floats.
    }
    return read_float(start, out);
}

namespace {

// Whether a well-formed number that does not fit a double is below the smallest one (rather
// than above the largest): all its digits are zero, or the decimal exponent of its first
// significant digit is negative.
bool underflows(const char* p, const char* end) {
    if (*p == '-')
        ++p;
    long long lead = 0;  // that digit's exponent before the written exponent
    bool found = false;
    const char* q = p;
    for (; q != end && *q >= '0' && *q <= '9'; ++q) {
        if (found)
            ++lead;
        else if (*q != '0')
            found = true;
    }
    if (q != end && *q == '.') {
        for (++q; q != end && *q >= '0' && *q <= '9'; ++q) {
            if (found)
                continue;
            --lead;
            if (*q != '0')
                found = true;
        }
    }
    long long exponent = 0;
    if (q != end && (*q == 'e' || *q == 'E')) {
        ++q;
        bool negative = *q == '-';
        if (*q == '+' || *q == '-')
            ++q;
        // Saturates: far beyond any double either way, and the text length bounds `lead`.
        for (; q != end && *q >= '0' && *q <= '9'; ++q)
            if (exponent < 1'000'000'000'000LL)
                exponent = exponent * 10 + (*q - '0');
        if (negative)
            exponent = -exponent;
    }
    return !found || lead + exponent < 0;
}

}  // namespace

bool Reader::read_float(const char* start, Number& out) {
    double f = 0;
    auto res = std::from_chars(start, p_, f);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is refused.
        if (!underflows(start, p_))
            return fail("number out of range");
        f = *start == '-' ? -0.0 : 0.0;
    } else if (res.ec != std::errc() || res.ptr != p_) {
        return fail("invalid number");
    }
    out.kind = Kind::Float;
    out.f = f;
    return true;
}

// Past the fast path: p_ stands on a byte that is not the closing quote.
bool Reader::scan_string_rest(const char* start, std::string_view* view, std::string* owned) {
    for (;;) {
        p_ = detail::find_string_stop(p_, end_);
        if (p_ == end_)
            return fail("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            if (view)
                *view = std::string_view(start, static_cast<std::size_t>(p_ - start));
            else if (owned)
                owned->assign(start, p_);
            ++p_;
            return true;
        }
        if (c == '\\')
            return scan_string_slow(start, view, owned);
        if (c < 0x20) {
            ++p_;
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                      reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) {
            ++p_;
            return fail("invalid unicode code point");
        }
        p_ += n;
    }
}

// Escapes present: the text is rebuilt in the owned text, or in the scratch buffer for a view.
// Escapes present: the rest is checked up to the closing quote, then the whole body decoded at
// once into the owned text, or the scratch buffer for a view.
bool Reader::scan_string_slow(const char* start, std::string_view* view, std::string* owned) {
    auto read_hex4 = [this](std::uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ == end_)
                return fail("EOF while parsing a string");
            int h = hex_digit_value(*p_++);
            if (h < 0)
                return fail("invalid escape");
            v = (v << 4) | static_cast<std::uint32_t>(h);
        }
        return true;
    };
    for (;;) {
        p_ = detail::find_string_stop(p_, end_);
        if (p_ == end_)
            return fail("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"')
            break;
        if (c < 0x20) {
            ++p_;
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c >= 0x80) {
            std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                          reinterpret_cast<const unsigned char*>(end_));
            if (n == 0) {
                ++p_;
                return fail("invalid unicode code point");
            }
            p_ += n;
            continue;
        }
        // A backslash.
        ++p_;
        if (p_ == end_)
            return fail("EOF while parsing a string");
        switch (*p_++) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u': {
                std::uint32_t cp;
                if (!read_hex4(cp))
                    return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return fail("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (p_ == end_ || *p_ != '\\') {
                        if (p_ == end_)
                            return fail("EOF while parsing a string");
                        return fail_peek("unexpected end of hex escape");
                    }
                    ++p_;
                    if (p_ == end_)
                        return fail("EOF while parsing a string");
                    if (*p_++ != 'u')
                        return fail("unexpected end of hex escape");
                    std::uint32_t low;
                    if (!read_hex4(low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail("lone leading surrogate in hex escape");
                }
                break;
            }
            default:
                return fail("invalid escape");
        }
    }
    const char* end = p_++;  // the closing quote
    if (std::string* out = owned ? owned : view ? &scratch_ : nullptr) {
        out->resize(static_cast<std::size_t>(end - start));
        out->resize(
            static_cast<std::size_t>(decode_escaped(start, end, out->data()) - out->data()));
        if (view)
            *view = scratch_;
    }
    return true;
}

bool Reader::begin_object() {
    if (depth_ + 1 >= nesting_budget)
        return fail_peek("recursion limit exceeded");
    ++depth_;
    ++p_;
    return true;
}

int Reader::next_key_slow(bool& first, std::string_view& key) {
    int c = peek();
    if (c == '}') {
        ++p_;
        --depth_;
        return 0;
    }
    if (!first) {
        if (c == ',') {
            ++p_;
            c = peek();
        } else if (c < 0) {
            fail_peek("EOF while parsing an object");
            return -1;
        } else {
            fail_peek("expected `,` or `}`");
            return -1;
        }
    } else if (c < 0) {
        fail_peek("EOF while parsing an object");
        return -1;
    }
    if (c != '"') {
        if (c == '}')
            fail_peek("trailing comma");
        else if (c < 0)
            fail_peek("EOF while parsing a value");
        else
            fail_peek("key must be a string");
        return -1;
    }
    first = false;
    if (!scan_string(&key, nullptr))
        return -1;
    key_end_ = p_;
    c = peek();
    if (c != ':') {
        fail_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
        return -1;
    }
    ++p_;
    return 1;
}

bool Reader::begin_array() {
    if (depth_ + 1 >= nesting_budget)
        return fail_peek("recursion limit exceeded");
    ++depth_;
    ++p_;
    return true;
}

int Reader::next_element(bool& first) {
    int c = peek();
    if (c < 0) {
        fail_peek("EOF while parsing a list");
        return -1;
    }
    if (c == ']') {
        ++p_;
        --depth_;
        return 0;
    }
    if (first) {
        first = false;
        return 1;
    }
    if (c != ',') {
        fail_peek("expected `,` or `]`");
        return -1;
    }
    ++p_;
    c = peek();
    if (c == ']') {
        fail_peek("trailing comma");
        return -1;
    }
    if (c < 0) {
        fail_peek("EOF while parsing a value");
        return -1;
    }
    return 1;
}

bool Reader::end_array_exact() {
    int c = peek();
    if (c == ']') {
        ++p_;
        --depth_;
        return true;
    }
    if (c == ',') {
        ++p_;
        return fail_peek(peek() == ']' ? "trailing comma" : "trailing characters");
    }
    if (c < 0)
        return fail_peek("EOF while parsing a list");
    return fail_peek("trailing characters");
}

bool Reader::object_colon() {
    int c = peek();
    if (c != ':')
        return fail_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
    ++p_;
    return true;
}

bool Reader::close_single_entry_object() {
    int c = peek();
    if (c == '}') {
        ++p_;
        --depth_;
        return true;
    }
    return fail(c < 0 ? "EOF while parsing an object" : "expected value");
}

bool Reader::finish() {
    if (peek() >= 0)
        return fail_peek("trailing characters");
    return true;
}

bool Reader::skip_value(bool counted) {
    // Open containers as bits (1: object); the first 256 levels need no allocation.
    std::uint64_t inline_bits[4] = {};
    std::vector<std::uint64_t> more;
    std::size_t depth = 0;
    auto push = [&](bool object) {
        std::uint64_t* word;
        std::size_t i = depth / 64;
        if (i < 4) {
            word = &inline_bits[i];
        } else {
            if (more.size() <= i - 4)
                more.resize(i - 3);
            word = &more[i - 4];
        }
        std::uint64_t bit = std::uint64_t{1} << (depth % 64);
        *word = object ? (*word | bit) : (*word & ~bit);
        ++depth;
    };
    auto top_is_object = [&] {
        std::size_t d = depth - 1, i = d / 64;
        std::uint64_t word = i < 4 ? inline_bits[i] : more[i - 4];
        return ((word >> (d % 64)) & 1) != 0;
    };

    for (;;) {
        // A value starts here.
        int c = peek();
        if (counted && (c == '{' || c == '[') &&
            depth_ + static_cast<int>(depth) + 1 >= nesting_budget)
            return fail_peek("recursion limit exceeded");
        switch (c) {
            case '{': {
                ++p_;
                int k = peek();
                if (k == '}') {
                    ++p_;
                    break;
                }
                if (k != '"')
                    return k < 0 ? fail_peek("EOF while parsing an object")
                                 : fail_peek("key must be a string");
                if (!skip_string())
                    return false;
                k = peek();
                if (k != ':')
                    return fail_peek(k < 0 ? "EOF while parsing an object" : "expected `:`");
                ++p_;
                push(true);
                continue;
            }
            case '[': {
                ++p_;
                int k = peek();
                if (k == ']') {
                    ++p_;
                    break;
                }
                if (k < 0)
                    return fail_peek("EOF while parsing a list");
                push(false);
                continue;
            }
            case '"':
                if (!skip_string())
                    return false;
                break;
            case 't':
                if (!read_literal("true"))
                    return false;
                break;
            case 'f':
                if (!read_literal("false"))
                    return false;
                break;
            case 'n':
                if (!read_literal("null"))
                    return false;
                break;
            default: {
                if (c == '-' || (c >= '0' && c <= '9')) {
                    Number n;
                    if (!read_number(n))
                        return false;
                    break;
                }
                return expected_value_error();
            }
        }
        // A value ended: close what ends here, or move to the next member.
        for (;;) {
            if (depth == 0)
                return true;
            int k = peek();
            if (top_is_object()) {
                if (k == '}') {
                    ++p_;
                    --depth;
                    continue;
                }
                if (k != ',')
                    return fail_peek(k < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
                ++p_;
                k = peek();
                if (k != '"') {
                    if (k == '}')
                        return fail_peek("trailing comma");
                    return fail_peek(k < 0 ? "EOF while parsing a value" : "key must be a string");
                }
                if (!skip_string())
                    return false;
                k = peek();
                if (k != ':')
                    return fail_peek(k < 0 ? "EOF while parsing an object" : "expected `:`");
                ++p_;
                break;
            }
            if (k == ']') {
                ++p_;
                --depth;
                continue;
            }
            if (k != ',')
                return fail_peek(k < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
            ++p_;
            k = peek();
            if (k == ']')
                return fail_peek("trailing comma");
            if (k < 0)
                return fail_peek("EOF while parsing a value");
            break;
        }
    }
}

bool Reader::read_buffered(BufferedValue& out) {
    int c = peek();
    switch (c) {
        case '{': {
            if (!begin_object())
                return false;
            Object entries;
            entries.reserve(4);
            bool first = true;
            std::string_view key;
            for (;;) {
                int r = next_key(first, key);
                if (r < 0)
                    return false;
                if (r == 0)
                    break;
                entries.emplace_back(std::string(key), BufferedValue());
                if (!read_buffered(entries.back().second))
                    return false;
            }
            out = BufferedValue(std::move(entries));
            return true;
        }
        case '[': {
            if (!begin_array())
                return false;
            Array items;
            bool first = true;
            for (;;) {
                int r = next_element(first);
                if (r < 0)
                    return false;
                if (r == 0)
                    break;
                items.emplace_back();
                if (!read_buffered(items.back()))
                    return false;
            }
            out = BufferedValue(std::move(items));
            return true;
        }
        case '"': {
            std::string s;
            if (!read_string(s))
                return false;
            out = BufferedValue(std::move(s));
            return true;
        }
        case 't':
            if (!read_literal("true"))
                return false;
            out = BufferedValue(true);
            return true;
        case 'f':
            if (!read_literal("false"))
                return false;
            out = BufferedValue(false);
            return true;
        case 'n':
            if (!read_literal("null"))
                return false;
            out = BufferedValue();
            return true;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                Number n;
                if (!read_number(n))
                    return false;
                out = BufferedValue::from_number(n);
                return true;
            }
            return expected_value_error();
    }
}

bool Reader::invalid_type(std::string_view expected) {
    int c = peek();
    std::string found;
    switch (c) {
        case '{':
            found = "map";
            break;
        case '[':
            found = "sequence";
            break;
        case '"': {
            std::string_view s;
            if (!read_string(s))
                return false;
            found = describe_string(s);
            break;
        }
        case 't':
            if (!read_literal("true"))
                return false;
            found = "boolean `true`";
            break;
        case 'f':
            if (!read_literal("false"))
                return false;
            found = "boolean `false`";
            break;
        case 'n':
            if (!read_literal("null"))
                return false;
            found = "null";
            break;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                Number n;
                if (!read_number(n))
                    return false;
                found = describe(n);
                break;
            }
            return expected_value_error();
    }
    return fail("invalid type: " + found + ", expected " + std::string(expected));
}

// ---------------------------------------------------------------- Writer

void Writer::grow(std::size_t n) {
    // Room already reserved is used whole before the text is moved to a larger block.
    std::size_t want = std::max({out_.capacity(), out_.size() * 2, len_ + n, std::size_t{256}});
    out_.resize(want);
}

void Writer::u64(std::uint64_t v) {
    char* p = room(24);
    len_ += static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p);
}

void Writer::i64(std::int64_t v) {
    char* p = room(24);
    len_ += static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p);
}

void Writer::f64(double v) {
    if (!std::isfinite(v)) {
        null();
        return;
    }
    char* p = room(max_float_text);
    len_ += format_float(v, p);
}

void Writer::string(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    put('"');
    const char* p = s.data();
    const char* end = p + s.size();
    const char* run = p;
    for (;;) {
        // Eight bytes at a time while none needs escaping.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
            std::uint64_t care = has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) |
                                 ((w - ones * 0x20) & ~w & highs);
            if (care) {
                p += __builtin_ctzll(care) >> 3;
                break;
            }
            p += 8;
        }
        while (p != end) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == '"' || c == '\\')
                break;
            ++p;
        }
        if (p == end)
            break;
        unsigned char c = static_cast<unsigned char>(*p);
        put(run, static_cast<std::size_t>(p - run));
        switch (c) {
            case '"':
                put("\\\"", 2);
                break;
            case '\\':
                put("\\\\", 2);
                break;
            case '\n':
                put("\\n", 2);
                break;
            case '\r':
                put("\\r", 2);
                break;
            case '\t':
                put("\\t", 2);
                break;
            case '\b':
                put("\\b", 2);
                break;
            case '\f':
                put("\\f", 2);
                break;
            default: {
                char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                put(esc, 6);
            }
        }
        run = ++p;
    }
    put(run, static_cast<std::size_t>(p - run));
    put('"');
}

void Writer::key(std::string_view k) {
    separator();
    string(k);
    if (pretty_)
        put(": ", 2);
    else
        put(':');
}

void Writer::close(char c) {
    --depth_;
    if (pretty_ && !first_)
        newline();
    put(c);
    first_ = false;
}

void Writer::newline() {
    std::size_t n = static_cast<std::size_t>(depth_) * 2 + 1;
    char* p = room(n);
    p[0] = '\n';
    std::memset(p + 1, ' ', n - 1);
    len_ += n;
}

void Writer::value(const BufferedValue& v) {
    switch (v.kind()) {
        case Kind::Null:
            null();
            break;
        case Kind::Bool:
            boolean(v.as_bool());
            break;
        case Kind::Unsigned:
            u64(v.as_u64());
            break;
        case Kind::Signed:
            i64(v.as_i64());
            break;
        case Kind::Float:
            f64(v.as_f64());
            break;
        case Kind::String:
            string(v.as_string());
            break;
        case Kind::Array:
            begin_array();
            for (const auto& item : v.as_array()) {
                element();
                value(item);
            }
            end_array();
            break;
        case Kind::Object:
            begin_object();
            for (const auto& [k, item] : v.as_object()) {
                key(k);
                value(item);
            }
            end_object();
            break;
    }
}

// ---------------------------------------------------------------- whole texts

Result<BufferedValue> parse(std::string_view text) {
    Reader reader(text);
    BufferedValue value;
    if (!reader.read_buffered(value) || !reader.finish())
        return Error{reader.failure().text()};
    return value;
}

std::string to_text(const BufferedValue& v) {
    std::string out;
    {
        Writer writer(out);
        writer.value(v);
    }
    return out;
}

}  // namespace brivol::json
