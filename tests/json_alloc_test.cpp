// Skipping unknown keys costs no allocation: counted with a replaced global operator new.
#include "model/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Counts calls, not bytes. Array new lands here too, because the library's default operator new[]
// calls the plain form replaced below.
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken here for exhausted memory, so a zero-byte
    // request asks for one byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace brivol;

long allocations_for(std::string_view text) {
    long before = allocations.load();
    auto r = json::from_json<TikTokProfile>(text);
    // Read before the EXPECT below, whose message may itself allocate. Frees are not subtracted.
    long after = allocations.load();
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return after - before;
}

TEST(JsonAllocations, SkippedKeysAllocateNothing) {
    // Both texts give the same four known keys the same values, so a higher count for the second
    // comes from the keys it skips.
    const std::string plain =
        R"({"user_id":1,"username":"a","nickname":"b","avatar":"https://exemple.fr/un/long/chemin/avatar.webp"})";
    const std::string padded =
        R"({"zz_first":{"a":[1,2,3,{"b":"une valeur assez longue pour le tas \u00e9\n"}],"c":null},)"
        R"("user_id":1,"username":"a","un_champ_inconnu_au_nom_tres_long":"texte long, avec \"guillemets\" et \\",)"
        R"("nickname":"b","liste":[[[[[]]]],true,false,-1.5e10],)"
        R"("avatar":"https://exemple.fr/un/long/chemin/avatar.webp","fin":"x"})";
    long baseline = allocations_for(plain);
    EXPECT_EQ(allocations_for(padded), baseline);
}

}  // namespace
