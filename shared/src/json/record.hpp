#pragma once

// One declaration per record, unit enum and union; readers (from text and from a
// BufferedValue) and writers all come from it.

#include "json/declare.hpp"
#include "json/json.hpp"

#include <boost/describe/detail/pp_for_each.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <algorithm>
#include <array>
#include <bitset>
#include <concepts>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace brivol::json {

// ---------------------------------------------------------------- declarations

// What an absent key (or a short array form) does to a field.
enum class Presence : std::uint8_t {
    Required,   // absent: missing field; short array: invalid length
    Optional,   // absent: none; short array: invalid length (the array must carry null)
    Defaulted,  // absent or short array: the member initializer's value
};

// Whether the writer writes a field.
enum class WriteRule : std::uint8_t { Always, Never, UnlessNone, UnlessDefault };

// One field of a record: its key, member, absence rule, aliases and write rule.
template <class Owner, class T>
struct Field {
    using owner_type = Owner;
    using value_type = T;
    std::string_view key;
    T Owner::*member;
    Presence presence;
    WriteRule write = WriteRule::Always;
    std::array<std::string_view, 2> aliases{};
};

// How a union's variant carries its data.
enum class Shape : std::uint8_t {
    Unit,             // nothing
    Fields,           // a record of its own (a struct variant, or a record read in place)
    Payload,          // any value under the content key
    OptionalPayload,  // an optional value; a missing content key means none
};

struct VariantName {
    std::string_view tag;   // the JSON name
    std::string_view name;  // the name in error texts
    Shape shape;
};

// The tables the machinery reads, built from the declarations of declare.hpp: `name`,
// `fields`, `record_default`, `object_only`.
template <class T>
struct Record {};
// `name`, `names` (one per enumerator, 0..N-1), `aliases`, `index_on_buffered`, `names_only`.
template <class E>
struct UnitEnum {};
// `name`, `tag`, `variants` (one per alternative of U::value), `variant_errors_positioned`:
// whether a variant's fault read from text carries the reader's position, `tag_positions`:
// whether a tree may give the tag as the variant's position.
template <class U>
struct TaggedUnion {};
// `name`, `tag`, `content`, `variants`.
template <class U>
struct AdjacentUnion {};
// `member`: the one member a payload variant carries.
template <class T>
struct Payload {};

template <class T>
concept IsRecord = requires {
    Record<T>::fields;
};
template <class E>
concept IsUnitEnum = requires {
    UnitEnum<E>::names;
};
template <class U>
concept IsTaggedUnion = requires {
    TaggedUnion<U>::tag;
};
template <class U>
concept IsAdjacentUnion = requires {
    AdjacentUnion<U>::content;
};
template <class T>
concept IsPayload = requires {
    Payload<T>::member;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct IsUniquePtr : std::false_type {};
template <class T, class D>
struct IsUniquePtr<std::unique_ptr<T, D>> : std::true_type {};

// ---------------------------------------------------------------- tables from declarations

// The declaration BRIVOL_RECORD, BRIVOL_ENUM... wrote for T, found by argument-dependent lookup.
template <class T>
concept Declared = requires {
    brivol_decl(static_cast<T*>(nullptr));
};
template <class T>
constexpr auto declaration() {
    return brivol_decl(static_cast<T*>(nullptr));
}
template <class T>
using decl_t = decltype(brivol_decl(static_cast<T*>(nullptr)));

template <class D>
struct RecordDeclOf : std::false_type {};
template <class T, class F>
struct RecordDeclOf<decl::RecordDecl<T, F>> : std::true_type {
    using family = F;
};
template <class D>
struct EnumDeclOf : std::false_type {};
template <class E, std::size_t N>
struct EnumDeclOf<decl::EnumDecl<E, N>> : std::true_type {};
template <class D>
struct TaggedDeclOf : std::false_type {};
template <class U, std::size_t N>
struct TaggedDeclOf<decl::TaggedDecl<U, N>> : std::true_type {};
template <class D>
struct AdjacentDeclOf : std::false_type {};
template <class U, std::size_t N>
struct AdjacentDeclOf<decl::AdjacentDecl<U, N>> : std::true_type {};
template <class D>
struct PayloadDeclOf : std::false_type {};
template <class T, class M>
struct PayloadDeclOf<decl::PayloadDecl<T, M>> : std::true_type {};

template <class T, template <class> class Kind>
concept DeclaredAs = Declared<T> && Kind<decl_t<T>>::value;

// The type's own name without its enclosing types ("Connected" for LiveStatus::Connected).
constexpr std::string_view last_name(std::string_view s) {
    std::size_t at = s.rfind("::");
    return at == std::string_view::npos ? s : s.substr(at + 2);
}

// A member's key: its name without a trailing "_" (`default_` is "default").
constexpr std::string_view json_key(std::string_view member) {
    if (!member.empty() && member.back() == '_')
        member.remove_suffix(1);
    return member;
}

// Not constexpr: a declaration that reaches it fails to build, with the text in the error.
inline void declaration_error(const char*) {}

template <class T>
constexpr auto rules_of() {
    if constexpr (requires { brivol_rules(static_cast<T*>(nullptr)); })
        return brivol_rules(static_cast<T*>(nullptr));
    else
        return std::tuple<>{};
}

constexpr unsigned trait_bit(const TypeRule& r) {
    return static_cast<unsigned>(r.trait);
}
template <class R>
constexpr unsigned trait_bit(const R&) {
    return 0;
}

template <class T>
constexpr unsigned traits_of() {
    return std::apply([](const auto&... r) { return (0u | ... | trait_bit(r)); }, rules_of<T>());
}

template <class T>
constexpr bool has_trait(TypeTrait t) {
    return (traits_of<T>() & static_cast<unsigned>(t)) != 0;
}

// Fails the build when T's rules name a trait that does not apply to its kind.
template <class T, TypeTrait... Allowed>
constexpr bool traits_allowed() {
    return (traits_of<T>() & ~(0u | ... | static_cast<unsigned>(Allowed))) == 0;
}

template <class T, class M, class R>
constexpr void apply_rule(Field<T, M>&, const R&) {}

template <class T, class M, class O, class N>
constexpr void apply_rule(Field<T, M>& f, const FieldRule<O, N>& rule) {
    static_assert(std::is_same_v<O, T>, "BRIVOL_RULES names a member of another struct");
    if constexpr (std::is_same_v<M, N>) {
        if (rule.member != f.member)
            return;
        switch (rule.kind) {
            case RuleKind::Alias:
                if (f.aliases[0].empty())
                    f.aliases[0] = rule.alias;
                else if (f.aliases[1].empty())
                    f.aliases[1] = rule.alias;
                else
                    declaration_error("a member takes at most two aliases");
                break;
            case RuleKind::NeverWritten:
                f.write = WriteRule::Never;
                break;
            case RuleKind::OmittedWhenNone:
                if (!IsOptional<M>::value)
                    declaration_error("omitted_when_none applies to std::optional members only");
                f.write = WriteRule::UnlessNone;
                break;
            case RuleKind::OmittedWhenDefault:
                f.write = WriteRule::UnlessDefault;
                break;
            case RuleKind::Defaulted:
                f.presence = Presence::Defaulted;
                break;
            case RuleKind::Required:
                f.presence = Presence::Required;
                break;
        }
    }
}

template <class T>
using described_members =
    boost::mp11::mp_rename<boost::describe::describe_members<T, boost::describe::mod_public>,
                           boost::mp11::mp_list>;

// Counting a struct's members: it takes exactly N values in braces, one per member (a value
// that converts to anything fills a whole member, so no brace elision comes into play).
struct AnyMember {
    template <class M>
    operator M() const;
};
template <class T, std::size_t... I>
constexpr bool braces_take(std::index_sequence<I...>) {
    return requires {
        T{(void(I), AnyMember{})...};
    };
}
template <class T, std::size_t N>
constexpr bool member_count_is = braces_take<T>(std::make_index_sequence<N>{}) &&
                                 !braces_take<T>(std::make_index_sequence<N + 1>{});

template <class T, class Family, class D>
constexpr auto make_field() {
    using M = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;
    Field<T, M> f{json_key(D::name), D::pointer,
                  Family::record_default                          ? Presence::Defaulted
                  : IsOptional<M>::value || IsUniquePtr<M>::value ? Presence::Optional
                                                                  : Presence::Required};
    std::apply([&](const auto&... rule) { (apply_rule(f, rule), ...); }, rules_of<T>());
    return f;
}

template <class T>
constexpr auto make_fields() {
    using Family = typename RecordDeclOf<decl_t<T>>::family;
    return []<class... D>(boost::mp11::mp_list<D...>) {
        return std::make_tuple(make_field<T, Family, D>()...);
    }(described_members<T>{});
}

// The value of T's unknown_names_read_as rule, -1 when it has none.
template <class R>
constexpr int fallback_of(const R&) {
    return -1;
}
template <class E>
constexpr int fallback_of(const UnknownNamesRule<E>& r) {
    return static_cast<int>(r.value);
}
template <class E>
constexpr int enum_fallback() {
    return std::apply(
        [](const auto&... r) {
            return std::max({-1, fallback_of(r)...});
        },
        rules_of<E>());
}

// T's read_as rule, as a tuple of one (or none).
template <class R>
constexpr auto read_as_of(const R&) {
    return std::tuple<>{};
}
template <class T, class Read>
constexpr auto read_as_of(const ReadAsRule<T, Read>& r) {
    return std::tuple{r};
}
template <class T>
constexpr auto read_as_rule() {
    return std::apply([](const auto&... r) { return std::tuple_cat(read_as_of(r)...); },
                      rules_of<T>());
}

template <class T>
constexpr auto enum_aliases() {
    if constexpr (requires { brivol_enum_aliases(static_cast<T*>(nullptr)); })
        return brivol_enum_aliases(static_cast<T*>(nullptr));
    else
        return std::array<std::pair<std::string_view, T>, 0>{};
}

// A union's alternative: its name and shape come from its declaration.
template <class A, bool Adjacent>
constexpr VariantName variant_name(std::string_view tag) {
    if constexpr (DeclaredAs<A, PayloadDeclOf>) {
        static_assert(Adjacent,
                      "a payload variant needs a union with a content key (BRIVOL_ADJACENT)");
        using M = std::remove_cvref_t<decltype(std::declval<A&>().*declaration<A>().member)>;
        return {tag, last_name(declaration<A>().name),
                IsOptional<M>::value ? Shape::OptionalPayload : Shape::Payload};
    } else {
        static_assert(DeclaredAs<A, RecordDeclOf>,
                      "each alternative of a union is declared by BRIVOL_RECORD or BRIVOL_PAYLOAD");
        return {tag, last_name(declaration<A>().name),
                boost::mp11::mp_empty<described_members<A>>::value ? Shape::Unit : Shape::Fields};
    }
}

template <class U, bool Adjacent, std::size_t N>
constexpr auto make_variants(const std::array<std::string_view, N>& tags) {
    using V = std::remove_cvref_t<decltype(std::declval<U&>().value)>;
    static_assert(std::variant_size_v<V> == N,
                  "a union declares one tag per alternative of its variant");
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<VariantName, N>{
            variant_name<std::variant_alternative_t<I, V>, Adjacent>(tags[I])...};
    }
    (std::make_index_sequence<N>{});
}

}  // namespace detail

