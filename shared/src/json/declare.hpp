#pragma once

// The record declaration vocabulary: what a model header needs to declare its records, unit
// enums and unions. The reading and writing machinery (json/record.hpp) builds everything else
// from these declarations.
//
// A record is its struct plus one line after it, in the struct's own namespace:
//
//     struct TikTokProfile { std::uint64_t user_id = 0; std::string username; ... };
//     BRIVOL_RECORD(TikTokProfile, Strict, user_id, username, nickname, avatar)
//
// - Every member is listed, in order; a missing one fails the build. The JSON key is the
//   member's name without a trailing "_" (`default_` reads "default").
// - The family is the reading policy: `Strict` (messages: a plain member is required, a
//   std::optional one may be absent, a short array must still carry its nulls), `Settings` and
//   `Design` (every absent key keeps the value of `T{}`'s member).
// - Optional rules, on the line after, only where a record needs them (a misspelt one fails the
//   build): `alias(&T::m, "other_key")` (twice at most), `never_written(&T::m)`,
//   `omitted_when_none(&T::m)` (std::optional members), `omitted_when_default(&T::m)` (not
//   written while equal to `T{}`'s member), `defaulted(&T::m)` (absent or past the end of a
//   short array: the member initializer's value), `required(&T::m)` (a key a record-wide
//   default does not cover: absent, a missing field), and for the whole type `object_only` and
//   `counted_in_type_errors` (records: a wrong JSON type names the field count, "struct X with
//   8 elements"), `read_as(convert)` (records: read as the declared type that `convert` takes,
//   then converted; written as declared), `index_on_buffered` and `unknown_names_read_as(v)`
//   (unit enums: a tree may give the position; a name that matches none reads as v),
//   `unpositioned_variant_errors` (tagged unions), `names_only` (unit enums and tagged unions:
//   the tree path reads names as the text path does, without a position for a name nor an
//   empty object for the null of the one-key form):
//       BRIVOL_RULES(Session, alias(&Session::id, "session_id"), defaulted(&Session::retries))
// - Unit enums list their names, position = enumerator value; aliases are optional:
//       BRIVOL_ENUM(FillKind, "none", "solid", "gradient")
//       BRIVOL_ENUM_ALIASES(TriggerKind, {"likes", TriggerKind::Like})
// - A union is a struct whose `value` is a std::variant of declared types; it declares only its
//   tags, in alternative order. Each alternative's shape comes from its declaration: an empty
//   record is a unit variant, a record with members a struct variant (named in errors after
//   the union: "struct variant LiveStatus::Connected"), and in unions with a content key a
//   one-member struct declared BRIVOL_PAYLOAD carries any value (optional when the member is a
//   std::optional: no content key then means none).
//       BRIVOL_TAGGED(LiveStatus, "state", "disconnected", "connecting", "connected")
//       BRIVOL_ADJACENT(ServerMessage, "type", "data", "welcome", "overlay_key")
//       BRIVOL_PAYLOAD(ServerMessage::Welcome, value)
//   The first alternative, which std::variant default-constructs while the union is still
//   incomplete, cannot be a nested type with member initializers: declare it before the union.
//
// Families, and where each record is compiled:
// - A family is a header shared/src/model/<family>.hpp (including only this file) and its
//   source shared/src/model/<family>.cpp, listed in shared/CMakeLists.txt. Past about 30 types
//   the source splits by topic (<family>_<topic>.cpp), each compiling its own types.
// - Adding a record: its struct and declaration line in the family header, and its name in the
//   family source's BRIVOL_COMPILE list, in the namespace that declares it:
//       #include "model/server.hpp"
//       #include "json/record.hpp"
//       namespace brivol {
//       BRIVOL_COMPILE(TikTokProfile, LiveStatus::Connected, LiveStatus, EventCategory)
//       }
//   Every declared type is listed, a union's variants too (payloads excepted). The list defines
//   the type's text reader, tree reader and writer, which the declaration declared; no other
//   file compiles them, and a type left out fails at link time.
// - Elsewhere, include the family header and call json::from_json<T>(text),
//   json::from_buffered<T>(tree), json::to_json(v) or json::to_json_pretty(v). Only family
//   sources and the JSON layer include json/record.hpp, the machinery (it is also needed for
//   scalars and containers of records read or written on their own).

