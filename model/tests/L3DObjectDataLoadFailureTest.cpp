/*
 * Checks that loading a broken model file stops with one exact error message for each fault. Each
 * test builds a valid sample Model with fullModel, changes one field or one byte of its written
 * form, loads it under an LerrCapture, and compares the captured fatal text. The cases cover
 * unsupported versions and kinds, record numbers that point nowhere, index lists shorter than
 * their primitive counts, truncated files, oversized counts, bone trees that are too deep, and
 * names outside the name pool. The last two tests call the sub-readers and Parse directly. They
 * show that these layers return a parse error and leave raising the fatal error to
 * lerrFatalIfFailed.
 */
#include "foundation/lerr/lerrParsed.h"
#include "foundation/lerr/lerrText.h"
#include "model/L3DObjectData.h"
#include "model/file/L3DModelReader.h"
#include "model/tests/ModelTestSupport.h"
#include "testsupport/ModelSample.h"
#include "testsupport/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace modelfile;

namespace {

// Truncated files, oversized counts and a fixed name of 263 bytes all end in this same message, so
// it is kept in one place.
const std::u16string kShortRead = u"ファイル \"m.dgo\" を読み込めませんでした。";

// Each case changes one thing in a valid version-16 model. The expected text names the function
// that refused it, and most messages carry the offending value in parentheses, such as version 17
// or shader kind 7.
TEST(L3DObjectDataLoadFailureTest, BrokenFilesStopWithTheirMessage) {
  struct Case {
    const char* what;
    void (*change)(Model&);
    std::u16string message;
  } cases[] = {
      {"version", [](Model& m) { m.version = 17; },
       u"[L3DObjectData::Load] サポートしていないバージョン(17)"},
      {"shader kind", [](Model& m) { m.records.shaders[0].kind = 7; },
       u"[L3DObjectData::_LoadShader] 未対応のシェーダタイプ(7)"},
      {"part shader kind",
       [](Model& m) {
         // The part gets a shader of its own so that its kind can be set to 11, a value the shader
         // loader refuses.
         m.parts[0].shaders = {Shader{}};
         m.parts[0].shaders[0].kind = 11;
       },
       u"[L3DObjectData::_LoadShader] 未対応のシェーダタイプ(11)"},
      {"event type",
       [](Model& m) {
         // The event list is replaced by a single event, so type 7 is the only event type read.
         m.anims[0].records.events = {Event{}};
         m.anims[0].records.events[0].type = 7;
       },
       u"[L3DObjectData::_LoadEvent] 未対応のイベントタイプ(7)"},
      {"collision type", [](Model& m) { m.colls[0].type = 7; },
       u"[L3DCollGroupData::_SetFlagsFromType] 認識できない種類(7)"},
      {"extra uv count", [](Model& m) { m.parts[0].materials[0].extraCountOverride = 2; },
       u"[L3DPartData::_Load] 頂点の追加情報の数がおかしい(2/1)"},
      {"packed vertex count", [](Model& m) { m.parts[0].meshes[0].packedCount = 1; },
       u"[L3DPartData::_Load] パックされた頂点の追加情報の数がおかしい(1/3)"},
      {"part number", [](Model& m) { m.groups[0].entries[0].part = 2; },
       u"[L3DObjectData::GetPartDataFromNumber] 指定された番号のパーツは存在しない"},
      {"bone number", [](Model& m) { m.colls[0].spheres[0].bone = 3; },
       u"[L3DObjectData::GetPartBoneDataFromNumber] 指定された番号のボーンは存在しない"},
      {"group number", [](Model& m) { m.anims[0].group = 2; },
       u"[L3DObjectData::GetPartGroupDataFromNumber] 指定された番号のパーツグループは存在しない"},
      {"morph map number", [](Model& m) { m.anims[0].motions[1].morphGroups[0].morphs[0].map = 2; },
       u"[L3DPartData::GetMmapDataFromNumber] 指定された番号のモーフマップが見つからない"},
      {"morph map without part",
       [](Model& m) {
         // This motion names no part but still carries a morph group. With no part there is no map
         // to look up, so it fails with the same message as a bad map number.
         Motion partless;
         partless.morphGroups = {MorphGroup{"g", {Morph{0, 1}}}};
         m.anims[0].motions.push_back(partless);
       },
       u"[L3DPartData::GetMmapDataFromNumber] 指定された番号のモーフマップが見つからない"},
      {"material of a vertex set", [](Model& m) { m.parts[0].meshes[0].material = 1; },
       u"[L3DPartData::_Load] vertex set of material 1 in a part of 1 materials in \"m.dgo\""},
      {"name outside the pool", [](Model& m) { m.records.areas[0].areaName = ref(9, 3); },
       u"[L3DObjectData::Load] name reference outside its name pool in \"m.dgo\""},
      {"name before the pool", [](Model& m) { m.records.areas[0].areaName = ref(0xFFFFFFFF, 1); },
       u"[L3DObjectData::Load] name reference outside its name pool in \"m.dgo\""},
      {"fixed name of 263 bytes",
       [](Model& m) { m.parts[0].materials[0].name = std::string(263, 'x'); }, kShortRead},
      {"old material not a triangle list",
       [](Model& m) {
         // Below version 8 the loader computes the material pivot itself (see the load test), and
         // that step accepts only type 4. Here type 5 is refused.
         m.version = 7;
         m.parts[0].materials[0].primitiveType = 5;
       },
       u"[L3DPartData::CalcMatPivot] この形式に対応していない"},
  };
  // Each case gets a fresh capture and model, so no change or message carries over into the next
  // case.
  for (const Case& c : cases) {
    LerrCapture capture;
    Model m = fullModel(16);
    c.change(m);
    EXPECT_EQ(loadFailure(capture, m), c.message) << c.what;
  }
}

// The draws read as many indices as the primitive count of a vertex set (16-bit indices) or a
// material (one u32 corner number each) asks for, so a list too short for its count is refused.
TEST(L3DObjectDataLoadFailureTest, PrimitiveCountsBeyondTheIndicesStop) {
  // needed is 64 bits wide so that the message shows the true index count even where the 32-bit
  // product wraps.
  struct Case {
    uint32_t type;
    uint32_t count;
    uint32_t indices;
    uint64_t needed;  // 0: the file loads
  } cases[] = {
      // clang-format off
      {4, 1, 3, 0},           {4, 2, 5, 6},          {4, 0, 0, 0},
      {4, 0x55555556u, 3, 0x100000002u},  // 3 x count wraps to 2 in 32 bits
      {5, 2, 4, 0},           {5, 3, 4, 5},          {6, 1, 2, 3},
      {5, 0, 0, 0},           {5, 0xFFFFFFFFu, 3, 0x100000001u},
      {1, 4, 3, 4},           {2, 2, 3, 4},          {3, 2, 3, 0},
      // clang-format on
      {9, 5, 0, 0},  // a type no draw knows reads nothing
  };
  // In the table, type 4 needs three indices per primitive, types 5 and 6 need count+2, type 1
  // needs count and type 2 needs twice the count. For example, type 5 with 3 primitives needs 5
  // indices, so 4 are refused, while 0 primitives need none.
  for (const Case& c : cases) {
    // Each case runs twice. The vertex-set form holds 16-bit little-endian byte pairs, and the
    // material form holds one whole number per index.
    for (bool mesh : {true, false}) {
      LerrCapture capture;
      Model m = fullModel(16);
      Mesh& set = m.parts[0].meshes[0];
      Material& mat = m.parts[0].materials[0];
      if (mesh) {
        // The vertex count covers every index written below (0 up to indices−1) and stays at least
        // 1 when none is written. That leaves the primitive count as the only fault.
        set.vertexCount = std::max(c.indices, 1u);
        set.primitiveType = c.type;
        set.primitiveCount = c.count;
        set.indexBytes.clear();
        for (uint32_t i = 0; i < c.indices; ++i)
          set.indexBytes.insert(set.indexBytes.end(), {uint8_t(i), 0});
      } else {
        mat.primitiveType = c.type;
        mat.primitiveCount = c.count;
        mat.indices.assign(c.indices, 0);
      }
      const std::string what = std::string(mesh ? "vertex set" : "material") + " type " +
                               std::to_string(c.type) + " count " + std::to_string(c.count);
      // A needed value of 0 marks a file that must load with no message box reported.
      if (c.needed == 0) {
        ASSERT_TRUE(loadModel(m)) << what;
        EXPECT_TRUE(capture.Boxes().empty()) << what;
      } else {
        // The count, type, needed and held numbers appear in decimal, matching std::to_string.
        const std::string expected =
            "[L3DPartData::_Load] " + std::string(mesh ? "vertex set" : "material") + " of " +
            std::to_string(c.count) + " primitives of type " + std::to_string(c.type) + " needs " +
            std::to_string(c.needed) + " indices but holds " + std::to_string(c.indices) +
            " in \"m.dgo\"";
        EXPECT_EQ(loadFailure(capture, m), testsupport::u16(expected)) << what;
      }
    }
  }
}

// An odd byte at the end of a vertex set's index list is no index.
TEST(L3DObjectDataLoadFailureTest, AnOddIndexByteCountsForNothing) {
  LerrCapture capture;
  Model m = fullModel(16);
  // Seven bytes hold three whole 16-bit indices plus one spare byte, which is enough for one
  // triangle, so this loads.
  m.parts[0].meshes[0].indexBytes = {0, 0, 1, 0, 2, 0, 0};
  m.parts[0].meshes[0].primitiveCount = 1;
  EXPECT_TRUE(loadModel(m));
  // Five bytes hold only two whole indices, so the same single primitive now fails with 3 needed
  // and 2 held.
  m.parts[0].meshes[0].indexBytes = {0, 0, 1, 0, 2};
  EXPECT_EQ(loadFailure(capture, m),
            u"[L3DPartData::_Load] vertex set of 1 primitives of type 4 needs 3 indices but "
            u"holds 2 in \"m.dgo\"");
}

TEST(L3DObjectDataLoadFailureTest, WrongMagicStops) {
  LerrCapture capture;
  std::vector<uint8_t> bytes = write(fullModel(16));
  // Byte 3 is the last of the four leading magic bytes, since the version word starts at offset 4
  // (see the Parse test). Changing it fails the format check before anything else is read.
  bytes[3] = 'P';
  EXPECT_EQ(capture.FatalText([&] { loadBytes(bytes); }),
            u"[L3DObjectData::Load] ファイルの形式がおかしい");
}

// 262 bytes is the longest fixed name that loads. One byte more ends in the short-read message, as
// in the first test.
TEST(L3DObjectDataLoadFailureTest, AFixedNameOf262BytesLoads) {
  Model m = fullModel(16);
  m.parts[0].materials[0].name = std::string(262, 'x');
  EXPECT_EQ(loadModel(m)->GetPartDataFromNumber(1)->mats[0].name.length, 262u);
}

// Every cut of a valid file ends in the short-read message, never in a read past the data.
TEST(L3DObjectDataLoadFailureTest, EveryTruncationIsAShortRead) {
  // Versions 0, 6 and 16 give different layouts. Every cut from byte 8 up to one byte short of the
  // whole file is tried.
  for (uint32_t v : {0u, 6u, 16u}) {
    const std::vector<uint8_t> bytes = write(fullModel(v));
    for (size_t cut = 8; cut < bytes.size(); ++cut) {
      LerrCapture capture;
      const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
      EXPECT_EQ(capture.FatalText([&] { loadBytes(part); }), kShortRead) << v << " cut " << cut;
    }
  }
}

// A count that the rest of the file cannot hold is refused before anything is allocated.
TEST(L3DObjectDataLoadFailureTest, HugeCountsAreRefusedBeforeAllocating) {
  LerrCapture capture;
  Model m = fullModel(16);
  // With the colours cleared, the count word after the part's name and pool is 0. That makes the
  // 16-byte pattern below unique enough to find.
  m.parts[0].colours.clear();
  std::vector<uint8_t> bytes = write(m);
  // The part record starts with its name "body" (u32 4 and the bytes) and an empty pool
  // (u32 0); the colour count (0) follows and becomes 0x3FFFFFFF.
  const uint8_t record[] = {4, 0, 0, 0, 'b', 'o', 'd', 'y', 0, 0, 0, 0, 0, 0, 0, 0};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(record), std::end(record));
  ASSERT_NE(at, bytes.end());
  // The colour count sits 12 bytes into the pattern: 4 length bytes, the 4 name bytes, then the
  // 4-byte empty pool.
  const size_t count = static_cast<size_t>(at - bytes.begin()) + 12;
  // Written little-endian, the word becomes 0x3FFFFFFF. That count is far beyond the bytes left in
  // the file, and it must fail as a short read.
  bytes[count + 3] = 0x3F;
  bytes[count + 2] = bytes[count + 1] = bytes[count] = 0xFF;
  EXPECT_EQ(capture.FatalText([&] { loadBytes(bytes); }), kShortRead);
}

