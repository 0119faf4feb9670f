# Writes OUTPUT: a C++ source holding the bytes of INPUT as the constant ostrel::SYMBOL.
# Every byte is written as a hexadecimal escape, so any content (quotes, backslashes) stays exact.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
file(WRITE "${OUTPUT}" "// Generated at build time from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace ostrel {\nextern const char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}Size;\nconst char ${SYMBOL}[] =\n\"${escaped}\";\nconst std::size_t ${SYMBOL}Size = ${byte_count};\n}  // namespace ostrel\n")