#include "json/for_each.hpp"
#include "json/json.hpp"

#include <boost/describe/class.hpp>
#include <boost/describe/detail/config.hpp>
#include <boost/describe/detail/members.hpp>
#include <boost/describe/modifiers.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace brivol::json {

// The reading policies of record families.
namespace family {
struct Strict {
    static constexpr bool record_default = false;
};
struct Settings {
    static constexpr bool record_default = true;
};
struct Design {
    static constexpr bool record_default = true;
};
}  // namespace family

enum class RuleKind : std::uint8_t {
    Alias,
    NeverWritten,
    OmittedWhenNone,
    OmittedWhenDefault,
    Defaulted,
    Required,
};

// A rule on one member of a record.
template <class Owner, class M>
struct FieldRule {
    RuleKind kind;
    M Owner::*member;
    std::string_view alias{};
};

enum class TypeTrait : std::uint8_t {
    ObjectOnly = 1,
    IndexOnBuffered = 2,
    UnpositionedVariantErrors = 4,
    CountedInTypeErrors = 8,
    NamesOnly = 16,
};

// A rule on a whole record, enum or union.
struct TypeRule {
    TypeTrait trait;
};

// A unit enum's value for every name it does not list.
template <class E>
struct UnknownNamesRule {
    E value;
};

// A record read as another declared type, then converted.
template <class T, class Read>
struct ReadAsRule {
    using read_type = Read;
    T (*convert)(Read);
};

// The names BRIVOL_RULES accepts.
namespace rules {
template <class O, class M>
constexpr FieldRule<O, M> alias(M O::*member, std::string_view key) {
    return {RuleKind::Alias, member, key};
}
template <class O, class M>
constexpr FieldRule<O, M> never_written(M O::*member) {
    return {RuleKind::NeverWritten, member};
}
template <class O, class M>
constexpr FieldRule<O, M> omitted_when_none(M O::*member) {
    return {RuleKind::OmittedWhenNone, member};
}
template <class O, class M>
constexpr FieldRule<O, M> omitted_when_default(M O::*member) {
    return {RuleKind::OmittedWhenDefault, member};
}
template <class O, class M>
constexpr FieldRule<O, M> defaulted(M O::*member) {
    return {RuleKind::Defaulted, member};
}
template <class O, class M>
constexpr FieldRule<O, M> required(M O::*member) {
    return {RuleKind::Required, member};
}
inline constexpr TypeRule object_only{TypeTrait::ObjectOnly};
inline constexpr TypeRule index_on_buffered{TypeTrait::IndexOnBuffered};
inline constexpr TypeRule unpositioned_variant_errors{TypeTrait::UnpositionedVariantErrors};
inline constexpr TypeRule names_only{TypeTrait::NamesOnly};
inline constexpr TypeRule counted_in_type_errors{TypeTrait::CountedInTypeErrors};
template <class E>
constexpr UnknownNamesRule<E> unknown_names_read_as(E value) {
    return {value};
}
template <class T, class Read>
constexpr ReadAsRule<T, Read> read_as(T (*convert)(Read)) {
    return {convert};
}
}  // namespace rules