template <detail::DeclaredAs<detail::RecordDeclOf> T>
struct Record<T> {
    static constexpr std::string_view name = detail::last_name(detail::declaration<T>().name);
    static constexpr bool record_default =
        detail::RecordDeclOf<detail::decl_t<T>>::family::record_default;
    static constexpr bool object_only = detail::has_trait<T>(TypeTrait::ObjectOnly);
    static constexpr bool counted_in_type_errors =
        detail::has_trait<T>(TypeTrait::CountedInTypeErrors);
    static constexpr auto fields = detail::make_fields<T>();
    static_assert(detail::member_count_is<T, std::tuple_size_v<decltype(detail::make_fields<T>())>>,
                  "BRIVOL_RECORD lists every member of the struct, in order");
    static_assert(
        detail::traits_allowed<T, TypeTrait::ObjectOnly, TypeTrait::CountedInTypeErrors>(),
        "of the whole-type rules, only object_only and counted_in_type_errors apply "
        "to a record");
    static_assert(detail::enum_fallback<T>() < 0, "unknown_names_read_as applies to unit enums");
};

template <detail::DeclaredAs<detail::EnumDeclOf> E>
struct UnitEnum<E> {
    static constexpr std::string_view name = detail::last_name(detail::declaration<E>().name);
    static constexpr auto names = detail::declaration<E>().names;
    static constexpr auto aliases = detail::enum_aliases<E>();
    static constexpr bool index_on_buffered = detail::has_trait<E>(TypeTrait::IndexOnBuffered);
    static constexpr bool names_only = detail::has_trait<E>(TypeTrait::NamesOnly);
    static constexpr int fallback = detail::enum_fallback<E>();
    static_assert(std::tuple_size_v<decltype(detail::read_as_rule<E>())> == 0,
                  "read_as applies to records");
    static_assert(std::is_enum_v<E>, "BRIVOL_ENUM declares an enum");
    static_assert(detail::traits_allowed<E, TypeTrait::IndexOnBuffered, TypeTrait::NamesOnly>(),
                  "of the whole-type rules, only index_on_buffered and names_only apply to a "
                  "unit enum");
    static_assert(!(index_on_buffered && names_only),
                  "index_on_buffered and names_only exclude each other");
};

template <detail::DeclaredAs<detail::TaggedDeclOf> U>
struct TaggedUnion<U> {
    static constexpr std::string_view name = detail::last_name(detail::declaration<U>().name);
    static constexpr std::string_view tag = detail::declaration<U>().tag;
    static constexpr bool variant_errors_positioned =
        !detail::has_trait<U>(TypeTrait::UnpositionedVariantErrors);
    static constexpr bool tag_positions = !detail::has_trait<U>(TypeTrait::NamesOnly);
    static constexpr auto variants = detail::make_variants<U, false>(detail::declaration<U>().tags);
    static_assert(
        detail::traits_allowed<U, TypeTrait::UnpositionedVariantErrors, TypeTrait::NamesOnly>(),
        "of the whole-type rules, only unpositioned_variant_errors and names_only "
        "apply to a tagged union");
};

template <detail::DeclaredAs<detail::AdjacentDeclOf> U>
struct AdjacentUnion<U> {
    static constexpr std::string_view name = detail::last_name(detail::declaration<U>().name);
    static constexpr std::string_view tag = detail::declaration<U>().tag;
    static constexpr std::string_view content = detail::declaration<U>().content;
    static constexpr auto variants = detail::make_variants<U, true>(detail::declaration<U>().tags);
    static_assert(detail::traits_allowed<U>(),
                  "no whole-type rule applies to a union with a content key");
};

