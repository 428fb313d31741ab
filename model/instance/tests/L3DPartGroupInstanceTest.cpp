/*
 * Checks that a part group instance sorts a model's group entries into levels: entries with no
 * parent part make the first level, and each later level holds the children of the level before.
 * Each case builds a six-part model with one group, builds a fake owner from it, then builds the
 * group instance from the owner's first part group. The levels are then compared as text.
 */
#include "model/instance/L3DPartGroupInstance.h"

#include "model/instance/tests/InstanceTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

using modelfile::bone;

namespace {

// Parts and bones count from 1, and 0 in parentPart or parentBone means none. For example,
// entry(2, 1, 2) reads b<a.x, because a's bones are numbered root 1, x 2.
modelfile::GroupEntry entry(uint32_t part, uint32_t parentPart = 0, uint32_t parentBone = 0) {
  modelfile::GroupEntry e;
  e.part = part;
  e.parentPart = parentPart;
  e.parentBone = parentBone;
  return e;
}

// Parts 1 to 6 named a to f; a has the bones root{x}, d the bone root.
modelfile::Model modelWithGroup(std::vector<modelfile::GroupEntry> entries) {
  modelfile::Model m;
  m.parts = {modelfile::partWithBones("a", {bone("root", {bone("x")})}),
             modelfile::partWithBones("b", {}),
             modelfile::partWithBones("c", {}),
             modelfile::partWithBones("d", {bone("root")}),
             modelfile::partWithBones("e", {}),
             modelfile::partWithBones("f", {})};
  modelfile::Group g;
  g.entries = std::move(entries);
  m.groups = {g};
  return m;
}

// Each level as "part<parent part.bone" texts, the bone by its name.
std::vector<std::vector<std::string>> describe(L3DPartGroupInstance& group) {
  std::vector<std::vector<std::string>> out;
  for (auto& level : items(group.levels)) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < level->count; ++i) {
      const L3D_PARTGROUPINST_ENTRY& e = level->entries[i];
      // A missing parent part or bone adds nothing, so a first-level entry reads as its bare name.
      std::string s = e.part->data->name.GetText();
      if (e.parentPart) s += std::string("<") + e.parentPart->data->name.GetText();
      if (e.parentBone) s += "." + std::string(e.parentBone->data->name.text);
      names.push_back(s);
    }
    out.push_back(names);
  }
  return out;
}

// One case: its printable name, the group entries in file order and the levels describe should
// give.
struct GroupCase {
  const char* name;
  std::vector<modelfile::GroupEntry> entries;
  std::vector<std::vector<std::string>> levels;
};

// Keeps the case names, not their bytes, in the test list.
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class PartGroupInstanceTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(PartGroupInstanceTest, LevelsFollowTheHierarchyBreadthFirst) {
  FakeOwner owner;
  owner.Build(loadModel(modelWithGroup(GetParam().entries)));
  L3DPartGroupInstance group;
  group.Build(owner.Self(), owner.objectData->partGroups.Front());
  EXPECT_EQ(describe(group), GetParam().levels);
}

// Tracing the first case: parts 1 and 4 have no parent and give level 0 {a, d}. Level 1 takes a's
// children in list order (b, then f) before d's child e. Level 2 holds c, child of b.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartGroupInstanceTest,
    ::testing::Values(
        GroupCase{"parents before children, siblings in list order",
                  {entry(3, 2), entry(1), entry(5, 4, 1), entry(2, 1, 2), entry(4), entry(6, 1)},
                  {{"a", "d"}, {"b<a.x", "f<a", "e<d.root"}, {"c<b"}}},
        GroupCase{"every entry with a parent: no level 0 and so no levels",
                  {entry(2, 1), entry(3, 2)},
                  {}},
        GroupCase{"a parent outside the reached parts leaves its child out",
                  {entry(1), entry(3, 2), entry(4, 1)},
                  {{"a"}, {"d<a"}}},
        // Part a listed as its own child: the levels stop at the group's entry count instead
        // of growing without end.
        GroupCase{"a part that is its own ancestor", {entry(1), entry(1, 1)}, {{"a"}, {"a<a"}}}),
    [](const auto& info) {
      std::string s = info.param.name;
      for (char& c : s) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes an underscore. The cast keeps bytes above 127 within what std::isalnum accepts.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return s;
    });

}  // namespace