// What the macros declare; found by argument-dependent lookup on a `T*`.
namespace decl {

template <class T, class Family>
struct RecordDecl {
    std::string_view name;
};

template <class E, std::size_t N>
struct EnumDecl {
    std::string_view name;
    std::array<std::string_view, N> names;
};

template <class U, std::size_t N>
struct TaggedDecl {
    std::string_view name;
    std::string_view tag;
    std::array<std::string_view, N> tags;
};

template <class U, std::size_t N>
struct AdjacentDecl {
    std::string_view name;
    std::string_view tag;
    std::string_view content;
    std::array<std::string_view, N> tags;
};

template <class T, class M>
struct PayloadDecl {
    std::string_view name;
    M T::*member;
};

template <class E, class... S>
constexpr EnumDecl<E, sizeof...(S)> unit_enum(std::string_view name, S... names) {
    return {name, {std::string_view(names)...}};
}

template <class U, class... S>
constexpr TaggedDecl<U, sizeof...(S)> tagged(std::string_view name, std::string_view tag,
                                             S... tags) {
    return {name, tag, {std::string_view(tags)...}};
}

template <class U, class... S>
constexpr AdjacentDecl<U, sizeof...(S)> adjacent(std::string_view name, std::string_view tag,
                                                 std::string_view content, S... tags) {
    return {name, tag, content, {std::string_view(tags)...}};
}

}  // namespace decl

// ---------------------------------------------------------------- entry points

namespace detail {

// A declared type reads and writes through the three functions its declaration declares and
// BRIVOL_COMPILE defines in its family's source.
template <class T>
concept Compiled = requires(Reader& reader, T& out) {
    brivol_read_text(reader, out, false);
};

// Other types (scalars, containers): the machinery defines these in json/record.hpp.
template <class T>
bool read_undeclared(Reader& reader, T& out);
template <class T>
bool read_undeclared(const BufferedValue& value, Failure& failure, T& out);
template <class T>
void write_undeclared(Writer& writer, const T& value);

}  // namespace detail

// Reads the value at the reader's cursor (the text path); the reader keeps the failure.
template <class T>
bool read(Reader& reader, T& out) {
    if constexpr (detail::Compiled<T>)
        return brivol_read_text(reader, out, false);
    else
        return detail::read_undeclared(reader, out);
}

// Reads from a tree (the buffered path); a failure carries no position.
template <class T>
bool read(const BufferedValue& value, T& out, Failure& failure) {
    if constexpr (detail::Compiled<T>)
        return brivol_read_tree(value, failure, false, out);
    else
        return detail::read_undeclared(value, failure, out);
}

template <class T>
void write(Writer& writer, const T& value) {
    if constexpr (detail::Compiled<T>)
        brivol_write(writer, value);
    else
        detail::write_undeclared(writer, value);
}

// A whole text holding one value; only blanks may follow it.
template <class T>
Result<T> from_json(std::string_view text) {
    // Read in place, no move at the end. (An Error can be made from a text too, so a plain
    // `return value` would be ambiguous for T = std::string.)
    Result<T> result(boost::system::in_place_value);
    Reader reader(text);
    if (!read(reader, *result) || !reader.finish())
        result = Result<T>(boost::system::in_place_error, reader.failure().text());
    return result;
}

template <class T>
Result<T> from_buffered(const BufferedValue& tree) {
    Result<T> result(boost::system::in_place_value);
    Failure failure;
    if (!read(tree, *result, failure))
        result = Result<T>(boost::system::in_place_error, failure.text());
    return result;
}

namespace detail {
// Writes into one block sized after the last text of the same type on this thread: records of
// a type write to similar lengths, and growing a large text step by step costs more than the
// writing itself.
template <class T>
std::string write_text(const T& value, bool pretty) {
    static thread_local std::size_t last = 0;
    std::string out;
    out.reserve(last + last / 8);
    {
        Writer writer(out, pretty);
        write(writer, value);
    }
    last = out.size();
    return out;
}
}  // namespace detail

template <class T>
std::string to_json(const T& value) {
    return detail::write_text(value, false);
}

template <class T>
std::string to_json_pretty(const T& value) {
    return detail::write_text(value, true);
}

}  // namespace brivol::json

