#pragma once

#include "result.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brivol::json {

// The JSON kinds a value can have, numbers split as the reader classifies them.
enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

// One JSON number: a non-negative integer, a negative integer, or anything else as a float.
struct Number {
    Kind kind = Kind::Unsigned;
    union {
        std::uint64_t u = 0;
        std::int64_t i;
        double f;
    };
};

class BufferedValue;
using Array = std::vector<BufferedValue>;
using Entry = std::pair<std::string, BufferedValue>;
using Object = std::vector<Entry>;

// A parsed value that keeps object entries in document order, repeated keys included.
class BufferedValue {
public:
    BufferedValue() = default;
    BufferedValue(std::nullptr_t) {}
    BufferedValue(bool b) : data_(b) {}
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
        BufferedValue(I v) {
        if constexpr (std::is_signed_v<I>) {
            if (v < 0) {
                data_ = static_cast<std::int64_t>(v);
                return;
            }
        }
        data_ = static_cast<std::uint64_t>(v);
    }
    BufferedValue(double f) : data_(f) {}
    BufferedValue(std::string s) : data_(std::move(s)) {}
    BufferedValue(std::string_view s) : data_(std::string(s)) {}
    BufferedValue(const char* s) : data_(std::string(s)) {}
    BufferedValue(Array a) : data_(std::move(a)) {}
    BufferedValue(Object o) : data_(std::move(o)) {}
    static BufferedValue from_number(const Number& n);

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_number() const {
        return kind() == Kind::Unsigned || kind() == Kind::Signed || kind() == Kind::Float;
    }
    bool as_bool() const { return std::get<bool>(data_); }
    std::uint64_t as_u64() const { return std::get<std::uint64_t>(data_); }
    std::int64_t as_i64() const { return std::get<std::int64_t>(data_); }
    double as_f64() const { return std::get<double>(data_); }
    Number as_number() const;  // only for a number
    const std::string& as_string() const { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    std::string& as_string() { return std::get<std::string>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    Object& as_object() { return std::get<Object>(data_); }
    // The first entry under key, or null when this is no object or has no such key.
    const BufferedValue* find(std::string_view key) const;

    bool operator==(const BufferedValue&) const = default;

private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
                 Object>
        data_;
};

namespace detail {

// The first byte at or after p that is a quote, a backslash, a control or a non-ASCII byte.
inline const char* find_string_stop(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
        __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
        // Signed compare: bytes >= 0x80 are negative, so they count as below 0x20 too.
        __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), low));
        if (mask)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
        // The lowest flagged byte is exact; only bytes above it can be false alarms.
        std::uint64_t mask = has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) |
                             ((w - ones * 0x20) & ~w & highs) | (w & highs);
        if (mask)
            return p + (__builtin_ctzll(mask) >> 3);
        p += 8;
    }
    for (; p != end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
            break;
    }
    return p;
}

// Bytewise equality of short runs without a library call: overlapping word loads.
[[gnu::always_inline]] inline bool same_bytes(const char* p, const char* q, std::size_t n) {
    auto load8 = [](const char* s) {
        std::uint64_t w;
        std::memcpy(&w, s, 8);
        return w;
    };
    auto load4 = [](const char* s) {
        std::uint32_t w;
        std::memcpy(&w, s, 4);
        return w;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            if (load8(p + i) != load8(q + i))
                return false;
        return load8(p + n - 8) == load8(q + n - 8);
    }
    if (n >= 4)
        return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i])
            return false;
    return true;
}

}  // namespace detail

// A decoding fault as it is found; the position is added where the value came from text.
struct Failure {
    std::string message;
    bool positioned = false;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::string text() const;  // message, then " at line L column C" when positioned
};

// "integer `5`", "floating point `1.5`": how the error texts show a number.
std::string describe(const Number& n);
// "null", "boolean `true`", "string \"x\"", "sequence", "map" and the number forms.
std::string describe(const BufferedValue& v);
std::string describe_string(std::string_view s);
// `s` with its control characters written as escapes, so that an error text quoting it stays
// on one line.
std::string escape_controls(std::string_view s);
// The shortest digits that read back to f, for error texts and the writer alike: positional
// from 1e-5 up to 1e16, whole values ending in ".0" (24.0, 0.00001, -0.0), otherwise exponent
// form (1e+16, 1e-7, 1.8446744073709552e+19). Writes at most max_float_text bytes.
inline constexpr std::size_t max_float_text = 32;
std::size_t format_float(double f, char* out);
std::string format_float(double f);

// Strict RFC 8259 pull reader over UTF-8 text with a nesting budget and positions in errors.
class Reader {
public:
    static constexpr int nesting_budget = 128;