// Each depth builds a single chain. 256 levels load and give 256 matrices, while 257 levels stop
// with the depth message.
TEST(L3DObjectDataLoadFailureTest, BoneTreesDeeperThan256LevelsStop) {
  for (uint32_t depth : {256u, 257u}) {
    LerrCapture capture;
    Bone chain = bone("leaf");
    // Each pass wraps the chain in a new parent, so after the loop the tree is exactly depth
    // levels deep.
    for (uint32_t i = 1; i < depth; ++i) chain = bone("b", {chain});
    Model m;
    m.parts = {partWithBones("p", {chain})};
    if (depth == 256) {
      EXPECT_EQ(loadModel(m)->GetPartDataFromNumber(1)->matrixCount, 256u);
    } else {
      EXPECT_EQ(loadFailure(capture, m),
                u"[L3DPartData::_LoadBone] bone tree deeper than 256 levels in \"m.dgo\"");
    }
  }
}

TEST(L3DObjectDataLoadFailureTest, SubReadersRefuseUnknownVersions) {
  LerrCapture capture;
  // The one-byte array gives the reader a real pointer, while the length of 0 passed below leaves
  // nothing to read.
  const uint8_t nothing[1] = {};
  struct Case {
    std::u16string message;
    std::function<void(L3DModelReader&)> call;
  };
  // The shader, area and event loaders are static and fill a list of the owner passed in, with
  // names resolved through this pool. The other readers are members called on fresh records.
  L3DPool pool;
  auto owner = l3dNewObject<L3DObjectData>();
  // Every case passes a version its reader refuses. The collision reader refuses 3 as well as 17.
  const Case cases[] = {
      {u"[L3DObjectData::_LoadShader] サポートしていないバージョン(17)",
       [&](L3DModelReader& r) { L3DObjectData::_LoadShader(owner->shaderOptions, r, pool, 17); }},
      {u"[L3DObjectData::_LoadTexArea] サポートしていないバージョン(17)",
       [&](L3DModelReader& r) { L3DObjectData::_LoadTexArea(owner->texAreas, r, pool, 17); }},
      {u"[L3DObjectData::_LoadEvent] サポートしていないバージョン(17)",
       [&](L3DModelReader& r) { L3DObjectData::_LoadEvent(owner->events, r, pool, 17); }},
      {u"[L3DPartData::_Load] サポートしていないバージョン(17)",
       [&](L3DModelReader& r) { L3DPartData()._Load(r, 17); }},
      {u"[L3DPartGroupData::_Load] サポートしていないバージョン(17)",
       [&](L3DModelReader& r) { L3DPartGroupData()._Load(owner, r, 17); }},
      {u"[L3DCollGroupData::_Load] サポートしていないバージョン(3)",
       [&](L3DModelReader& r) { L3DCollGroupData()._Load(owner, r, 3); }},
      {u"[L3DCollGroupData::_Load] サポートしていないバージョン(17)",
       [&](L3DModelReader& r) { L3DCollGroupData()._Load(owner, r, 17); }},
      {u"[L3DAnimData::_Load] サポートしていないバージョン(17)",
       [&](L3DModelReader& r) { L3DAnimData()._Load(owner, r, 17); }},
  };
  for (const Case& c : cases) {
    L3DModelReader reader(nothing, 0, "m.dgo");
    // The sub-readers end with a parse error; the fatal error is raised at the boundary.
    const auto raised = [&] {
      lerrFatalIfFailed(parseCatching<std::monostate>([&] { c.call(reader); }));
    };
    EXPECT_EQ(capture.FatalText(raised), c.message);
  }
}