// The readers and writer BRIVOL_COMPILE defines in the family's source.
#define BRIVOL_DECLARE_CODEC(T)                                                                   \
    [[maybe_unused]] bool brivol_read_text(::brivol::json::Reader& reader, T& out, bool trial);   \
    [[maybe_unused]] bool brivol_read_tree(const ::brivol::json::BufferedValue& value,            \
                                           ::brivol::json::Failure& failure, bool owned, T& out); \
    [[maybe_unused]] void brivol_write(::brivol::json::Writer& writer, const T& value);

// BOOST_DESCRIBE_STRUCT(T, (), (__VA_ARGS__)), without its limit of 52 members.
#define BRIVOL_DESCRIBE_STRUCT(T, ...)                                               \
    static_assert(std::is_class_v<T>, "a record is a struct");                       \
    BOOST_DESCRIBE_MAYBE_UNUSED BOOST_DESCRIBE_BASES_(T)                             \
    BOOST_DESCRIBE_MAYBE_UNUSED inline auto boost_public_member_descriptor_fn(T**) { \
        return ::boost::describe::detail::member_descriptor_fn_impl<                 \
            ::boost::describe::mod_public>(                                          \
            0 BRIVOL_PP_FOR_EACH(BOOST_DESCRIBE_MEMBER_IMPL, T, __VA_ARGS__));       \
    }                                                                                \
    BOOST_DESCRIBE_MAYBE_UNUSED BOOST_DESCRIBE_PROTECTED_MEMBERS_(T)                 \
    BOOST_DESCRIBE_MAYBE_UNUSED BOOST_DESCRIBE_PRIVATE_MEMBERS_(T)

#define BRIVOL_RECORD(T, Family, ...)                                                              \
    BRIVOL_DESCRIBE_STRUCT(T, __VA_ARGS__)                                                         \
    BRIVOL_DECLARE_CODEC(T)                                                                        \
    [[maybe_unused]] constexpr ::brivol::json::decl::RecordDecl<T, ::brivol::json::family::Family> \
    brivol_decl(T*) {                                                                              \
        return {#T};                                                                               \
    }

#define BRIVOL_RULES(T, ...)                           \
    [[maybe_unused]] constexpr auto brivol_rules(T*) { \
        using namespace ::brivol::json::rules;         \
        return ::std::tuple{__VA_ARGS__};              \
    }

#define BRIVOL_ENUM(E, ...)                                         \
    BRIVOL_DECLARE_CODEC(E)                                         \
    [[maybe_unused]] constexpr auto brivol_decl(E*) {               \
        return ::brivol::json::decl::unit_enum<E>(#E, __VA_ARGS__); \
    }

#define BRIVOL_ENUM_ALIASES(E, ...)                                                \
    [[maybe_unused]] constexpr auto brivol_enum_aliases(E*) {                      \
        return ::std::to_array<::std::pair<::std::string_view, E>>({__VA_ARGS__}); \
    }

#define BRIVOL_TAGGED(U, tag, ...)                                    \
    BRIVOL_DECLARE_CODEC(U)                                           \
    [[maybe_unused]] constexpr auto brivol_decl(U*) {                 \
        return ::brivol::json::decl::tagged<U>(#U, tag, __VA_ARGS__); \
    }

#define BRIVOL_ADJACENT(U, tag, content, ...)                                    \
    BRIVOL_DECLARE_CODEC(U)                                                      \
    [[maybe_unused]] constexpr auto brivol_decl(U*) {                            \
        return ::brivol::json::decl::adjacent<U>(#U, tag, content, __VA_ARGS__); \
    }

#define BRIVOL_PAYLOAD(T, member)                                                        \
    [[maybe_unused]] constexpr ::brivol::json::decl::PayloadDecl<T, decltype(T::member)> \
    brivol_decl(T*) {                                                                    \
        return {#T, &T::member};                                                         \
    }
