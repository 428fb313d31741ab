/*
 * Loads a map's collision data and answers look-ups on it. loadData reads the whole data file and
 * has it parsed. build then copies the result into three triangle sets, turning each set's file
 * indices into pointers inside that set's array, and inserts the file's triangles into a quadtree
 * or octree over the map's bounds. findLand and findGround query that tree with a vertical segment
 * and test each candidate triangle's plane. Decal stamps, the tree and rider lists point into the
 * triangle arrays, so unload clears or detaches all of them before the arrays go.
 */
#include "engines/vell/map/Map.h"

#include "engines/vell/FixedArith.h"
#include "engines/vell/collision/CollMap.h"
#include "foundation/dbtl/DCp932Text.h"
#include "foundation/file/File.h"
#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrParsed.h"
#include "foundation/omb/file/ombFile.h"
#include "foundation/omb/file/ombPath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <utility>

namespace vell {

namespace {

std::vector<uint8_t> readWholeFile(const char16_t* path) {
  File file;
  file.create(path, OMB_FILE_MODE_READ, 0);
  // The file layer has reported the missing file at level 0, which ends the game; a hook that
  // returns must not let a map be built from nothing.
  if (!file.isOpen()) {
    // Reached only when the open failed; the empty vector below is never returned in that case.
    lerrThrow();
  }
  std::vector<uint8_t> bytes;
  // The file has just been opened, so bytesLeft is its whole size.
  bytes.resize(static_cast<std::size_t>(file.bytesLeft()));
  if (!bytes.empty()) {
    file.read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  return bytes;
}

CollTriangle* linkTo(CollTriangle* base, int32_t index) {
  // File links are indices into the same set's array; kNoLink becomes null.
  return index == kNoLink ? nullptr : base + index;
}

// Only x and z are compared, because both look-ups cast a vertical segment whose height comes from
// the bounds.
bool outsideXZ(const FixedVec3& p, const FixedVec3& lo, const FixedVec3& hi) {
  return p.x < lo.x || p.x > hi.x || p.z < lo.z || p.z > hi.z;
}

}  // namespace

Map::Map() {
  // Pointer-sized: the array holds triangle addresses.
  ombArrayInit(&results_, sizeof(void*), 1024);
  // Tree queries fill this array, and result(i) reads triangles back from it.
  tree_.results = &results_;
}

Map::~Map() {
  // Runs while results_ still exists, since unload removes every triangle from the tree.
  unload();
  ombArrayUninit(&results_);
}

void Map::loadData(const char16_t* mapDirectory, const char16_t* dataName, ObjectSpace* space) {
  char16_t path[256];
  ombPathMake(256, path, mapDirectory, dataName, u"caym");
  const std::vector<uint8_t> bytes = readWholeFile(path);
  const Parsed<MapFileData> parsed = parseMapData(bytes);
  if (!parsed.ok()) {
    // The game's message stays as it is; the line before it in the log names the file and the
    // byte where reading stopped.
    ParseError error = parsed.error();
    error.context = lerrFormat("[vell::Map::loadData] \"%s\" at byte %zu",
                               dbtl::DCp932FromUtf16(path).c_str(), error.offset);
    lerrFatalIfFailed(Parsed<MapFileData>(std::move(error)));
  }
  build(parsed.value(), space);
}

CollTriangle* Map::takeSpare(int setIndex) {
  TriangleSet& s = sets_[setIndex];
  // Spares are the records from count up to capacity; once taken they stay in use until unload.
  if (s.count >= s.capacity) return nullptr;
  return &s.triangles[s.count++];
}

// Worked out in 64 bits: a file may use numbers up to the top of the range. There the numbers
// handed out stop rising (the last n of the range are handed out again) instead of wrapping.
int32_t Map::takeGroupNumbers(int32_t n) {
  constexpr int64_t kTop = std::numeric_limits<int32_t>::max();
  // With nextGroupNumber_ 5 and n 3 this returns 5 and leaves 8. With nextGroupNumber_ at kTop - 1
  // and n 3, first becomes kTop - 2, handing out kTop - 2 to kTop, and the next stays at kTop.
  const int64_t first = std::min<int64_t>(nextGroupNumber_, kTop - n + 1);
  nextGroupNumber_ = static_cast<int32_t>(std::min<int64_t>(first + n, kTop));
  return static_cast<int32_t>(first);
}

void Map::unload() {
  decals.clear();  // the stamps point at the triangles
  collMaps_.clear();
  for (TriangleSet& s : sets_) {
    for (uint32_t i = 0; i < s.count; ++i) {
      CollTriangle& t = s.triangles[i];
      tree_.remove(&t);
      // Emptying each rider list leaves no list linked to a triangle about to be freed.
      ombListInit(&t.riders, kRiderLinkOffset);
    }
    s.triangles.reset();
    s.count = 0;
    s.capacity = 0;
  }
  groups_.clear();
  if (tree_.quadtree != nullptr) {
    ombQuadTreeUninit(tree_.quadtree);
    delete tree_.quadtree;
    tree_.quadtree = nullptr;
  }
  if (tree_.octree != nullptr) {
    ombOctreeUninit(tree_.octree);
    delete tree_.octree;
    tree_.octree = nullptr;
  }
  events_.clear();
  // The push counter and group numbers start again from zero for the next build.
  tree_.pushCounter = 0;
  nextGroupNumber_ = 0;
}

void Map::build(const MapFileData& data, ObjectSpace* space) {
  unload();
  events_ = data.events;
  // Clearing the flags makes every event start enabled, whatever the parsed data held.
  for (MapEvent& e : events_) e.flags = 0;
  groups_.resize(data.groups.size());
  for (std::size_t g = 0; g < data.groups.size(); ++g) {
    groups_[g].name = data.groups[g].name;
    groups_[g].flags = data.groups[g].flags;
    for (uint32_t index : data.groups[g].events) {
      // These are pointers into events_, so events_ must not grow or be reassigned while groups_
      // holds them.
      groups_[g].events.push_back(&events_[index]);
    }
  }

  nextGroupNumber_ = 0;
  for (int s = 0; s < 3; ++s) {
    const std::vector<MapFileTriangle>& in = data.sets[s];
    TriangleSet& out = sets_[s];
    // For example, 1000 file triangles give 1200 records, the last 200 left for takeSpare.
    out.capacity = static_cast<uint32_t>(in.size()) + kSpareTriangles;
    out.triangles = std::make_unique<CollTriangle[]>(out.capacity);
    out.count = static_cast<uint32_t>(in.size());
    CollTriangle* base = out.triangles.get();
    // Rider lists are set up for spare records too, because takeSpare hands them out without
    // further setup.
    for (uint32_t i = 0; i < out.capacity; ++i) {
      ombListInit(&base[i].riders, kRiderLinkOffset);
    }
    for (uint32_t i = 0; i < out.count; ++i) {
      const MapFileTriangle& f = in[i];
      CollTriangle& t = base[i];
      t.set = s;
      t.p0 = f.p[0];
      t.p1 = f.p[1];
      t.p2 = f.p[2];
      t.slope = f.slope;
      t.link0 = linkTo(base, f.link[0]);
      t.link1 = linkTo(base, f.link[1]);
      t.link2 = linkTo(base, f.link[2]);
      CollTriangle** corners[3] = {t.corner0, t.corner1, t.corner2};
      for (int c = 0; c < 3; ++c) {
        std::size_t k = 0;
        for (uint32_t index : f.corner[c]) corners[c][k++] = base + index;
        // Each corner list in the record ends with a null entry, which is how its length is known.
        corners[c][k] = nullptr;
      }
      t.groupNumber = static_cast<int32_t>(f.groupNumber);
      // Worked in 64 bits so a group number at the top of the int32 range does not overflow when
      // one is added; the result is one past the highest number in the file, capped at the
      // maximum.
      if (int64_t(t.groupNumber) + 1 > nextGroupNumber_) {
        nextGroupNumber_ = int32_t(
            std::min<int64_t>(int64_t(t.groupNumber) + 1, std::numeric_limits<int32_t>::max()));
      }
      // The reader lets a file with no groups store index 0, which becomes no group here.
      t.group = groups_.empty() ? nullptr : &groups_[f.groupIndex];
      t.setup();
    }
  }
  boundsMin_ = data.boundsMin;
  boundsMax_ = data.boundsMax;

  // Any kind other than the octree kind builds a quadtree.
  tree_.kind = data.meshKind == kTreeOct ? kTreeOct : kTreeQuad;
  if (tree_.kind == kTreeOct) {
    tree_.octree = new OMB_OCTREE();
    ombOctreeInit(tree_.octree, kOctDepth, offsetof(CollTriangle, entry),
                  {boundsMin_.x, boundsMin_.y, boundsMin_.z},
                  {boundsMax_.x, boundsMax_.y, boundsMax_.z});
  } else {
    // Kind 0 always gets the finest quadtree; an unknown kind keeps its stored depth.
    const uint32_t depth = data.meshKind == kTreeQuad ? kQuadDepth : data.meshDepth;
    tree_.quadtree = new OMB_QUADTREE();
    ombQuadTreeInit(tree_.quadtree, depth, offsetof(CollTriangle, entry),
                    {boundsMin_.x, boundsMin_.z}, {boundsMax_.x, boundsMax_.z});
  }
  for (TriangleSet& s : sets_) {
    // Only the file's triangles go into the tree; spare records are left out until used.
    for (uint32_t i = 0; i < s.count; ++i) tree_.insert(&s.triangles[i]);
  }

  if (space != nullptr) {
    const uint32_t depth = data.spaceKind == kSpaceQuadtree ? kQuadDepth
                           : data.spaceKind == kSpaceOctree ? kOctDepth
                                                            : data.spaceDepth;
    space->init(boundsMin_, boundsMax_, data.spaceKind, depth);
  }
  // Gives every triangle its groupFlags before the first event look-up.
  updateCache();
}

uint32_t Map::treeDepth() const {
  if (tree_.octree != nullptr) return tree_.octree->depth;
  if (tree_.quadtree != nullptr) return tree_.quadtree->depth;
  return 0;
}

void Map::updateCache() {
  for (MapGroup& g : groups_) {
    // The bit is cleared first, so a group whose events are now all disabled loses it.
    g.flags &= ~kGroupHasEnabledEvent;
    for (const MapEvent* e : g.events) {
      if (!(e->flags & kEventDisabled)) {
        g.flags |= kGroupHasEnabledEvent;
        break;
      }
    }
  }
  for (TriangleSet& s : sets_) {
    for (uint32_t i = 0; i < s.capacity; ++i) {
      CollTriangle& t = s.triangles[i];
      // The loop runs up to capacity, so the spare records are reached too; those still marked
      // kSetSpare are skipped.
      if (t.set == kSetSpare) continue;
      t.groupFlags = t.group != nullptr ? t.group->flags : 0u;
    }
  }
}

const MapEvent* Map::getEvent(uint32_t index) const {
  return index < events_.size() ? &events_[index] : nullptr;
}

const MapEvent* Map::getTriangleEvent(const CollTriangle& triangle, uint32_t index) {
  // Relies on groupFlags from the last updateCache; a change by setEventEnable shows here only
  // after the cache is refreshed.
  if (triangle.group == nullptr || !(triangle.groupFlags & kGroupHasEnabledEvent)) {
    return nullptr;
  }
  for (const MapEvent* e : triangle.group->events) {
    if (e->flags & kEventDisabled) continue;
    if (index == 0) return e;
    // Counts down over enabled events only: with events [disabled, A, B], index 1 returns B.
    --index;
  }
  return nullptr;
}

void Map::setEventEnable(uint32_t index, bool enable) {
  if (index >= events_.size()) return;
  if (enable) {
    events_[index].flags &= ~kEventDisabled;
  } else {
    events_[index].flags |= kEventDisabled;
  }
}

std::optional<LandHit> Map::findLand(const FixedVec3& p) {
  if (outsideXZ(p, boundsMin_, boundsMax_)) return std::nullopt;
  int32_t top = boundsMax_.y;
  // A map less than one unit tall would give a segment with almost no length, so the top is raised
  // to one unit above the bottom.
  if (int64_t{top} - boundsMin_.y < kFixedOne) top = fixedAdd(boundsMin_.y, kFixedOne);
  const FixedVec3 start{p.x, boundsMin_.y, p.z};
  const FixedVec3 end{p.x, top, p.z};
  FixedVec3 lo = start, hi = end;
  clampBox(lo, hi, boundsMin_, boundsMax_);
  const uint32_t found = tree_.query(lo, hi, kMaskLand);
  std::optional<LandHit> best;
  int64_t bestDiff = 0;
  for (uint32_t i = 0; i < found; ++i) {
    CollTriangle* t = tree_.result(i);
    LVec3 hit{};
    float when = 0;
    if (!t->intersectPlane(start, end, hit, when) || !t->contains(hit)) continue;
    const int32_t height = floatToFixed(hit.y);
    // Nearest by absolute height difference: with P at 10 and hits at 3 and 12, 12 wins (2 against
    // 7).
    const int64_t diff = std::llabs(int64_t{height} - p.y);
    // On equal differences the triangle found first is kept.
    if (!best || diff < bestDiff) {
      best = LandHit{t, {floatToFixed(hit.x), height, floatToFixed(hit.z)}};
      bestDiff = diff;
    }
  }
  return best;
}

std::optional<GroundHit> Map::findGround(const FixedVec3& p) {
  if (outsideXZ(p, boundsMin_, boundsMax_) || p.y < boundsMin_.y) return std::nullopt;
  int32_t bottom = boundsMin_.y;
  // When P is less than one unit above the bottom, the segment starts one unit below P so it still
  // has length.
  if (int64_t{p.y} - bottom < kFixedOne) bottom = fixedSub(p.y, kFixedOne);
  const FixedVec3 start{p.x, bottom, p.z};
  FixedVec3 lo = start, hi = p;
  clampBox(lo, hi, boundsMin_, boundsMax_);
  const uint32_t found = tree_.query(lo, hi, kMaskLand);
  std::optional<GroundHit> best;
  int64_t bestDrop = 0;
  for (uint32_t i = 0; i < found; ++i) {
    CollTriangle* t = tree_.result(i);
    LVec3 hit{};
    float when = 0;
    if (!t->intersectPlane(start, p, hit, when) || !t->contains(hit)) continue;
    const int32_t height = floatToFixed(hit.y);
    const int64_t drop = int64_t{p.y} - height;
    // Hits above P are dropped; the smallest drop is the highest ground at or below P.
    if (drop < 0) continue;
    if (!best || drop < bestDrop) {
      best = GroundHit{t, height};
      bestDrop = drop;
    }
  }
  return best;
}

CollQuery Map::makeQuery(int32_t radius, int32_t height) {
  CollQuery q;
  q.radius = radius;
  q.height = height;
  q.boundsMin = &boundsMin_;
  q.boundsMax = &boundsMax_;
  q.tree = &tree_;
  // Every query shares the tree's one push counter, which unload resets to zero.
  q.pushCounter = &tree_.pushCounter;
  return q;
}

}  // namespace vell
