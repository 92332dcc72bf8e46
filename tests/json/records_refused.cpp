// Declarations the build must refuse, one per CASE (see tests/CMakeLists.txt): each is compiled
// alone and must fail with its own message.
#include "json/record.hpp"

#include <optional>
#include <variant>

namespace {

enum class Side : std::uint8_t { Left, Right };

struct Pair {
    int a = 0;
    int b = 0;
};

struct Holder {
    std::variant<Pair> value;
};

#if CASE == 0  // accepted: the other cases fail for their own fault only
BRIVOL_RECORD(Pair, Strict, a, b)
#elif CASE == 1  // a member left out
BRIVOL_RECORD(Pair, Strict, a)
#elif CASE == 2  // a misspelt rule
BRIVOL_RECORD(Pair, Strict, a, b)
BRIVOL_RULES(Pair, defalted(&Pair::a))
#elif CASE == 3  // a misspelt family
BRIVOL_RECORD(Pair, Stict, a, b)
#elif CASE == 4  // a rule of another kind of type
BRIVOL_ENUM(Side, "left", "right")
BRIVOL_RULES(Side, object_only)
#elif CASE == 5  // omitted_when_none on a member that is never none
BRIVOL_RECORD(Pair, Strict, a, b)
BRIVOL_RULES(Pair, omitted_when_none(&Pair::a))
#elif CASE == 6  // a union with more tags than alternatives
BRIVOL_RECORD(Pair, Strict, a, b)
BRIVOL_TAGGED(Holder, "type", "pair", "other")
#endif

#if CASE == 4
BRIVOL_COMPILE(Side)
#elif CASE == 6
BRIVOL_COMPILE(Pair, Holder)
#else
BRIVOL_COMPILE(Pair)
#endif

}  // namespace
