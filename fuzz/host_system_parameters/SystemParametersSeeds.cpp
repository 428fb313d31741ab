// Writes the seed parameter files of the parameter-file fuzz target into the folder given as
// the argument.

#include "host/system/SystemParameters.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Exactly one argument, the output folder, is accepted; a wrong count prints usage and returns 2,
// apart from the 1 of a failed write.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // Each seed's name is its file name in the folder, and its bytes are what writeSystemParameters
  // makes of the parameters, from empty up to 64 largest integers with eight strings.
  const struct {
    const char* name;
    SystemParameters parameters;
  } seeds[] = {
      {"empty", {}},
      {"integers", {{600, 1, 12, -3}, {}}},
      {"strings", {{7}, {u"", u"player", u"\u3042\u3044"}}},
      {"many", {std::vector<int32_t>(64, 0x7FFFFFFF), std::vector<std::u16string>(8, u"x")}},
  };
  for (const auto& seed : seeds) {
    const std::vector<uint8_t> bytes = writeSystemParameters(seed.parameters);
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream's state covers both a failed open and a failed write; the first failure returns
    // 1, and earlier seeds stay written.
    if (!out) return 1;
  }
  return 0;
}
