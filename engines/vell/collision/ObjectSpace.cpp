/*
 * Forwards each call to whichever tree init made, the quadtree getting only x and z, after
 * clamping every box into the space's bounds. mode_ is the one switch every call reads, so before
 * init, after teardown or with an unknown mode, inserts, removes and mask changes do nothing and
 * queries come back empty. The trees hold the elements only through their links at linkOffset_,
 * and results_ lives as long as the space and is reused by every query.
 */
#include "engines/vell/collision/ObjectSpace.h"

#include "foundation/omb/trees/ombMortonTree.h"

namespace vell {

namespace {

// Example with m = 0 and M = 100: (-20, -5) becomes (0, 0), (-20, 50) becomes (0, 50), (90, 130)
// becomes (90, 100) and (120, 140) becomes (100, 100); a box wholly outside ends up a point on the
// nearer bound.
void clampAxis(int32_t& lo, int32_t& hi, int32_t m, int32_t M) {
  if (hi < m) {
    lo = m;
    hi = m;
  } else if (lo < m) {
    lo = m;
  }
  if (lo > M) {
    hi = M;
    lo = M;
  } else if (hi > M) {
    hi = M;
  }
}

// The link sits inside the element at a fixed byte offset, so its address is reached by char
// arithmetic.
OMB_TREE_LINK* linkOf(void* element, uint32_t offset) {
  return reinterpret_cast<OMB_TREE_LINK*>(static_cast<char*>(element) + offset);
}

}  // namespace

void clampBox(FixedVec3& boxMin, FixedVec3& boxMax, const FixedVec3& spaceMin,
              const FixedVec3& spaceMax) {
  clampAxis(boxMin.x, boxMax.x, spaceMin.x, spaceMax.x);
  clampAxis(boxMin.y, boxMax.y, spaceMin.y, spaceMax.y);
  clampAxis(boxMin.z, boxMax.z, spaceMin.z, spaceMax.z);
}

ObjectSpace::ObjectSpace(uint32_t linkOffset) : linkOffset_(linkOffset) {
  // Pointer-sized elements: the array holds element addresses.
  ombArrayInit(&results_, sizeof(void*), 1024);
}

ObjectSpace::~ObjectSpace() {
  teardown();
  ombArrayUninit(&results_);
}

void ObjectSpace::init(const FixedVec3& min, const FixedVec3& max, uint32_t mode, uint32_t depth) {
  // Tearing down first lets init run again on a live space without keeping the previous tree.
  teardown();
  boundsMin_ = min;
  boundsMax_ = max;
  mode_ = mode;
  if (mode == kSpaceQuadtree) {
    quadtree_ = std::make_unique<OMB_QUADTREE>();
    ombQuadTreeInit(quadtree_.get(), depth, linkOffset_, {min.x, min.z}, {max.x, max.z});
  } else if (mode == kSpaceOctree) {
    octree_ = std::make_unique<OMB_OCTREE>();
    ombOctreeInit(octree_.get(), depth, linkOffset_, {min.x, min.y, min.z}, {max.x, max.y, max.z});
  }
}

void ObjectSpace::teardown() {
  // The mode drops to none before the trees go, so no later call reaches a freed tree.
  mode_ = kSpaceNone;
  if (quadtree_) {
    ombQuadTreeUninit(quadtree_.get());
    quadtree_.reset();
  }
  if (octree_) {
    ombOctreeUninit(octree_.get());
    octree_.reset();
  }
}

void ObjectSpace::insert(const FixedVec3& min, const FixedVec3& max, void* element) {
  FixedVec3 lo = min;
  FixedVec3 hi = max;
  clampBox(lo, hi, boundsMin_, boundsMax_);
  if (mode_ == kSpaceOctree) {
    ombOctreeInsert(octree_.get(), element, {lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z});
  } else if (mode_ == kSpaceQuadtree) {
    ombQuadTreeInsert(quadtree_.get(), element, {lo.x, lo.z}, {hi.x, hi.z});
  }
}

void ObjectSpace::remove(void* element) {
  if (mode_ == kSpaceOctree) {
    ombTreeRemoveEntry(octree_.get(), element);
  } else if (mode_ == kSpaceQuadtree) {
    ombTreeRemoveEntry(quadtree_.get(), element);
  }
}

void ObjectSpace::setMask(uint32_t value, void* element) {
  if (mode_ == kSpaceQuadtree || mode_ == kSpaceOctree) {
    // Writes straight into the element's link, and only while a tree exists.
    linkOf(element, linkOffset_)->mask = value;
  }
}

const OMB_ARRAY& ObjectSpace::query(const FixedVec3& min, const FixedVec3& max, uint32_t mask) {
  FixedVec3 lo = min;
  FixedVec3 hi = max;
  clampBox(lo, hi, boundsMin_, boundsMax_);
  if (mode_ == kSpaceOctree) {
    ombOctreeQueryOverlap({lo.x, lo.y, lo.z}, &results_, octree_.get(), {hi.x, hi.y, hi.z}, mask);
  } else if (mode_ == kSpaceQuadtree) {
    ombQuadTreeQueryOverlap({lo.x, lo.z}, &results_, quadtree_.get(), {hi.x, hi.z}, mask);
  } else {
    // With no tree the shared array is emptied, so callers see zero results and not the previous
    // query's.
    ombArrayResize(&results_, 0);
  }
  return results_;
}

}  // namespace vell
