// Writes the seeds of the font fuzz target into the folder given as the argument: the small
// font of TrueTypeBuilder.h behind each of a few option bytes, and the same font with an
// embedded bitmap strike (1 and 2 bits a pixel) added by the sprite tests' strike builder.

#include "testsupport/render/StrikeFont.h"

#include "TrueTypeBuilder.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> font = ttfbuild::font();
  const std::vector<uint8_t> strike = strikefont::withStrike(font, 16, 3);
  const std::vector<uint8_t> strike2 = strikefont::withStrike(font, 16, 3, 2);
  if (strike.empty() || strike2.empty()) return 1;
  const struct {
    const char* name;
    std::vector<uint8_t> options;
    const std::vector<uint8_t>* font;
  } seeds[] = {
      {"small", {8, 0x30, 0x42}, &font},
      {"large", {60, 0x41, 0x00}, &font},
      {"strike", {16, 0x42, 0x00}, &strike},
      {"strike2", {16, 0x42, 0x00}, &strike2},
  };
  for (const auto& seed : seeds) {
    std::vector<uint8_t> bytes = seed.options;
    bytes.insert(bytes.end(), seed.font->begin(), seed.font->end());
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