template <detail::DeclaredAs<detail::PayloadDeclOf> T>
struct Payload<T> {
    static constexpr auto member = detail::declaration<T>().member;
    static_assert(detail::member_count_is<T, 1>, "a payload variant is a struct of one member");
};

namespace detail {

template <class T>
constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;

template <class T>
constexpr bool object_only() {
    return Record<T>::object_only;
}
template <class U>
constexpr bool variant_errors_positioned() {
    return TaggedUnion<U>::variant_errors_positioned;
}
template <class E>
constexpr bool index_on_buffered() {
    return UnitEnum<E>::index_on_buffered;
}

// How a record is named in error texts; read as a union's variant, after the union.
template <class T, class Owner = void>
std::string record_expecting() {
    if constexpr (std::is_void_v<Owner>)
        return "struct " + std::string(Record<T>::name);
    else
        return "struct variant " + std::string(last_name(declaration<Owner>().name)) +
               "::" + std::string(Record<T>::name);
}

std::string with_elements(std::string what, std::size_t n);  // "... with 4 elements"
std::string in_sequence(std::size_t n);                      // "2 elements in sequence"
std::string unknown_variant(std::string_view found, const std::string_view* names,
                            std::size_t count);
std::string invalid_length(std::size_t n, std::string_view expected);

template <class I>
constexpr std::string_view integer_name() {
    constexpr bool s = std::is_signed_v<I>;
    switch (sizeof(I)) {
        case 1:
            return s ? "i8" : "u8";
        case 2:
            return s ? "i16" : "u16";
        case 4:
            return s ? "i32" : "u32";
        default:
            return s ? "i64" : "u64";
    }
}

// ---------------------------------------------------------------- the two sources

inline bool same_key(std::string_view a, std::string_view b) {
    return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

enum class Peek : std::uint8_t { Null, Bool, Number, String, Array, Object, Error };

// Values read straight from the text.
struct TextIn {
    Reader* r;
    // Set while a union's variant is read straight from the text on trial: the tree path's
    // leniencies hold, nesting is counted as if buffered, and `reserved` (the union's tag) may
    // not stand among the variant's own keys. Any failure sends the union back to buffering.
    bool trial = false;
    std::string_view reserved{};
    static constexpr bool buffered = false;

    [[gnu::always_inline]] Peek peek() const {
        int c = r->peek();
        switch (c) {
            case '{':
                return Peek::Object;
            case '[':
                return Peek::Array;
            case '"':
                return Peek::String;
            case 't':
            case 'f':
                return Peek::Bool;
            case 'n':
                return Peek::Null;
            default:
                if (c == '-' || (c >= '0' && c <= '9'))
                    return Peek::Number;
                r->expected_value_error();
                return Peek::Error;
        }
    }
    bool read_number(Number& n) const { return r->read_number(n); }
    bool read_bool(bool& b) const { return r->read_bool(b); }
    bool read_null() const { return r->read_literal("null"); }
    bool read_string(std::string& s) const { return r->read_string(s); }
    bool read_view(std::string_view& s) const { return r->read_string(s); }
    bool invalid_type(std::string_view expected) const { return r->invalid_type(expected); }
    bool fail(std::string message) const { return r->fail(std::move(message)); }
    bool fail_duplicate(std::string_view key) const {
        return r->fail_after_key("duplicate field `" + std::string(key) + "`");
    }

    struct ObjIter {
        bool first = true;
    };
    bool begin_object(ObjIter&) const { return r->begin_object(); }
    int next_key(ObjIter& it, std::string_view& key) const { return r->next_key(it.first, key); }
    [[gnu::always_inline]] bool next_key_is(ObjIter& it, std::string_view expected) const {
        return r->next_key_is(it.first, expected);
    }
    TextIn value(const ObjIter&) const { return {r, trial}; }
    bool skip(ObjIter&) const { return r->skip_value(trial); }

    struct ArrIter {
        bool first = true;
    };
    bool begin_array(ArrIter&) const { return r->begin_array(); }
    int next_element(ArrIter& it) const { return r->next_element(it.first); }
    TextIn element(const ArrIter&) const { return {r, trial}; }
    bool end_exact(ArrIter&, std::size_t) const { return r->end_array_exact(); }
};

// Values read from a tree; faults carry no position.
struct BufIn {
    const BufferedValue* v;
    Failure* f;
    bool owned = false;  // the tree is the reader's own: its texts may be moved out
    static constexpr bool buffered = true;

    Peek peek() const {
        switch (v->kind()) {
            case Kind::Null:
                return Peek::Null;
            case Kind::Bool:
                return Peek::Bool;
            case Kind::String:
                return Peek::String;
            case Kind::Array:
                return Peek::Array;
            case Kind::Object:
                return Peek::Object;
            default:
                return Peek::Number;
        }
    }
    bool read_number(Number& n) const {
        n = v->as_number();
        return true;
    }
    bool read_bool(bool& b) const {
        b = v->as_bool();
        return true;
    }
    bool read_null() const { return true; }
    bool read_string(std::string& s) const {
        if (owned)
            s = std::move(const_cast<BufferedValue*>(v)->as_string());
        else
            s = v->as_string();
        return true;
    }
    bool read_view(std::string_view& s) const {
        s = v->as_string();
        return true;
    }
    bool invalid_type(std::string_view expected) const {
        return fail("invalid type: " + describe(*v) + ", expected " + std::string(expected));
    }
    bool fail(std::string message) const {
        f->message = std::move(message);
        f->positioned = false;
        return false;
    }
    bool fail_duplicate(std::string_view key) const {
        return fail("duplicate field `" + std::string(key) + "`");
    }

    struct ObjIter {
        std::size_t i = 0;
        const BufferedValue* cur = nullptr;
    };
    bool begin_object(ObjIter&) const { return true; }
    int next_key(ObjIter& it, std::string_view& key) const {
        const Object& o = v->as_object();
        if (it.i == o.size())
            return 0;
        key = o[it.i].first;
        it.cur = &o[it.i].second;
        ++it.i;
        return 1;
    }
    bool next_key_is(ObjIter& it, std::string_view expected) const {
        const Object& o = v->as_object();
        if (it.i == o.size() || !same_key(o[it.i].first, expected))
            return false;
        it.cur = &o[it.i].second;
        ++it.i;
        return true;
    }
    BufIn value(const ObjIter& it) const { return {it.cur, f, owned}; }
    bool skip(ObjIter&) const { return true; }

    struct ArrIter {
        std::size_t i = 0;
        const BufferedValue* cur = nullptr;
    };
    bool begin_array(ArrIter&) const { return true; }
    int next_element(ArrIter& it) const {
        const Array& a = v->as_array();
        if (it.i == a.size())
            return 0;
        it.cur = &a[it.i++];
        return 1;
    }
    BufIn element(const ArrIter& it) const { return {it.cur, f, owned}; }
    bool end_exact(ArrIter& it, std::size_t expected) const {
        std::size_t size = v->as_array().size();
        if (it.i < size)
            return fail(invalid_length(size, in_sequence(expected)));
        return true;
    }
};

template <class T, class In>
bool read_value(In in, T& out);

// ---------------------------------------------------------------- scalars

template <class I, class In>
bool read_integer(In in, I& out) {
    constexpr std::string_view name = integer_name<I>();
    Peek k = in.peek();
    if (k != Peek::Number)
        return k == Peek::Error ? false : in.invalid_type(name);
    Number n;
    if (!in.read_number(n))
        return false;
    auto out_of_range = [&] {
        return in.fail("invalid value: " + describe(n) + ", expected " + std::string(name));
    };
    switch (n.kind) {
        case Kind::Unsigned:
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                return out_of_range();
            out = static_cast<I>(n.u);
            return true;
        case Kind::Signed:
            if constexpr (std::is_unsigned_v<I>) {
                return out_of_range();
            } else {
                if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
                    return out_of_range();
                out = static_cast<I>(n.i);
                return true;
            }
        default:
            return in.fail("invalid type: " + describe(n) + ", expected " + std::string(name));
    }
}

template <class F, class In>
bool read_float(In in, F& out) {
    constexpr std::string_view name = sizeof(F) == 4 ? "f32" : "f64";
    Peek k = in.peek();
    if (k != Peek::Number)
        return k == Peek::Error ? false : in.invalid_type(name);
    Number n;
    if (!in.read_number(n))
        return false;
    switch (n.kind) {
        case Kind::Unsigned:
            out = static_cast<F>(n.u);
            break;
        case Kind::Signed:
            out = static_cast<F>(n.i);
            break;
        default:
            out = static_cast<F>(n.f);
    }
    return true;
}

// ---------------------------------------------------------------- names (unit enums, tags)

// Names looked up by length, then by binary search among the names of that length: a lookup
// costs a few comparisons whatever the number of names (unions of a hundred variants, records
// of sixty keys).
template <std::size_t N>
struct NameIndex {
    static constexpr std::size_t longest = 32;  // longer names share the last bucket
    std::array<std::string_view, N> names{};    // by length, then bytes
    std::array<int, N> values{};
    std::array<std::uint16_t, longest + 2> starts{};  // names[starts[n]..starts[n + 1]): length n

    static constexpr bool before(std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
    static constexpr std::size_t bucket(std::size_t size) { return std::min(size, longest); }

    // `values[i]` is what `names[i]` gives; of two equal names the first listed wins.
    constexpr NameIndex(const std::array<std::string_view, N>& keys,
                        const std::array<int, N>& given) {
        names = keys;
        values = given;
        for (std::size_t i = 1; i < N; ++i)  // insertion sort: stable, and fine at build time
            for (std::size_t j = i; j > 0 && before(names[j], names[j - 1]); --j) {
                std::swap(names[j], names[j - 1]);
                std::swap(values[j], values[j - 1]);
            }
        std::size_t at = 0;
        for (std::size_t n = 0; n <= longest + 1; ++n) {
            while (at < N && bucket(names[at].size()) < n) ++at;
            starts[n] = static_cast<std::uint16_t>(at);
        }
    }

    // What `s` gives, or -1.
    int find(std::string_view s) const {
        std::size_t b = bucket(s.size());
        std::size_t lo = starts[b], hi = starts[b + 1];
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            if (before(names[mid], s))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < starts[b + 1] && same_key(names[lo], s) ? values[lo] : -1;
    }
};

// Looks a name up among the enum's names and aliases, then its fallback.
template <class E>
int enum_index(std::string_view s) {
    static constexpr auto index = [] {
        constexpr std::size_t n = UnitEnum<E>::names.size();
        constexpr std::size_t m = n + UnitEnum<E>::aliases.size();
        std::array<std::string_view, m> keys{};
        std::array<int, m> values{};
        for (std::size_t i = 0; i < n; ++i) {
            keys[i] = UnitEnum<E>::names[i];
            values[i] = static_cast<int>(i);
        }
        for (std::size_t i = 0; i < UnitEnum<E>::aliases.size(); ++i) {
            keys[n + i] = UnitEnum<E>::aliases[i].first;
            values[n + i] = static_cast<int>(UnitEnum<E>::aliases[i].second);
        }
        return NameIndex<m>(keys, values);
    }();
    int i = index.find(s);
    return i >= 0 ? i : UnitEnum<E>::fallback;
}

// A variant's position given in place of its name (trial reads only: any fault just ends the
// trial, so none is worded).
inline bool read_position(Reader& r, std::size_t count, int& index) {
    Number n;
    if (!r.read_number(n) || n.kind != Kind::Unsigned || n.u >= count)
        return false;
    index = static_cast<int>(n.u);
    return true;
}

// Every name a unit enum accepts, as the unknown-variant text lists them: its names in
// declaration order, each followed by its own aliases.
template <class E>
struct AcceptedNames {
    static constexpr auto make() {
        if constexpr (requires { UnitEnum<E>::aliases; }) {
            constexpr auto& names = UnitEnum<E>::names;
            constexpr auto& aliases = UnitEnum<E>::aliases;
            std::array<std::string_view, names.size() + aliases.size()> all{};
            std::size_t next = 0;
            for (std::size_t i = 0; i < names.size(); ++i) {
                all[next++] = names[i];
                for (const auto& [alias, value] : aliases)
                    if (static_cast<std::size_t>(value) == i)
                        all[next++] = alias;
            }
            return all;
        } else {
            return UnitEnum<E>::names;
        }
    }
    static constexpr auto names = make();
};

// A name given as a string or as a one-entry object whose value is null; `lookup` gives
// the index or -1, `accepted` lists every name for the unknown-variant text, `positions` is how
// many variants a number may name on the tree path (0: no number is taken), and
// `empty_for_null` lets the tree path take an empty object for the null. Text and tree rules
// differ (see the tree branch).
template <class In, class Lookup, class Names>
bool read_name(In in, const Names& accepted, Lookup lookup, std::size_t positions,
               bool empty_for_null, int& index) {
    auto unknown = [&](std::string_view s) {
        return in.fail(unknown_variant(s, accepted.data(), accepted.size()));
    };
    Peek k = in.peek();
    if (k == Peek::String) {
        std::string_view s;
        if (!in.read_view(s))
            return false;
        index = lookup(s);
        return index >= 0 ? true : unknown(s);
    }
    if constexpr (!In::buffered) {
        Reader& r = *in.r;
        if (in.trial && positions > 0 && k == Peek::Number)
            return read_position(r, positions, index);
        if (k != Peek::Object)
            return k == Peek::Error ? false : r.expected_value_error();
        if (!r.begin_object())
            return false;
        if (int c = r.peek(); c != '"') {
            if (c < 0)
                return r.fail_peek("EOF while parsing an object");
            return c == '}' ? r.expected_value_error() : r.fail_peek("key must be a string");
        }
        std::string_view s;
        if (!r.read_string(s))
            return false;
        index = lookup(s);
        if (index < 0)
            return unknown(s);
        if (!r.object_colon())
            return false;
        if (in.trial && empty_for_null && r.peek() == '{') {
            // The tree path takes an empty object for the null.
            bool first = true;
            std::string_view none;
            if (!r.begin_object() || r.next_key(first, none) != 0)
                return false;
            return r.close_single_entry_object();
        }
        if (r.peek() != 'n')
            return r.invalid_type("unit");
        if (!r.read_literal("null"))
            return false;
        return r.close_single_entry_object();
    } else {
        if (k == Peek::Object) {
            const Object& o = in.v->as_object();
            if (o.size() != 1)
                return in.fail("invalid value: map, expected map with a single key");
            index = lookup(o[0].first);
            if (index < 0)
                return unknown(o[0].first);
            const BufferedValue& v = o[0].second;
            if (v.is_null() ||
                (empty_for_null && v.kind() == Kind::Object && v.as_object().empty()))
                return true;
            return BufIn{&v, in.f}.invalid_type("unit");
        }
        if (positions > 0 && k == Peek::Number && in.v->kind() == Kind::Unsigned) {
            std::uint64_t i = in.v->as_u64();
            if (i >= positions)
                return in.fail("invalid value: integer `" + std::to_string(i) +
                               "`, expected variant index 0 <= i < " + std::to_string(positions));
            index = static_cast<int>(i);
            return true;
        }
        return in.invalid_type("string or map");
    }
}

template <class E, class In>
bool read_enum(In in, E& out) {
    int index = -1;
    constexpr std::size_t positions = index_on_buffered<E>() ? UnitEnum<E>::names.size() : 0;
    if (!read_name(in, AcceptedNames<E>::names, enum_index<E>, positions, !UnitEnum<E>::names_only,
                   index))
        return false;
    out = static_cast<E>(index);
    return true;
}

// ---------------------------------------------------------------- records

// Calls f(std::integral_constant<std::size_t, I>{}) for the I in [0, N) equal to `index` and
// gives its result; false when none is. One indexed call through a table built at compile time,
// whatever N.
template <std::size_t N, class F>
bool with_index(int index, F&& f) {
    using Fn = std::remove_reference_t<F>;
    static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<bool (*)(Fn&), N>{[](Fn& g) {
            return static_cast<bool>(g(std::integral_constant<std::size_t, I>{}));
        }...};
    }
    (std::make_index_sequence<N>{});
    if (index < 0 || static_cast<std::size_t>(index) >= N)
        return false;
    return table[static_cast<std::size_t>(index)](f);
}

// Every key a record answers to, primary keys first in declaration order, then aliases.
template <class T>
struct KeyTable {
    struct Slot {
        std::string_view key;
        int index = -1;
    };
    static constexpr std::size_t n = field_count<T>;
    static constexpr auto make() {
        using Names = std::array<std::string_view, 3>;
        const std::array<Names, n> keys = []<std::size_t... I>(std::index_sequence<I...>) {
            constexpr const auto& fields = Record<T>::fields;
            return std::array<Names, n>{Names{std::get<I>(fields).key,
                                              std::get<I>(fields).aliases[0],
                                              std::get<I>(fields).aliases[1]}...};
        }
        (std::make_index_sequence<n>{});
        std::array<Slot, n * 3> slots{};
        std::size_t used = n;
        for (std::size_t i = 0; i < n; ++i) {
            slots[i] = {keys[i][0], static_cast<int>(i)};
            for (std::size_t a = 1; a < 3; ++a)
                if (!keys[i][a].empty())
                    slots[used++] = {keys[i][a], static_cast<int>(i)};
        }
        return std::pair{slots, used};
    }
    static constexpr auto built = make();
    // The declared key of field `index`.
    static constexpr std::string_view key(int index) {
        return built.first[static_cast<std::size_t>(index)].key;
    }

    static int find(std::string_view key) {
        static constexpr auto index = [] {
            std::array<std::string_view, built.second> keys{};
            std::array<int, built.second> values{};
            for (std::size_t i = 0; i < built.second; ++i) {
                keys[i] = built.first[i].key;
                values[i] = built.first[i].index;
            }
            return NameIndex<built.second>(keys, values);
        }();
        return index.find(key);
    }
};

template <class T, class In>
bool read_field_at(int index, In in, T& out) {
    return with_index<field_count<T>>(index, [&](auto i) {
        return read_value(in, out.*(std::get<i()>(Record<T>::fields).member));
    });
}

// The record's default value, built once; absent fields are copied from it.
template <class T>
const T& defaults() {
    static const T value{};
    return value;
}

template <class V>
void assign_default(V& field, const V& preset) {
    if constexpr (std::is_copy_assignable_v<V>)
        field = preset;
    else
        field = V{};
}

// After an object: a required field not seen is missing; other absent fields take the default.
template <class T, class In, std::size_t... I>
bool settle_absent(In in, T& out, const std::bitset<sizeof...(I)>& seen,
                   std::index_sequence<I...>) {
    bool ok = true;
    [[maybe_unused]] auto one = [&](const auto& f, std::size_t i) {
        if (!ok || seen.test(i))
            return;
        if (f.presence == Presence::Required) {
            ok = in.fail("missing field `" + std::string(f.key) + "`");
            return;
        }
        assign_default(out.*(f.member), defaults<T>().*(f.member));
    };
    (one(std::get<I>(Record<T>::fields), I), ...);
    return ok;
}

// The entries of an open object, up to its end.
template <class T, class In>
bool read_record_entries(In in, typename In::ObjIter& it, T& out) {
    constexpr std::size_t n = field_count<T>;
    using Seq = std::make_index_sequence<n>;
    std::bitset<n> seen;
    std::size_t count = 0;  // fields seen
    // Keys mostly come in declaration order: while they do, each is matched at the cursor and
    // its value read into its field directly.
    bool failed = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        [[maybe_unused]] auto in_order = [&](auto i) {
            constexpr const auto& f = std::get<i()>(Record<T>::fields);
            if (!in.next_key_is(it, f.key))
                return false;
            seen.set(i());
            ++count;
            if (read_value(in.value(it), out.*(f.member)))
                return true;
            failed = true;
            return false;
        };
        (void)(in_order(std::integral_constant<std::size_t, I>{}) && ...);
    }
    (Seq{});
    if (failed)
        return false;
    std::string_view key;
    int hint = static_cast<int>(count);  // then the key after the last one is tried first
    for (;;) {
        int index;
        if (static_cast<std::size_t>(hint) < n && in.next_key_is(it, KeyTable<T>::key(hint))) {
            index = hint;
        } else {
            int r = in.next_key(it, key);
            if (r < 0)
                return false;
            if (r == 0)
                break;
            index = KeyTable<T>::find(key);
        }
        if (index < 0) {
            if constexpr (!In::buffered) {
                if (!in.reserved.empty() && same_key(key, in.reserved))
                    return false;
            }
            if (!in.skip(it))
                return false;
            continue;
        }
        if (seen.test(static_cast<std::size_t>(index)))
            return in.fail_duplicate(KeyTable<T>::key(index));
        seen.set(static_cast<std::size_t>(index));
        ++count;
        hint = index + 1;
        if (!read_field_at(index, in.value(it), out))
            return false;
    }
    return count == n || settle_absent(in, out, seen, Seq{});
}

template <class T, class In>
bool read_record_object(In in, T& out) {
    typename In::ObjIter it;
    if (!in.begin_object(it))
        return false;
    return read_record_entries(in, it, out);
}

template <class Owner, class T, class In>
bool read_record_array(In in, T& out) {
    constexpr std::size_t n = field_count<T>;
    typename In::ArrIter it;
    if (!in.begin_array(it))
        return false;
    bool ended = false;
    auto step = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        constexpr auto& f = std::get<I>(Record<T>::fields);
        if (!ended) {
            int r = in.next_element(it);
            if (r < 0)
                return false;
            if (r > 0)
                return read_value(in.element(it), out.*(f.member));
            ended = true;
        }
        if (f.presence != Presence::Defaulted)
            return in.fail(invalid_length(I, with_elements(record_expecting<T, Owner>(), n)));
        assign_default(out.*(f.member), defaults<T>().*(f.member));
        return true;
    };
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (step(std::integral_constant<std::size_t, I>{}) && ...);
    }
    (std::make_index_sequence<n>{});
    if (!ok)
        return false;
    return ended || in.end_exact(it, n);
}