    explicit Reader(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // The next non-blank byte, or -1 at the end; consumes the blanks only.
    int peek() {
        skip_blanks();
        return p_ == end_ ? -1 : static_cast<unsigned char>(*p_);
    }
    bool at_end() { return peek() < 0; }
    const char* cursor() const { return p_; }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    // Scalars; each expects the reader at the value's first byte.
    bool read_number(Number& out) {
        // Inline: a plain non-negative integer of up to 19 digits, as most numbers are.
        const char* q = p_;
        if (q != end_ && static_cast<unsigned>(*q - '0') < 10) {
            std::uint64_t v = static_cast<unsigned>(*q++ - '0');
            if (v != 0) {
                const char* limit = end_ - p_ > 19 ? p_ + 19 : end_;
                while (q != limit && static_cast<unsigned>(*q - '0') < 10)
                    v = v * 10 + static_cast<unsigned>(*q++ - '0');
            }
            if (q == end_ ||
                (static_cast<unsigned>(*q - '0') >= 10 && *q != '.' && *q != 'e' && *q != 'E')) {
                out.kind = Kind::Unsigned;
                out.u = v;
                p_ = q;
                return true;
            }
        }
        return read_number_rest(out);
    }
    bool read_literal(std::string_view word);  // "null", "true" or "false", already peeked
    // true or false, already peeked (the cursor is on its t or f).
    bool read_bool(bool& out) {
        if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
            p_ += 4;
            out = true;
            return true;
        }
        if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
            p_ += 5;
            out = false;
            return true;
        }
        out = *p_ == 't';
        return read_literal(out ? "true" : "false");  // fails: the error as the word has it
    }
    // The string at the cursor, escapes resolved; the view lives until the next string read.
    bool read_string(std::string_view& out) { return scan_string(&out, nullptr); }
    bool read_string(std::string& out) { return scan_string(nullptr, &out); }
    bool skip_string() { return scan_string(nullptr, nullptr); }

    // Containers. Opening spends one level of the budget, closing gives it back.
    bool begin_object();
    // 1: a key was read (and its colon); 0: the object closed; -1: error. Compact text (a
    // comma, a plain key and its colon with no blanks) stays on the inline path.
    int next_key(bool& first, std::string_view& key) {
        const char* q = p_;
        if (!first && q != end_ && *q == ',')
            ++q;
        if (q != end_ && *q == '"' && (q != p_ || first)) {
            const char* start = q + 1;
            const char* stop = detail::find_string_stop(start, end_);
            if (stop + 1 < end_ && *stop == '"' && stop[1] == ':') {
                key = std::string_view(start, static_cast<std::size_t>(stop - start));
                key_end_ = stop + 1;
                p_ = stop + 2;
                first = false;
                return 1;
            }
        }
        return next_key_slow(first, key);
    }
    int next_key_slow(bool& first, std::string_view& key);
    // Whether the next key is exactly `expected` (plain ASCII, written without escapes) with its
    // colon right after it, in compact text; then it is consumed like next_key. Otherwise
    // nothing moves, and next_key reads the key whatever it is.
    [[gnu::always_inline]] bool next_key_is(bool& first, std::string_view expected) {
        const char* q = p_;
        if (!first) {
            if (q == end_ || *q != ',')
                return false;
            ++q;
        }
        const std::size_t n = expected.size();
        if (static_cast<std::size_t>(end_ - q) < n + 3 || q[0] != '"' || q[n + 1] != '"' ||
            q[n + 2] != ':' || !detail::same_bytes(q + 1, expected.data(), n))
            return false;
        key_end_ = q + n + 2;
        p_ = q + n + 3;
        first = false;
        return true;
    }
    bool begin_array();
    // 1: an element follows; 0: the array closed; -1: error.
    int next_element(bool& first);
    // After the last wanted element: the array must close here.
    bool end_array_exact();
    // The one-entry object form of a name: the colon after its key, then the closing brace.
    bool object_colon();
    bool close_single_entry_object();

    // Checks the value at the cursor for syntax and drops it; no recursion. Spends no levels,
    // unless `counted`: then nesting past the budget fails as if the value were read.
    bool skip_value(bool counted = false);
    // Reads the value at the cursor into a tree; spends levels like the typed readers.
    bool read_buffered(BufferedValue& out);
    // After the top-level value: only blanks may follow.
    bool finish();

    // A place to come back to, for a read that is tried first and redone another way.
    struct Mark {
        const char* p;
        int depth;
    };
    Mark mark() const { return {p_, depth_}; }
    void rewind(Mark m) {
        p_ = m.p;
        depth_ = m.depth;
    }

    // Failures: the text and where the reader stood.
    bool fail(std::string message) { return fail_at(std::move(message), p_); }
    bool fail_peek(std::string message) { return fail_at(std::move(message), peek_end()); }
    bool fail_at(std::string message, const char* consumed_end);
    bool fail_after_key(std::string message) { return fail_at(std::move(message), key_end_); }
    // Gives a fault found in a buffered part the reader's current position.
    bool adopt(Failure failure);
    // Describes the value at the cursor (consuming a scalar) and fails "invalid type".
    bool invalid_type(std::string_view expected);
    bool expected_value_error();  // "expected value", or end of input
    Failure& failure() { return failure_; }
    const Failure& failure() const { return failure_; }

