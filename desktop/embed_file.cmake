# cmake -DINPUT=<file> -DOUTPUT=<source> -DFUNCTION=<name> -P embed_file.cmake
# Writes a C++ source defining `std::string_view brivol::<name>()` over the file's bytes.
get_filename_component(name "${INPUT}" NAME)
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
     "// Generated from ${name} when the program is built.\n"
     "#include <string_view>\n\n"
     "namespace brivol {\n"
     "namespace {\n"
     "const unsigned char bytes[] = {\n${bytes}};\n"
     "}  // namespace\n\n"
     "std::string_view ${FUNCTION}() {\n"
     "    return {reinterpret_cast<const char*>(bytes), sizeof bytes};\n"
     "}\n\n"
     "}  // namespace brivol\n")
