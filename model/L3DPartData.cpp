/*
 * Clears a part and answers queries on its bone tree and maps. One recursive helper walks the
 * bones depth-first in pre-order and stops once a visitor returns true. Counting, building the
 * matrix list, finding by number and finding by name all use that walk, so bone number n is the
 * n-th bone visited and also the n-th matrix entry. Morph maps are found by 1-based number, weight
 * maps by a bone's weightMapName.
 */
#include "model/L3DPartData.h"

#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "model/L3DHandles.h"

namespace {

// Walks the bones of an array and their subtrees in pre-order, calling visit(array, index)
// until it returns true. Returns true when the walk was stopped.
template <class Visit>
bool walkBones(const dbtl::rcptr<L3D_PARTDATA_BONE>& array, uint32_t count, Visit& visit) {
  for (uint32_t i = 0; i < count; ++i) {
    // Each bone is visited before its children, and a stop anywhere in a subtree ends the whole
    // walk.
    if (visit(array, i)) return true;
    if (walkBones(array[i].children, array[i].childCount, visit)) return true;
  }
  return false;
}

}  // namespace

void L3DPartData::Clear() {
  name.Assign("");
  namePool.Assign("");
  colourCount = 0;
  colours.Reset();
  uvCount = 0;
  uvs.Reset();
  // The vertex sets point into the materials and the matrix list into the bones: they go first.
  meshCount = 0;
  meshes.Reset();
  matrixCount = 0;
  matrixBones.Reset();
  matCount = 0;
  mats.Reset();
  weightMapCount = 0;
  weightMaps.Reset();
  morphMapCount = 0;
  morphMaps.Reset();
  boneCount = 0;
  bones.Reset();
  shaderOptions.Release();
}

uint32_t L3DPartData::_CountBones() const {
  uint32_t n = 0;
  auto count = [&](const dbtl::rcptr<L3D_PARTDATA_BONE>&, uint32_t) {
    ++n;
    return false;
  };
  walkBones(bones, boneCount, count);
  return n;
}

void L3DPartData::_BuildMatrixList() {
  matrixCount = 0;
  // A first walk sizes the list, so the second walk's writes stay in bounds.
  matrixBones.Create(_CountBones());
  auto add = [&](const dbtl::rcptr<L3D_PARTDATA_BONE>& array, uint32_t i) {
    // Keeps raw pointers into the bone arrays, valid only while bones holds them.
    matrixBones[matrixCount++] = array.Get() + i;
    return false;
  };
  walkBones(bones, boneCount, add);
}

dbtl::rcptr<L3D_PARTDATA_BONE> L3DPartData::_GetBoneByNumber(uint32_t number) const {
  dbtl::rcptr<L3D_PARTDATA_BONE> found;
  if (number == 0) return found;
  uint32_t left = number;
  auto count = [&](const dbtl::rcptr<L3D_PARTDATA_BONE>& array, uint32_t i) {
    // Counts down to the requested bone, e.g. number 2 is the first child of the first bone if it
    // has one, otherwise the second top-level bone.
    if (--left != 0) return false;
    found = l3dElement(array, i);
    return true;
  };
  walkBones(bones, boneCount, count);
  return found;
}

dbtl::rcptr<L3D_PARTDATA_MMAP> L3DPartData::GetMmapDataFromNumber(uint32_t number) const {
  if (number == 0) return {};
  if (number > morphMapCount) {
    lerrFatal("%s", lerrText(L3D_MSG_NO_MORPH_MAP).c_str());
  }
  // Numbers are 1-based, so number n is array element n - 1.
  return l3dElement(morphMaps, number - 1);
}

dbtl::rcptr<L3D_PARTDATA_BONE> L3DPartData::GetBoneByName(const char* text, uint32_t length) const {
  dbtl::rcptr<L3D_PARTDATA_BONE> found;
  if (text == nullptr || length == 0) return found;
  auto match = [&](const dbtl::rcptr<L3D_PARTDATA_BONE>& array, uint32_t i) {
    // Names match by length and ASCII-folded comparison; the first match in pre-order wins.
    if (!l3dNameEquals(array[i].name, text, length)) return false;
    found = l3dElement(array, i);
    return true;
  };
  walkBones(bones, boneCount, match);
  return found;
}

dbtl::rcptr<L3D_PARTDATA_MMAP> L3DPartData::GetWeightMap(const L3D_PARTDATA_BONE& bone) const {
  if (bone.weightMapName.length == 0) return {};
  for (uint32_t i = 0; i < weightMapCount; ++i) {
    // The first map in array order with a matching name is returned.
    if (l3dNameEquals(weightMaps[i].name, bone.weightMapName.text, bone.weightMapName.length)) {
      return l3dElement(weightMaps, i);
    }
  }
  return {};
}
