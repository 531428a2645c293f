# Script mode helper of velmo_embed(): writes OUTPUT as a C++ byte array of INPUT.
if(REPLACE)
  file(READ "${INPUT}" text)
  set(pairs ${REPLACE})
  list(LENGTH pairs n)
  set(i 0)
  while(i LESS n)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} from)
    list(GET pairs ${j} to)
    string(REPLACE "${from}" "${to}" text "${text}")
    math(EXPR i "${i} + 2")
  endwhile()
  get_filename_component(tmp_dir "${OUTPUT}" DIRECTORY)
  set(source "${OUTPUT}.in")
  file(WRITE "${source}" "${text}")
else()
  set(source "${INPUT}")
endif()
file(READ "${source}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include <cstdint>
#include <span>

namespace ${NAMESPACE} {
namespace {
alignas(4) const std::uint8_t kData[${size} + 1] = {
${bytes}0};
}  // namespace
extern const std::span<const std::uint8_t> ${SYMBOL};
const std::span<const std::uint8_t> ${SYMBOL}(kData, ${size});
}  // namespace ${NAMESPACE}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
