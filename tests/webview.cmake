# The asset table's tests and the window test of the real program under Xvfb.
if(TARGET brivol_assets)
    find_package(PkgConfig REQUIRED)
    find_package(OpenSSL 3 REQUIRED)
    pkg_check_modules(BROTLI_ENCODER REQUIRED IMPORTED_TARGET libbrotlienc)
    target_link_libraries(assets_test PRIVATE brivol_assets PkgConfig::BROTLI_ENCODER
                                              OpenSSL::Crypto)
endif()

if(TARGET brivol_gtk AND TARGET webview_test)
    find_program(XVFB Xvfb REQUIRED)
    add_dependencies(webview_test brivol)
    target_link_libraries(webview_test PRIVATE brivol_gtk)
    target_compile_definitions(webview_test PRIVATE BRIVOL_PROGRAM="$<TARGET_FILE:brivol>")
endif()