// The parser behind Load hands the message back with the offset of the read that failed, and
// raises nothing.
TEST(L3DObjectDataLoadFailureTest, ParseReturnsTheMessageAndWhere) {
  LerrCapture capture;
  const std::vector<uint8_t> bytes = write(fullModel(16));
  struct Row {
    const char* what;
    size_t size;
    std::u16string message;
    size_t offset;
  };
  // Flipping one bit of the first byte breaks the magic while keeping the file at full length.
  std::vector<uint8_t> wrongMagic = bytes;
  wrongMagic[0] ^= 1;
  // A cut at 6 fails while reading the version word at offset 4, and a cut at 9 fails while
  // reading the name length at offset 8.
  const Row rows[] = {
      {"cut inside the version", 6, kShortRead, 4},
      {"cut inside the name length", 9, kShortRead, 8},
  };
  for (const Row& r : rows) {
    auto model = l3dNewObject<L3DObjectData>();
    const Parsed<> parsed = model->Parse(bytes.data(), r.size, "m.dgo");
    ASSERT_FALSE(parsed.ok()) << r.what;
    EXPECT_EQ(parsed.error().text, lerrText(r.message)) << r.what;
    EXPECT_EQ(parsed.error().offset, r.offset) << r.what;
  }
  auto model = l3dNewObject<L3DObjectData>();
  const Parsed<> magic = model->Parse(wrongMagic.data(), wrongMagic.size(), "m.dgo");
  ASSERT_FALSE(magic.ok());
  EXPECT_EQ(magic.error().text, lerrText(u"[L3DObjectData::Load] ファイルの形式がおかしい"));
  EXPECT_TRUE(capture.Log().empty());  // nothing reported: that is the boundary's job
  // The unchanged bytes parse cleanly, so each failure above comes only from its cut or flipped
  // bit.
  EXPECT_TRUE(l3dNewObject<L3DObjectData>()->Parse(bytes.data(), bytes.size(), "m.dgo").ok());
}

}  // namespace
