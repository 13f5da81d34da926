# Writes a C++ source holding the bytes of the codebook file, or an empty definition when the file does not
# exist yet. Run at build time:  cmake -DINPUT=<codebook.bin> -DOUTPUT=<source> -P embed_codebook.cmake
# The output is only replaced when its content changes, so an unchanged codebook recompiles nothing.
set(expected 37376)
if(EXISTS "${INPUT}")
  file(SIZE "${INPUT}" size)
  if(NOT size EQUAL expected)
    message(FATAL_ERROR "${INPUT}: ${size} bytes, expected ${expected}")
  endif()
  file(READ "${INPUT}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
                       "\\1\n" bytes "${bytes}")
  set(present true)
else()
  set(bytes "0")
  set(present false)
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from recognizer/data/codebook.bin by embed_codebook.cmake; do not edit.\n"
  "#include <cstdint>\n"
  "namespace vsd::codebook_data {\n"
  "extern const bool kPresent = ${present};\n"
  "extern const std::uint8_t kBytes[] = {\n${bytes}};\n"
  "}  // namespace vsd::codebook_data\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
