// Parses field map data files ("caym") made from arbitrary bytes. A broken file must give the
// parser's error (a text and an offset inside the input), never a read outside the data or an
// allocation the file cannot back; a file that parses must hold only indices that point inside
// what they index (the map builds pointers from them) and strings within their limits, and
// must read back the same after it is written again.

#include "engines/vell/map/MapData.h"
#include "tools/mapwrite/MapWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkIndices(const vell::MapFileData& map) {
  for (const vell::MapFileGroup& g : map.groups) {
    require(g.name.size() < 33);
    for (uint32_t e : g.events) require(e < map.events.size());
  }
  for (const vell::MapEvent& e : map.events) {
    for (const std::u16string& option : e.options) require(option.size() < 1024);
  }
  for (const std::vector<vell::MapFileTriangle>& set : map.sets) {
    for (const vell::MapFileTriangle& t : set) {
      for (int32_t link : t.link) require(link == vell::kNoLink || uint32_t(link) < set.size());
      for (const std::vector<uint32_t>& corner : t.corner) {
        require(corner.size() <= 12);
        for (uint32_t entry : corner) require(entry < set.size());
      }
      require(map.groups.empty() ? t.groupIndex == 0 : t.groupIndex < map.groups.size());
    }
  }
}

bool same(const vell::MapFileData& a, const vell::MapFileData& b) {
  if (a.meshKind != b.meshKind || a.meshDepth != b.meshDepth || a.spaceKind != b.spaceKind ||
      a.spaceDepth != b.spaceDepth || a.events.size() != b.events.size() ||
      a.groups.size() != b.groups.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    if (a.events[i].no != b.events[i].no || a.events[i].type != b.events[i].type ||
        a.events[i].options != b.events[i].options) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.groups.size(); ++i) {
    if (a.groups[i].name != b.groups[i].name || a.groups[i].flags != b.groups[i].flags ||
        a.groups[i].events != b.groups[i].events) {
      return false;
    }
  }
  for (int s = 0; s < 3; ++s) {
    if (a.sets[s].size() != b.sets[s].size()) return false;
    for (std::size_t i = 0; i < a.sets[s].size(); ++i) {
      const vell::MapFileTriangle& x = a.sets[s][i];
      const vell::MapFileTriangle& y = b.sets[s][i];
      for (int k = 0; k < 3; ++k) {
        if (x.p[k].x != y.p[k].x || x.p[k].y != y.p[k].y || x.p[k].z != y.p[k].z ||
            x.link[k] != y.link[k] || x.corner[k] != y.corner[k]) {
          return false;
        }
      }
      if (x.slope != y.slope || x.groupNumber != y.groupNumber || x.groupIndex != y.groupIndex) {
        return false;
      }
    }
  }
  return a.boundsMin.x == b.boundsMin.x && a.boundsMin.y == b.boundsMin.y &&
         a.boundsMin.z == b.boundsMin.z && a.boundsMax.x == b.boundsMax.x &&
         a.boundsMax.y == b.boundsMax.y && a.boundsMax.z == b.boundsMax.z;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Parsed<vell::MapFileData> parsed = vell::parseMapData({data, size});
  if (!parsed.ok()) {
    require(!parsed.error().text.empty());
    require(parsed.error().offset <= size);
    return 0;
  }
  checkIndices(parsed.value());
  const std::vector<uint8_t> again = mapwrite::writeMapData(parsed.value());
  const Parsed<vell::MapFileData> reread = vell::parseMapData(again);
  require(reread.ok() && same(parsed.value(), reread.value()));
  return 0;
}
