#pragma once

// BRIVOL_PP_FOR_EACH(F, a, x...): F(a, x) for each non-empty x, for up to 64 items (the
// preprocessor helpers of Boost.Describe stop at 52, and the largest record has more fields).

#include <boost/describe/detail/pp_utilities.hpp>

#define BRIVOL_PP_FOR_EACH(F, a, ...) \
    BOOST_DESCRIBE_PP_CAT(BRIVOL_PP_FE_, BRIVOL_PP_COUNT(__VA_ARGS__))(F, a, __VA_ARGS__)

#define BRIVOL_PP_COUNT(...)                                                                       \
    BRIVOL_PP_COUNT_I(__VA_ARGS__, 64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, \
                      48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30,  \
                      29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11,  \
                      10, 9, 8, 7, 6, 5, 4, 3, 2, 1)
#define BRIVOL_PP_COUNT_I(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, \
                          _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30,  \
                          _31, _32, _33, _34, _35, _36, _37, _38, _39, _40, _41, _42, _43, _44,  \
                          _45, _46, _47, _48, _49, _50, _51, _52, _53, _54, _55, _56, _57, _58,  \
                          _59, _60, _61, _62, _63, _64, N, ...)                                  \
    N

#define BRIVOL_PP_FE_1(F, a, x) BOOST_DESCRIBE_PP_CALL(F, a, x)
#define BRIVOL_PP_FE_2(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_1(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_3(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_2(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_4(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_3(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_5(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_4(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_6(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_5(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_7(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_6(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_8(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_7(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_9(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_8(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_10(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_9(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_11(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_10(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_12(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_11(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_13(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_12(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_14(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_13(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_15(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_14(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_16(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_15(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_17(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_16(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_18(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_17(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_19(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_18(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_20(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_19(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_21(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_20(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_22(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_21(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_23(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_22(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_24(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_23(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_25(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_24(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_26(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_25(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_27(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_26(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_28(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_27(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_29(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_28(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_30(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_29(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_31(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_30(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_32(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_31(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_33(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_32(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_34(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_33(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_35(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_34(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_36(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_35(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_37(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_36(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_38(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_37(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_39(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_38(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_40(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_39(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_41(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_40(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_42(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_41(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_43(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_42(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_44(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_43(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_45(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_44(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_46(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_45(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_47(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_46(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_48(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_47(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_49(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_48(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_50(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_49(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_51(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_50(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_52(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_51(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_53(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_52(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_54(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_53(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_55(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_54(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_56(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_55(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_57(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_56(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_58(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_57(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_59(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_58(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_60(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_59(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_61(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_60(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_62(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_61(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_63(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_62(F, a, __VA_ARGS__)
#define BRIVOL_PP_FE_64(F, a, x, ...) \
    BOOST_DESCRIBE_PP_CALL(F, a, x) BRIVOL_PP_FE_63(F, a, __VA_ARGS__)