private:
    void skip_blanks() {
        while (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ' &&
               (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    const char* peek_end() const { return p_ == end_ ? p_ : p_ + 1; }
    // Gives the string as a view (into the text, or the scratch buffer when it holds escapes),
    // as an owned text, or only checks it. Plain ASCII strings end on the inline path.
    bool scan_string(std::string_view* view, std::string* owned) {
        const char* start = ++p_;  // past the opening quote
        const char* q = detail::find_string_stop(p_, end_);
        if (q != end_ && *q == '"') {
            if (view)
                *view = std::string_view(start, static_cast<std::size_t>(q - start));
            else if (owned)
                *owned = std::string(start, q);  // cheaper than assign() into a fresh field
            p_ = q + 1;
            return true;
        }
        p_ = q;
        return scan_string_rest(start, view, owned);
    }
    bool scan_string_rest(const char* start, std::string_view* view, std::string* owned);
    bool scan_string_slow(const char* start, std::string_view* view, std::string* owned);
    bool read_number_rest(Number& out);
    bool read_float(const char* start, Number& out);

    const char* begin_;
    const char* p_;
    const char* end_;
    const char* key_end_ = nullptr;
    int depth_ = 0;
    std::string scratch_;
    Failure failure_;
};

// Compact JSON text, or the pretty form with two-space indentation. Appends to `out`; the
// text is complete once the writer is gone (or after buffer()).
class Writer {
public:
    explicit Writer(std::string& out, bool pretty = false)
        : out_(out), len_(out.size()), pretty_(pretty) {}
    ~Writer() { out_.resize(len_); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void null() { put("null", 4); }
    void boolean(bool b) { b ? put("true", 4) : put("false", 5); }
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f64(double v);
    void string(std::string_view s);
    void raw(std::string_view text) { put(text.data(), text.size()); }
    void value(const BufferedValue& v);

    // Containers: begin, then for each member key() or element(), then end.
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void key(std::string_view k);  // writes the separator, the key and the colon
    // A key from a declaration: plain ASCII that needs no escaping.
    void declared_key(std::string_view k) {
        separator();
        char* p = room(k.size() + 4);
        *p++ = '"';
        copy(p, k.data(), k.size());
        p += k.size();
        *p++ = '"';
        *p++ = ':';
        len_ += k.size() + 3;
        if (pretty_)
            put(' ');
    }
    void element() { separator(); }

    std::string& buffer() {
        out_.resize(len_);
        return out_;
    }

private:
    char* room(std::size_t n) {
        if (out_.size() - len_ < n)
            grow(n);
        return out_.data() + len_;
    }
    void grow(std::size_t n);
    // Small pieces are copied inline: a library call costs more than the copy.
    static void copy(char* to, const char* from, std::size_t n) {
        if (n >= 8 && n <= 16) {  // two overlapping words
            std::uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &b, 8);
        } else if (n >= 4 && n < 8) {
            std::uint32_t a, b;
            std::memcpy(&a, from, 4);
            std::memcpy(&b, from + n - 4, 4);
            std::memcpy(to, &a, 4);
            std::memcpy(to + n - 4, &b, 4);
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
        } else {
            std::memcpy(to, from, n);
        }
    }
    void put(char c) {
        *room(1) = c;
        ++len_;
    }
    void put(const char* s, std::size_t n) {
        copy(room(n), s, n);
        len_ += n;
    }
    void open(char c) {
        put(c);
        first_ = true;
        ++depth_;
    }
    void close(char c);
    void separator() {
        if (!first_)
            put(',');
        first_ = false;
        if (pretty_)
            newline();
    }
    void newline();

    std::string& out_;
    std::size_t len_;  // the text written; out_ may hold spare room beyond it
    bool pretty_;
    bool first_ = true;
    int depth_ = 0;
};

// Parses a whole text (only blanks may follow the value) into a tree.
Result<BufferedValue> parse(std::string_view text);
// Writes a tree as compact JSON.
std::string to_text(const BufferedValue& v);

}  // namespace brivol::json
