# Writes OUTPUT, a C++ source that defines the NUL-terminated constant
# SYMBOL holding the bytes of INPUT exactly as stored: read as hex, so no
# byte is taken for an escape and no line end or code page is changed.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Sixteen bytes a line.
string(REPEAT "'....'," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "extern \"C\" const char ${SYMBOL}[] = {\n${bytes}'\\0'};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
