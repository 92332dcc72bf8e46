# The test driver: the backend on the headless shell, driven by JSON lines on stdin.
find_package(OpenSSL 3 REQUIRED)
add_executable(brivol-driver ${CMAKE_CURRENT_SOURCE_DIR}/driver/driver.cpp)
target_link_libraries(brivol-driver PRIVATE brivol_desktop OpenSSL::Crypto)
set_target_properties(brivol-driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

if(TARGET driver_test)
    add_dependencies(driver_test brivol-driver)
    target_compile_definitions(driver_test PRIVATE
                               BRIVOL_DRIVER="$<TARGET_FILE:brivol-driver>")
endif()
