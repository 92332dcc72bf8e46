# The game mod's archive, zipped from mod/ at build time and compiled into brivol_desktop as
# `mod_archive()`. A fixed time stamp keeps the entries' dates from following the checkout.
set(brivol_mod_dir ${CMAKE_SOURCE_DIR}/mod)
set(brivol_mod_entries META-INF/MANIFEST.MF fabric.mod.json)
set(brivol_mod_jar ${CMAKE_CURRENT_BINARY_DIR}/brivol-minecraft.jar)
set(brivol_mod_cpp ${CMAKE_CURRENT_BINARY_DIR}/mod_archive.cpp)
list(TRANSFORM brivol_mod_entries PREPEND ${brivol_mod_dir}/ OUTPUT_VARIABLE brivol_mod_inputs)

add_custom_command(
    OUTPUT ${brivol_mod_jar}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${brivol_mod_jar}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${brivol_mod_jar} --format=zip
            "--mtime=2026-01-01 00:00:00 UTC" ${brivol_mod_entries}
    WORKING_DIRECTORY ${brivol_mod_dir}
    DEPENDS ${brivol_mod_inputs}
    COMMENT "Zipping the game mod's archive"
    VERBATIM)

add_custom_command(
    OUTPUT ${brivol_mod_cpp}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${brivol_mod_jar} -DOUTPUT=${brivol_mod_cpp}
            -DFUNCTION=mod_archive -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_file.cmake
    DEPENDS ${brivol_mod_jar} ${CMAKE_CURRENT_SOURCE_DIR}/embed_file.cmake
    COMMENT "Embedding the game mod's archive"
    VERBATIM)