// Owner: the union when the record is read as its struct variant, else void.
template <class Owner = void, class T, class In>
bool read_record(In in, T& out) {
    switch (in.peek()) {
        case Peek::Object:
            return read_record_object(in, out);
        case Peek::Array:
            if constexpr (!object_only<T>())
                return read_record_array<Owner>(in, out);
            [[fallthrough]];
        default:
            if constexpr (Record<T>::counted_in_type_errors)
                return in.invalid_type(with_elements(record_expecting<T, Owner>(), field_count<T>));
            return in.invalid_type(record_expecting<T, Owner>());
        case Peek::Error:
            return false;
    }
}

// ---------------------------------------------------------------- unions tagged inside

template <class U>
using variant_of_t = std::remove_cvref_t<decltype(std::declval<U&>().value)>;

// Reads the chosen variant from what the union's object or array left beside the tag.
template <class U, std::size_t I>
bool read_tagged_alternative(BufIn in, U& out) {
    constexpr VariantName v = TaggedUnion<U>::variants[I];
    auto& slot = out.value.template emplace<I>();
    if constexpr (v.shape == Shape::Unit) {
        (void)slot;
        if (in.v->kind() == Kind::Array && !in.v->as_array().empty())
            return in.fail(invalid_length(in.v->as_array().size(), in_sequence(0)));
        return true;
    } else if constexpr (Compiled<std::remove_cvref_t<decltype(slot)>>) {
        // The object form through the variant's own reader, compiled with the variant; only
        // the array form names the union.
        if (in.v->kind() == Kind::Object)
            return read_value(in, slot);
        if constexpr (!object_only<std::remove_cvref_t<decltype(slot)>>())
            return read_record_array<U>(in, slot);
        else
            return read_record<U>(in, slot);
    } else {
        return read_record<U>(in, slot);
    }
}

