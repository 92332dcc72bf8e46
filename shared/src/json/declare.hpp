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
//   short array: the member initializer's value), and for the whole type `object_only` and
//   `counted_in_type_errors` (records: a wrong JSON type names the field count, "struct X with
//   8 elements"), `read_as(convert)` (records: read as the declared type that `convert` takes,
//   then converted; written as declared), `index_on_buffered` and `unknown_names_read_as(v)`
//   (unit enums: a tree may give the position; a name that matches none reads as v),
//   `unpositioned_variant_errors` (tagged unions):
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
//   A struct variant with member initializers lives outside its union: C++ does not allow a
//   nested type's initializers to be used before the enclosing type is complete.

#include "json/json.hpp"

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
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
    Defaulted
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
inline constexpr TypeRule object_only{TypeTrait::ObjectOnly};
inline constexpr TypeRule index_on_buffered{TypeTrait::IndexOnBuffered};
inline constexpr TypeRule unpositioned_variant_errors{TypeTrait::UnpositionedVariantErrors};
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
}  // namespace brivol::json

#define BRIVOL_RECORD(T, Family, ...)                                                              \
    BOOST_DESCRIBE_STRUCT(T, (), (__VA_ARGS__))                                                    \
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
    [[maybe_unused]] constexpr auto brivol_decl(E*) {               \
        return ::brivol::json::decl::unit_enum<E>(#E, __VA_ARGS__); \
    }

#define BRIVOL_ENUM_ALIASES(E, ...)                                                \
    [[maybe_unused]] constexpr auto brivol_enum_aliases(E*) {                      \
        return ::std::to_array<::std::pair<::std::string_view, E>>({__VA_ARGS__}); \
    }

#define BRIVOL_TAGGED(U, tag, ...)                                    \
    [[maybe_unused]] constexpr auto brivol_decl(U*) {                 \
        return ::brivol::json::decl::tagged<U>(#U, tag, __VA_ARGS__); \
    }

#define BRIVOL_ADJACENT(U, tag, content, ...)                                    \
    [[maybe_unused]] constexpr auto brivol_decl(U*) {                            \
        return ::brivol::json::decl::adjacent<U>(#U, tag, content, __VA_ARGS__); \
    }

#define BRIVOL_PAYLOAD(T, member)                                                        \
    [[maybe_unused]] constexpr ::brivol::json::decl::PayloadDecl<T, decltype(T::member)> \
    brivol_decl(T*) {                                                                    \
        return {#T, &T::member};                                                         \
    }
