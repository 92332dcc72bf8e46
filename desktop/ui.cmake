# The embedded interface files (brivol_assets) and the GTK/WebKit shell (brivol_gtk).
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_program(NPM npm REQUIRED)

set(brivol_ui_dir ${CMAKE_SOURCE_DIR}/ui)

# Host tool: turns ui/ into the C++ asset table.
add_executable(pack_ui ${CMAKE_CURRENT_SOURCE_DIR}/tools/pack_ui.cpp)
target_link_libraries(pack_ui PRIVATE brivol_shared PkgConfig::BROTLI OpenSSL::Crypto)

# The overlay fonts come from the npm registry, pinned by ui/package-lock.json.
set(brivol_npm_dir ${CMAKE_BINARY_DIR}/ui-npm)
set(brivol_npm_stamp ${brivol_npm_dir}/installed.stamp)
add_custom_command(
    OUTPUT ${brivol_npm_stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${brivol_npm_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${brivol_ui_dir}/package.json ${brivol_ui_dir}/package-lock.json
            ${brivol_npm_dir}
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/npm_ci.sh ${NPM} ${brivol_npm_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${brivol_npm_stamp}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS ${brivol_ui_dir}/package.json ${brivol_ui_dir}/package-lock.json
            ${CMAKE_CURRENT_SOURCE_DIR}/npm_ci.sh
    COMMENT "Installing the interface fonts from npm"
    VERBATIM)
# Built on its own first by scripts/build.sh whenever what it builds needs the fonts.
add_custom_target(brivol_fonts DEPENDS ${brivol_npm_stamp})

# The licences page reads the copyright file of each listed package, and the package's version.
file(STRINGS ${brivol_ui_dir}/licences.list brivol_licence_lines)
set(brivol_copyright_files)
foreach(line IN LISTS brivol_licence_lines)
    string(STRIP "${line}" package)
    if(package AND NOT package MATCHES "^#")
        list(APPEND brivol_copyright_files /usr/share/doc/${package}/copyright)
    endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${brivol_ui_dir}/licences.list)

file(GLOB_RECURSE brivol_ui_public CONFIGURE_DEPENDS ${brivol_ui_dir}/public/*)
set(brivol_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp)
add_custom_command(
    OUTPUT ${brivol_assets_cpp}
    COMMAND pack_ui --public ${brivol_ui_dir}/public --fonts-list ${brivol_ui_dir}/fonts.list
            --node-modules ${brivol_npm_dir}/node_modules
            --licences-list ${brivol_ui_dir}/licences.list --dpkg-status /var/lib/dpkg/status
            --doc-dir /usr/share/doc --out ${brivol_assets_cpp}
    DEPENDS pack_ui ${brivol_ui_public} ${brivol_ui_dir}/fonts.list
            ${brivol_ui_dir}/licences.list ${brivol_npm_stamp} ${brivol_copyright_files}
    COMMENT "Packing the interface files"
    VERBATIM)

add_library(brivol_assets STATIC ${CMAKE_CURRENT_SOURCE_DIR}/src/assets.cpp ${brivol_assets_cpp})
target_link_libraries(brivol_assets PUBLIC brivol_desktop PRIVATE PkgConfig::BROTLI)

# The icon files that the configuration names, drawn from the logo by GdkPixbuf's SVG loader; the
# window's icons among them are compiled into the GTK shell.
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(make_icons ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_icons.cpp)
target_link_libraries(make_icons PRIVATE PkgConfig::GDK_PIXBUF)
set(brivol_icons_dir ${CMAKE_CURRENT_BINARY_DIR}/config/icons)
set(brivol_icons_cpp ${CMAKE_CURRENT_BINARY_DIR}/window_icons.cpp)
set(brivol_icon_files)
foreach(name 32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico)
    list(APPEND brivol_icon_files ${brivol_icons_dir}/${name})
endforeach()
add_custom_command(
    OUTPUT ${brivol_icons_cpp} ${brivol_icon_files}
    COMMAND make_icons --logo ${brivol_ui_dir}/logo.svg --icons ${brivol_icons_dir}
            --out ${brivol_icons_cpp}
    DEPENDS make_icons ${brivol_ui_dir}/logo.svg
    COMMENT "Making the icon files from the logo"
    VERBATIM)
add_custom_target(brivol_icons DEPENDS ${brivol_icons_cpp} ${brivol_icon_files})

# The scripts that the GTK shell puts into its pages, compiled in as `page_script_<name>()`.
set(brivol_page_scripts_cpp)
foreach(name shell dialog opener updater delivery)
    set(script ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/scripts/${name}.js)
    set(script_cpp ${CMAKE_CURRENT_BINARY_DIR}/page_script_${name}.cpp)
    add_custom_command(
        OUTPUT ${script_cpp}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${script} -DOUTPUT=${script_cpp}
                -DFUNCTION=page_script_${name} -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_file.cmake
        DEPENDS ${script} ${CMAKE_CURRENT_SOURCE_DIR}/embed_file.cmake
        COMMENT "Embedding the page script ${name}.js"
        VERBATIM)
    list(APPEND brivol_page_scripts_cpp ${script_cpp})
endforeach()

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
set(brivol_gtk_sources gtk_dialogs.cpp gtk_host.cpp gtk_opener.cpp gtk_support.cpp
                       gtk_windows.cpp page_scripts.cpp)
list(TRANSFORM brivol_gtk_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/)
add_library(brivol_gtk STATIC ${brivol_gtk_sources} ${brivol_page_scripts_cpp} ${brivol_icons_cpp})
target_link_libraries(brivol_gtk PUBLIC brivol_desktop brivol_assets PRIVATE PkgConfig::WEBKIT)
