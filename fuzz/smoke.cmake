# The fuzz targets built with clang beside the main build (build/fuzz), and a short run of each
# as a test: a fixed number of inputs from a fixed seed.
find_program(BRIVOL_CLANGXX NAMES clang++ clang++-14 REQUIRED)
include(ExternalProject)
set(brivol_fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(brivol_fuzz
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${brivol_fuzz_dir}
    CMAKE_ARGS -G Ninja -DCMAKE_CXX_COMPILER=${BRIVOL_CLANGXX} -DBRIVOL_FUZZ=ON
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVOL_WERROR=${BRIVOL_WERROR}
               -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${brivol_fuzz_dir} --target brivol_fuzzers
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
foreach(name json_fuzz page_message_fuzz text_fuzz files_fuzz)
    add_test(NAME fuzz_smoke_${name}
             COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh --build-dir ${brivol_fuzz_dir}
                     --runs 20000 ${name})
endforeach()
