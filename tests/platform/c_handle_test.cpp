#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/c_handle.hpp"

using namespace brivol;

namespace {

int objects[] = {1, 2, 3, 4};
std::vector<std::string> freed;  // what each free function was handed, in order

void free_pointer(int* p) {
    freed.push_back("pointer " + std::to_string(*p));
}
void free_address(int** p) {
    freed.push_back("address " + std::to_string(**p));
    *p = nullptr;
}
void free_untyped(void* p) {
    freed.push_back("untyped " + std::to_string(*static_cast<int*>(p)));
}

// A free function gets the pointer when it takes one, even untyped, else the pointer's address;
// an empty handle frees nothing.
TEST(CHandle, EachObjectGoesOnceToItsFreeFunction) {
    freed.clear();
    {
        CHandle<int, free_pointer> a(&objects[0]);
        CHandle<int, free_address> b(&objects[1]);
        CHandle<int, free_untyped> c(&objects[2]);
        CHandle<int, free_pointer> empty;
        CHandle<int, free_address> moved(&objects[3]);
        auto taken = std::move(moved);
    }
    EXPECT_EQ(freed,
              (std::vector<std::string>{"address 4", "untyped 3", "address 2", "pointer 1"}));
}

}  // namespace