template <class U>
bool read_tagged_variant(int index, BufIn in, U& out) {
    return with_index<TaggedUnion<U>::variants.size()>(
        index, [&](auto i) { return read_tagged_alternative<U, i()>(in, out); });
}

// A union's tags in declaration order, for lookups and the unknown-variant text.
template <class D>
struct TagNames {
    static constexpr auto make() {
        std::array<std::string_view, D::variants.size()> names{};
        for (std::size_t i = 0; i < names.size(); ++i) names[i] = D::variants[i].tag;
        return names;
    }
    static constexpr auto names = make();
};

template <class U>
int variant_index(std::string_view s) {
    static constexpr auto index = [] {
        constexpr auto& names = TagNames<U>::names;
        std::array<int, names.size()> values{};
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i);
        return NameIndex<names.size()>(names, values);
    }();
    return index.find(s);
}

// Whether a tree may give a union's tag as the variant's position.
template <class D>
constexpr bool tag_positions() {
    if constexpr (requires { D::tag_positions; })
        return D::tag_positions;
    else
        return true;
}

// The tag of a union tagged inside: a string, or on the tree path also a variant position
// unless the union reads names only.
template <class D, class In>
bool read_tag_value(In in, int& index) {
    const auto& names = TagNames<D>::names;
    Peek k = in.peek();
    if (k == Peek::String) {
        std::string_view s;
        if (!in.read_view(s))
            return false;
        index = variant_index<D>(s);
        return index >= 0 ? true : in.fail(unknown_variant(s, names.data(), names.size()));
    }
    if constexpr (In::buffered) {
        if (tag_positions<D>() && in.v->kind() == Kind::Unsigned) {
            std::uint64_t i = in.v->as_u64();
            if (i >= names.size())
                return in.fail("invalid value: integer `" + std::to_string(i) +
                               "`, expected variant index 0 <= i < " +
                               std::to_string(names.size()));
            index = static_cast<int>(i);
            return true;
        }
    } else if (in.trial && tag_positions<D>() && k == Peek::Number) {
        return read_position(*in.r, names.size(), index);
    }
    if (k == Peek::Error)
        return false;
    return in.invalid_type("variant identifier");
}

