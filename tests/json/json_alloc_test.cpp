// Skipping unknown keys costs no allocation: counted with a replaced global operator new.
#include "model/server.hpp"

#include <gtest/gtest.h>

#include "support/counting_new.hpp"

namespace {

using namespace brivol;
using testing_support::allocations;

// The second count is taken before the EXPECT, whose messages may allocate, and while the record
// is still alive; only the read itself lies between the two.
std::uint64_t allocations_for(std::string_view text) {
    const auto before = allocations.load();
    auto r = json::from_json<TikTokProfile>(text);
    const auto after = allocations.load();
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return after - before;
}

TEST(JsonAllocations, SkippedKeysAllocateNothing) {
    // Both texts give the same record, so the strings it keeps cost the same and any difference is
    // down to the skipped keys, placed first, between and last. The baseline itself need not be
    // zero.
    const std::string plain =
        R"({"user_id":1,"username":"a","nickname":"b","avatar":"https://exemple.fr/un/long/chemin/avatar.webp"})";
    const std::string padded =
        R"({"zz_first":{"a":[1,2,3,{"b":"une valeur assez longue pour le tas \u00e9\n"}],"c":null},)"
        R"("user_id":1,"username":"a","un_champ_inconnu_au_nom_tres_long":"texte long, avec \"guillemets\" et \\",)"
        R"("nickname":"b","liste":[[[[[]]]],true,false,-1.5e10],)"
        R"("avatar":"https://exemple.fr/un/long/chemin/avatar.webp","fin":"x"})";
    const auto baseline = allocations_for(plain);
    EXPECT_EQ(allocations_for(padded), baseline);
}

}  // namespace
