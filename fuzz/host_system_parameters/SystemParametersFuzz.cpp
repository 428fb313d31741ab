// Parses the game's parameter file from arbitrary bytes. A broken file must give the parser's
// error (an offset inside the input and the read that failed, which names the game's message),
// never a read outside the data or an allocation the file cannot back; what parses holds no
// more values than the bytes can carry, keeps each string to its first NUL unit, and reads back
// the same after it is written again.

#include "host/system/SystemParameters.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Parsed<SystemParameters> parsed = parseSystemParameters({data, size});
  if (!parsed.ok()) {
    const ParseError& e = parsed.error();
    require(e.offset <= size);
    require(e.code == kReadCount || e.code == kReadInteger || e.code == kReadString);
    require(std::string(systemParameterReadTag(e.code)).rfind("File::read", 0) == 0);
    return 0;
  }
  const SystemParameters& p = parsed.value();
  std::size_t least = 8 + 4 * p.integers.size() + 4 * p.strings.size();
  for (const std::u16string& s : p.strings) {
    require(s.find(u'\0') == std::u16string::npos);
    least += 2 * s.size();
  }
  require(least <= size);
  const Parsed<SystemParameters> again = parseSystemParameters(writeSystemParameters(p));
  require(again.ok() && again.value().integers == p.integers && again.value().strings == p.strings);
  return 0;
}