// The common case read straight from the text: an object whose first key is the tag. The
// variant's entries are read in place under the tree path's rules; false (with the reader
// anywhere) when anything is off, and the caller then reads the union the buffered way, which
// gives the same value or the exact fault.
template <class U>
bool try_tagged_in_place(TextIn in, U& out) {
    using D = TaggedUnion<U>;
    Reader& r = *in.r;
    TextIn trial{in.r, true, D::tag};
    TextIn::ObjIter it;
    std::string_view key;
    int index = -1;
    if (!r.begin_object() || trial.next_key(it, key) != 1 || !same_key(key, D::tag) ||
        !read_tag_value<D>(TextIn{in.r, in.trial}, index))
        return false;
    return with_index<D::variants.size()>(index, [&](auto i) {
        auto& slot = out.value.template emplace<i()>();
        if constexpr (D::variants[i()].shape == Shape::Unit) {
            (void)slot;
            for (;;) {
                int k = trial.next_key(it, key);
                if (k <= 0)
                    return k == 0;
                if (same_key(key, D::tag) || !trial.skip(it))
                    return false;
            }
        } else {
            return read_record_entries(trial, it, slot);
        }
    });
}

template <class U, class In>
bool read_tagged(In in, U& out) {
    using D = TaggedUnion<U>;
    if constexpr (!In::buffered) {
        if (in.r->peek() == '{') {
            const Reader::Mark start = in.r->mark();
            if (try_tagged_in_place(in, out))
                return true;
            in.r->rewind(start);
        }
    }
    auto missing_tag = [] { return "missing field `" + std::string(D::tag) + "`"; };
    int index = -1;
    BufferedValue rest;
    Peek k = in.peek();
    if (k == Peek::Object) {
        Object entries;
        entries.reserve(4);
        typename In::ObjIter it;
        if (!in.begin_object(it))
            return false;
        std::string_view key;
        for (;;) {
            int r = in.next_key(it, key);
            if (r < 0)
                return false;
            if (r == 0)
                break;
            if (same_key(key, D::tag)) {
                if (index >= 0)
                    return in.fail_duplicate(D::tag);
                if (!read_tag_value<D>(in.value(it), index))
                    return false;
                continue;
            }
            entries.emplace_back(std::string(key), BufferedValue());
            if (!read_value(in.value(it), entries.back().second))
                return false;
        }
        if (index < 0)
            return in.fail(missing_tag());
        rest = BufferedValue(std::move(entries));
    } else if (k == Peek::Array) {
        typename In::ArrIter it;
        if (!in.begin_array(it))
            return false;
        int r = in.next_element(it);
        if (r < 0)
            return false;
        if (r == 0)
            return in.fail(missing_tag());
        if (!read_tag_value<D>(in.element(it), index))
            return false;
        Array items;
        for (;;) {
            r = in.next_element(it);
            if (r < 0)
                return false;
            if (r == 0)
                break;
            items.emplace_back();
            if (!read_value(in.element(it), items.back()))
                return false;
        }
        rest = BufferedValue(std::move(items));
    } else if (k == Peek::Error) {
        return false;
    } else {
        return in.invalid_type("internally tagged enum " + std::string(D::name));
    }
    if constexpr (In::buffered) {
        return read_tagged_variant(index, BufIn{&rest, in.f, true}, out);
    } else {
        Failure failure;
        if (read_tagged_variant(index, BufIn{&rest, &failure, true}, out))
            return true;
        if constexpr (variant_errors_positioned<U>())
            return in.r->adopt(std::move(failure));
        in.r->failure() = std::move(failure);
        return false;
    }
}

