// Writes the seeds of the map query fuzz target into the folder given as the argument: maps of
// the shapes the engine's games use, from the map writer of tools/mapwrite, each followed by a
// query of a mover of radius 0.5 and height 2 that stands on it and walks, jumps and pushes.

#include "tools/mapwrite/MapWriter.h"

#include "MapQueryCase.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Seed {
  const char* name;
  const char* description;
  float x, y, z;  // where the mover stands, in units
};

const Seed kSeeds[] = {
    {"grid", "grid 0 0 8 8 0 4\n", 4, 0, 4},
    {"room", "grid 0 0 8 8 0 4\nroom 0 0 8 8 0 5\nbounds 0 -4 0 8 12 8\n", 7, 0, 4},
    {"ramps_and_ceiling",
     "mesh oct 7\nspace oct 5\nramp 30 0 0 10 4 0\nramp 10 10 0 20 4 2\n"
     "ceiling 0 0 10 4 6\nroom 0 0 20 4 0 8\n",
     9, 2, 2},
    {"slope", "grid 0 0 4 4 0 1\nramp 60 4 0 6 4 0\n", 3.5f, 0, 2},
    {"groups", "group floor 0\ngrid 0 0 4 4 0 2 group 0 5\nroom 0 0 4 4 0 3\n", 2, 0, 2},
    {"far", "grid -30000 -30000 30000 30000 -1000 2\n", 29000, -1000, -29000},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : kSeeds) {
    std::vector<uint8_t> bytes =
        mapwrite::writeMapData(mapwrite::mapFromDescription(seed.description));
    mapquery::Query q;
    const FixedVec3 at = vec3ToFixed(seed.x, seed.y, seed.z);
    q.x = at.x;
    q.y = at.y;
    q.z = at.z;
    q.radius = 512;
    q.height = 2048;
    q.distance = 3072;
    q.angle = 800;
    q.rise = 1024;
    q.options = 3;
    q.slideAngle = 500;
    q.slipAngle = 900;
    q.slipFall = 1024;
    q.otherX = at.x + 1024;
    q.otherZ = at.z + 512;
    q.otherRadius = 512;
    q.otherTop = 2048;
    mapquery::appendQuery(bytes, q);
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
