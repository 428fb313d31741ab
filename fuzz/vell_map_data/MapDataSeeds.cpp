// Writes the seed maps of the map data fuzz target into the folder given as the argument.

#include "tools/mapwrite/MapWriter.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A seed pairs its output file name with the text description that mapFromDescription turns into a
// map.
struct Seed {
  const char* name;
  const char* description;
};

const Seed kSeeds[] = {
    {"empty", "bounds 0 0 0 1 1 1\n"},
    {"grid", "grid 0 0 8 8 0 4\n"},
    {"room", "grid 0 0 8 8 0 4\nroom 0 0 8 8 0 5\nbounds 0 -4 0 8 12 8\n"},
    {"ramps_and_ceiling",
     "mesh oct 7\nspace oct 5\nramp 30 0 0 10 4 0\nramp 10 10 0 20 4 2\n"
     "ceiling 0 0 10 4 6\nroom 0 0 20 4 0 8\n"},
    {"events_and_groups",
     "event 1 2 first second\nevent 7 0\nevent 3 1 option\n"
     "group floor 0 0 2\ngroup Ramp 1 1\n"
     "grid 0 0 4 4 0 2 group 0 5\nramp 20 4 0 8 4 0 group 1 9\nroom 0 0 8 4 0 3\n"},
    {"single_triangles",
     "mesh 2 3\nspace 2 1\ntri land 0 0 0  0 0 1  1 0 0\ntri wall 0 0 0  0 1 0  0 0 1\n"
     "tri ceiling 0 2 0  1 2 0  0 2 1\n"},
};

}  // namespace

// Any argument count other than exactly one folder prints the usage text and exits with status 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : kSeeds) {
    const std::vector<uint8_t> bytes =
        mapwrite::writeMapData(mapwrite::mapFromDescription(seed.description));
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream state catches both a file that could not be opened and a failed write; the first
    // failure stops the run with status 1.
    if (!out) return 1;
  }
  return 0;
}