// ---------------------------------------------------------------- unions with a content key

template <class U, std::size_t I, class In>
bool read_adjacent_payload(In in, U& out) {
    using D = AdjacentUnion<U>;
    constexpr VariantName v = D::variants[I];
    auto& slot = out.value.template emplace<I>();
    using A = std::remove_cvref_t<decltype(slot)>;
    if constexpr (v.shape == Shape::Unit) {
        (void)slot;
        Peek k = in.peek();
        if (k == Peek::Null)
            return in.read_null();
        if (k == Peek::Error)
            return false;
        return in.invalid_type("unit variant " + std::string(D::name) + "::" + std::string(v.name));
    } else if constexpr (v.shape == Shape::Fields) {
        Peek k = in.peek();
        if (k == Peek::Object) {
            // Through the variant's own reader, compiled with the variant.
            if constexpr (Compiled<A>)
                return read_value(in, slot);
            else
                return read_record_object(in, slot);
        }
        if (k == Peek::Error)
            return false;
        return in.invalid_type(record_expecting<A, U>());
    } else {
        auto& held = slot.*Payload<A>::member;
        using M = std::remove_cvref_t<decltype(held)>;
        if constexpr (IsUniquePtr<M>::value) {
            // A payload held on the heap is still required: null goes to its own reader.
            held = std::make_unique<typename M::element_type>();
            return read_value(in, *held);
        } else {
            return read_value(in, held);
        }
    }
}

template <class U, class In>
bool read_adjacent_payload_at(int index, In in, U& out) {
    return with_index<AdjacentUnion<U>::variants.size()>(
        index, [&](auto i) { return read_adjacent_payload<U, i()>(in, out); });
}

// A tag without content: unit and optional variants are complete, the others lack it.
template <class U, class In>
bool settle_missing_content(int index, In in, U& out) {
    using D = AdjacentUnion<U>;
    return with_index<D::variants.size()>(index, [&](auto i) {
        constexpr Shape s = D::variants[i()].shape;
        if constexpr (s == Shape::Unit || s == Shape::OptionalPayload) {
            out.value.template emplace<i()>();
            return true;
        } else {
            return in.fail("missing field `" + std::string(D::content) + "`");
        }
    });
}

template <class U, class In>
bool read_adjacent(In in, U& out) {
    using D = AdjacentUnion<U>;
    const auto& names = TagNames<D>::names;
    auto expecting = [] { return "adjacently tagged enum " + std::string(D::name); };
    Peek k = in.peek();
    if (k == Peek::Array) {
        typename In::ArrIter it;
        if (!in.begin_array(it))
            return false;
        int r = in.next_element(it);
        if (r < 0)
            return false;
        if (r == 0)
            return in.fail(invalid_length(0, expecting()));
        // The tag as in a union tagged inside: a tree may give the variant's position.
        int index = -1;
        if (!read_tag_value<D>(in.element(it), index))
            return false;
        r = in.next_element(it);
        if (r < 0)
            return false;
        if (r == 0)
            return in.fail(invalid_length(1, expecting()));
        if (!read_adjacent_payload_at(index, in.element(it), out))
            return false;
        return in.end_exact(it, 2);
    }
    if (k != Peek::Object)
        return k == Peek::Error ? false : in.invalid_type(expecting());

    typename In::ObjIter it;
    if (!in.begin_object(it))
        return false;
    int index = -1;
    bool content_seen = false;
    BufferedValue early;  // the content when it came before the tag (text path)
    const BufferedValue* early_tree = nullptr;
    std::string_view key;
    for (;;) {
        int r = in.next_key(it, key);
        if (r < 0)
            return false;
        if (r == 0)
            break;
        if (same_key(key, D::tag)) {
            if (index >= 0)
                return in.fail_duplicate(D::tag);
            auto lookup = [](std::string_view s) { return variant_index<D>(s); };
            if (!read_name(in.value(it), names, lookup, 0, true, index))
                return false;
            if (!content_seen)
                continue;
            if constexpr (In::buffered) {
                if (!read_adjacent_payload_at(index, BufIn{early_tree, in.f}, out))
                    return false;
            } else {
                Failure failure;
                if (!read_adjacent_payload_at(index, BufIn{&early, &failure, true}, out))
                    return in.r->adopt(std::move(failure));
            }
        } else if (same_key(key, D::content)) {
            if (content_seen)
                return in.fail_duplicate(D::content);
            content_seen = true;
            if (index >= 0) {
                if (!read_adjacent_payload_at(index, in.value(it), out))
                    return false;
            } else if constexpr (In::buffered) {
                early_tree = in.value(it).v;
            } else {
                if (!in.r->read_buffered(early))
                    return false;
            }
        } else if (!in.skip(it)) {
            return false;
        }
    }
    if (index < 0)
        return in.fail("missing field `" + std::string(D::tag) + "`");
    if (!content_seen)
        return settle_missing_content(index, in, out);
    return true;
}

// ---------------------------------------------------------------- dispatch

template <class T, class In>
bool read_value(In in, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        Peek k = in.peek();
        if (k == Peek::Bool)
            return in.read_bool(out);
        return k == Peek::Error ? false : in.invalid_type("a boolean");
    } else if constexpr (std::is_integral_v<T>) {
        return read_integer(in, out);
    } else if constexpr (std::is_floating_point_v<T>) {
        return read_float(in, out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        Peek k = in.peek();
        if (k == Peek::String)
            return in.read_string(out);
        return k == Peek::Error ? false : in.invalid_type("a string");
    } else if constexpr (std::is_same_v<T, BufferedValue>) {
        if constexpr (In::buffered) {
            if (in.owned)
                out = std::move(*const_cast<BufferedValue*>(in.v));
            else
                out = *in.v;
            return true;
        } else {
            return in.r->read_buffered(out);
        }
    } else if constexpr (IsOptional<T>::value || IsUniquePtr<T>::value) {
        // An owning pointer is an optional value held on the heap: null is none.
        Peek k = in.peek();
        if (k == Peek::Null) {
            out.reset();
            return in.read_null();
        }
        if (k == Peek::Error)
            return false;
        if constexpr (IsOptional<T>::value) {
            return read_value(in, out.emplace());
        } else {
            out = std::make_unique<typename T::element_type>();
            return read_value(in, *out);
        }
    } else if constexpr (IsVector<T>::value) {
        Peek k = in.peek();
        if (k != Peek::Array)
            return k == Peek::Error ? false : in.invalid_type("a sequence");
        typename In::ArrIter it;
        if (!in.begin_array(it))
            return false;
        out.clear();
        for (;;) {
            int r = in.next_element(it);
            if (r < 0)
                return false;
            if (r == 0)
                return true;
            if (out.capacity() == 0)
                out.reserve(4);  // most lists are short; skips the 1, 2, 4 regrowth
            if (!read_value(in.element(it), out.emplace_back()))
                return false;
        }
    } else if constexpr (IsStdArray<T>::value) {
        constexpr std::size_t n = std::tuple_size_v<T>;
        auto expecting = [] { return "an array of length " + std::to_string(n); };
        Peek k = in.peek();
        if (k != Peek::Array)
            return k == Peek::Error ? false : in.invalid_type(expecting());
        typename In::ArrIter it;
        if (!in.begin_array(it))
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            int r = in.next_element(it);
            if (r < 0)
                return false;
            if (r == 0)
                return in.fail(invalid_length(i, expecting()));
            if (!read_value(in.element(it), out[i]))
                return false;
        }
        return in.end_exact(it, n);
    } else if constexpr (IsStringMap<T>::value) {
        Peek k = in.peek();
        if (k != Peek::Object)
            return k == Peek::Error ? false : in.invalid_type("a map");
        typename In::ObjIter it;
        if (!in.begin_object(it))
            return false;
        out.clear();
        std::string_view key;
        for (;;) {
            int r = in.next_key(it, key);
            if (r < 0)
                return false;
            if (r == 0)
                return true;
            std::string name(key);
            typename T::mapped_type item{};
            if (!read_value(in.value(it), item))
                return false;
            out.insert_or_assign(std::move(name), std::move(item));
        }
    } else if constexpr (IsPayload<T>) {
        return read_value(in, out.*Payload<T>::member);
    } else if constexpr (Compiled<T>) {
        if constexpr (In::buffered)
            return brivol_read_tree(*in.v, *in.f, in.owned, out);
        else
            return brivol_read_text(*in.r, out, in.trial);
    } else {
        static_assert(sizeof(T) == 0, "no JSON declaration for this type");
    }
}

// A declared type's own reader, compiled once by BRIVOL_COMPILE in its family's source.
template <class T, class In>
bool read_declared(In in, T& out) {
    if constexpr (IsRecord<T>) {
        if constexpr (std::tuple_size_v<decltype(read_as_rule<T>())> != 0) {
            constexpr auto rule = std::get<0>(read_as_rule<T>());
            typename decltype(rule)::read_type read{};
            if (!read_value(in, read))
                return false;
            out = rule.convert(std::move(read));
            return true;
        } else {
            return read_record(in, out);
        }
    } else if constexpr (IsUnitEnum<T>)
        return read_enum(in, out);
    else if constexpr (IsTaggedUnion<T>)
        return read_tagged(in, out);
    else
        return read_adjacent(in, out);
}

// ---------------------------------------------------------------- writing

template <class T>
void write_value(Writer& w, const T& v);

// The write rules are known at compile time: a member compared with its default only where a
// rule asks for it (not every member type has ==).
template <class T, std::size_t I>
void write_field(Writer& w, const T& v) {
    static constexpr auto field = std::get<I>(Record<T>::fields);
    const auto& value = v.*(field.member);
    if constexpr (field.write == WriteRule::Never) {
        return;
    } else {
        if constexpr (field.write == WriteRule::UnlessNone) {
            if (!value)
                return;
        } else if constexpr (field.write == WriteRule::UnlessDefault) {
            if (value == defaults<T>().*(field.member))
                return;
        }
        w.declared_key(field.key);
        write_value(w, value);
    }
}

template <class T>
void write_fields(Writer& w, const T& v) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (write_field<T, I>(w, v), ...);
    }
    (std::make_index_sequence<field_count<T>>{});
}

template <class T>
void write_value(Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        w.u64(v);
    } else if constexpr (std::is_integral_v<T>) {
        w.i64(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        w.f64(static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        w.string(v);
    } else if constexpr (std::is_same_v<T, BufferedValue>) {
        w.value(v);
    } else if constexpr (IsOptional<T>::value || IsUniquePtr<T>::value) {
        if (v)
            write_value(w, *v);
        else
            w.null();
    } else if constexpr (IsVector<T>::value || IsStdArray<T>::value) {
        w.begin_array();
        for (const auto& item : v) {
            w.element();
            write_value(w, item);
        }
        w.end_array();
    } else if constexpr (IsStringMap<T>::value) {
        w.begin_object();
        for (const auto& [k, item] : v) {
            w.key(k);
            write_value(w, item);
        }
        w.end_object();
    } else if constexpr (IsPayload<T>) {
        write_value(w, v.*Payload<T>::member);
    } else if constexpr (Compiled<T>) {
        brivol_write(w, v);
    } else {
        static_assert(sizeof(T) == 0, "no JSON declaration for this type");
    }
}

// A declared type's own writer, compiled once by BRIVOL_COMPILE in its family's source.
template <class T>
void write_declared(Writer& w, const T& v) {
    if constexpr (IsRecord<T>) {
        w.begin_object();
        write_fields(w, v);
        w.end_object();
    } else if constexpr (IsUnitEnum<T>) {
        w.string(UnitEnum<T>::names[static_cast<std::size_t>(v)]);
    } else if constexpr (IsTaggedUnion<T>) {
        using D = TaggedUnion<T>;
        w.begin_object();
        w.declared_key(D::tag);
        w.string(D::variants[v.value.index()].tag);
        std::visit(
            [&](const auto& alt) {
                if constexpr (IsRecord<std::remove_cvref_t<decltype(alt)>>)
                    write_fields(w, alt);
            },
            v.value);
        w.end_object();
    } else if constexpr (IsAdjacentUnion<T>) {
        using D = AdjacentUnion<T>;
        w.begin_object();
        w.declared_key(D::tag);
        std::size_t index = v.value.index();
        w.string(D::variants[index].tag);
        if (D::variants[index].shape != Shape::Unit) {
            w.declared_key(D::content);
            std::visit(
                [&](const auto& alt) {
                    using A = std::remove_cvref_t<decltype(alt)>;
                    if constexpr (IsRecord<A>) {  // a struct variant, written with its union
                        w.begin_object();
                        write_fields(w, alt);
                        w.end_object();
                    } else {
                        write_value(w, alt);
                    }
                },
                v.value);
        }
        w.end_object();
    }
}

}  // namespace detail

// ---------------------------------------------------------------- entry points

namespace detail {

template <class T>
bool read_undeclared(Reader& reader, T& out) {
    return read_value(TextIn{&reader}, out);
}

template <class T>
bool read_undeclared(const BufferedValue& value, Failure& failure, T& out) {
    return read_value(BufIn{&value, &failure}, out);
}

template <class T>
void write_undeclared(Writer& writer, const T& value) {
    write_value(writer, value);
}

}  // namespace detail
}  // namespace brivol::json

// Defines, in a family's source, the readers and writer of the family's declared types (inside
// the namespace that declares them); nowhere else are they compiled.
#define BRIVOL_COMPILE(...) BOOST_DESCRIBE_PP_FOR_EACH(BRIVOL_COMPILE_ONE, ~, __VA_ARGS__)

#define BRIVOL_COMPILE_ONE(_, T)                                                                   \
    [[maybe_unused]] bool brivol_read_text(::brivol::json::Reader& reader, T& out, bool trial) {   \
        return ::brivol::json::detail::read_declared(                                              \
            ::brivol::json::detail::TextIn{&reader, trial}, out);                                  \
    }                                                                                              \
    [[maybe_unused]] bool brivol_read_tree(const ::brivol::json::BufferedValue& value,             \
                                           ::brivol::json::Failure& failure, bool owned, T& out) { \
        return ::brivol::json::detail::read_declared(                                              \
            ::brivol::json::detail::BufIn{&value, &failure, owned}, out);                          \
    }                                                                                              \
    [[maybe_unused]] void brivol_write(::brivol::json::Writer& writer, const T& value) {           \
        ::brivol::json::detail::write_declared(writer, value);                                     \
    }
