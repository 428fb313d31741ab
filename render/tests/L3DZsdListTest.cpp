#include "render/L3DZsdList.h"

#include "render/L3DIndexBlocks.h"
#include "render/L3DRadixSort.h"
#include "render/L3DRenderer.h"
#include "testsupport/render/DeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// One call of a draw callback: what it was handed and the renderer's fog at that moment.
struct Call {
  void* context;
  std::vector<float> vertexTags;  // each vertex's x
  std::vector<uint16_t> indices;
  L3DRendererFog fog;
};

std::vector<Call> g_calls;

void Record(L3DRenderer* renderer, const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
            const uint16_t* indices, uint32_t indexCount, void* context) {
  Call call{context, {}, std::vector<uint16_t>(indices, indices + indexCount), renderer->fog};
  for (uint32_t i = 0; i < vertexCount; ++i) call.vertexTags.push_back(vertices[i].x);
  g_calls.push_back(call);
}

void RecordToo(L3DRenderer* renderer, const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
               const uint16_t* indices, uint32_t indexCount, void* context) {
  Record(renderer, vertices, vertexCount, indices, indexCount, context);
}

// Every vertex of every draw, whole.
std::vector<std::vector<L3D_RENDERER_VERTEX>> g_whole;

void RecordWhole(L3DRenderer*, const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
                 const uint16_t*, uint32_t, void*) {
  g_whole.emplace_back(vertices, vertices + vertexCount);
}

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// A drawn vertex of a plain one: its position, texture coordinates and colour, and every weight,
// slot and normal coordinate zero bits.
void ExpectDrawnFromPlain(const L3D_RENDERER_VERTEX& drawn, const L3D_RENDERER_ZSD_PLAINVERTEX& p) {
  EXPECT_EQ(bitsOf(drawn.x), bitsOf(p.x));
  EXPECT_EQ(bitsOf(drawn.y), bitsOf(p.y));
  EXPECT_EQ(bitsOf(drawn.z), bitsOf(p.z));
  for (float w : drawn.weights) EXPECT_EQ(bitsOf(w), 0u);
  for (uint8_t slot : drawn.slots) EXPECT_EQ(slot, 0u);
  for (float n : {drawn.nx, drawn.ny, drawn.nz}) EXPECT_EQ(bitsOf(n), 0u);
  EXPECT_EQ(drawn.colour, p.colour);
  EXPECT_EQ(bitsOf(drawn.u), bitsOf(p.u));
  EXPECT_EQ(bitsOf(drawn.v), bitsOf(p.v));
}

// n vertices tagged with `tag` in x, and a triangle list over them in order.
struct Mesh {
  std::vector<L3D_RENDERER_VERTEX> vertices;
  std::vector<uint16_t> indices;
  Mesh(uint32_t n, float tag) : vertices(n) {
    for (L3D_RENDERER_VERTEX& v : vertices) v.x = tag;
    for (uint32_t i = 0; i + 2 < n; i += 3)
      indices.insert(indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
  }
};

int g_contextA, g_contextB;

class ZsdTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }

  // One element at depth z (centre (0, 0, z)), in its order, with the given callback and
  // context.
  void Regist(const Mesh& mesh, float z, void* context = &g_contextA,
              L3DZsdDrawFunc draw = Record) {
    const float centre[3] = {0.0f, 0.0f, z};
    m_renderer.RegistZsd(centre, uint32_t(mesh.vertices.size()), mesh.vertices.data(), nullptr,
                         mesh.indices.data(), uint32_t(mesh.indices.size()), draw, context,
                         L3D_ZSD_KEEP_ORDER);
  }
  // One element of plain vertices at depth z.
  void RegistPlain(const std::vector<L3D_RENDERER_ZSD_PLAINVERTEX>& vertices,
                   const std::vector<uint16_t>& indices, float z, void* context,
                   L3DZsdDrawFunc draw = Record, uint32_t flags = L3D_ZSD_KEEP_ORDER) {
    L3D_RENDERER_ZSD_ELEMENTDESC element;
    element.vertexCount = uint32_t(vertices.size());
    element.plain = vertices.data();
    RegistAlone(element, indices, z, context, draw, flags);
  }
  // One element of strip vertices at depth z, their colour and v (even, odd) given.
  void RegistStrip(const std::vector<L3D_RENDERER_ZSD_STRIPVERTEX>& vertices,
                   const std::vector<uint16_t>& indices, float z, void* context,
                   L3DZsdDrawFunc draw = Record, uint32_t flags = L3D_ZSD_KEEP_ORDER,
                   uint32_t colour = 0, float vEven = 0.0f, float vOdd = 0.0f) {
    L3D_RENDERER_ZSD_ELEMENTDESC element;
    element.vertexCount = uint32_t(vertices.size());
    element.strip = vertices.data();
    element.stripColour = colour;
    element.stripV[0] = vEven;
    element.stripV[1] = vOdd;
    RegistAlone(element, indices, z, context, draw, flags);
  }
  // The element, its vertices set, as a group of its own at depth z.
  void RegistAlone(L3D_RENDERER_ZSD_ELEMENTDESC& element, const std::vector<uint16_t>& indices,
                   float z, void* context, L3DZsdDrawFunc draw, uint32_t flags) {
    element.indexCount = uint32_t(indices.size());
    element.indices = indices.data();
    element.draw = draw;
    element.context = context;
    element.flags = flags;
    L3D_RENDERER_ZSD_GROUPDESC group;
    group.center[2] = z;
    group.first = &element;
    m_renderer._RegistZsdElement(group);
  }

  std::vector<float> FirstTags() const {
    std::vector<float> tags;
    for (const Call& c : g_calls) tags.push_back(c.vertexTags.front());
    return tags;
  }

  L3DRenderer m_renderer;
};

}  // namespace

TEST_F(ZsdTest, AnEmptyListDrawsNothingAndLeavesTheFog) {
  m_renderer.fog = {1, 0x123456, 0.5f, 0.25f};
  m_renderer.DrawZsd();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(m_renderer.fog.color, 0x123456u);
  EXPECT_EQ(m_renderer.fog.enabled, 1);
}

TEST_F(ZsdTest, GroupsAreDrawnFarthestFirstAndEqualDepthsInRegistrationOrder) {
  // Alternating contexts keep neighbours from merging.
  Regist(Mesh(3, 1.0f), 1.0f, &g_contextA);
  Regist(Mesh(3, 5.0f), 5.0f, &g_contextB);
  Regist(Mesh(3, 6.0f), -5.0f, &g_contextA);  // as far as the one before
  Regist(Mesh(3, 3.0f), 3.0f, &g_contextB);
  m_renderer.DrawZsd();
  EXPECT_EQ(FirstTags(), (std::vector<float>{5.0f, 6.0f, 3.0f, 1.0f}));
  EXPECT_EQ(m_renderer.GetZsd().GetGroupCount(), 0u);
  // The list is empty afterwards.
  g_calls.clear();
  m_renderer.DrawZsd();
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ZsdTest, NeighboursWithTheSameCallbackAndContextMergeBelow65536Vertices) {
  const Mesh a(30000, 1.0f), b(30000, 2.0f), c(30000, 3.0f);
  Regist(a, 30.0f);
  Regist(b, 20.0f);
  Regist(c, 10.0f);
  m_renderer.DrawZsd();
  ASSERT_EQ(g_calls.size(), 2u);
  const Call& merged = g_calls[0];
  ASSERT_EQ(merged.vertexTags.size(), 60000u);
  EXPECT_EQ(merged.vertexTags[29999], 1.0f);
  EXPECT_EQ(merged.vertexTags[30000], 2.0f);
  ASSERT_EQ(merged.indices.size(), 60000u);
  // The second element's indices are moved past the first element's vertices.
  EXPECT_EQ(merged.indices[29999], 29999);
  EXPECT_EQ(merged.indices[30000], 30000);
  EXPECT_EQ(merged.indices[59999], 59999);
  EXPECT_EQ(g_calls[1].vertexTags.size(), 30000u);
  EXPECT_EQ(g_calls[1].indices.front(), 0);
}

// A joined element's indices move past the vertices before it whatever their count: fewer than
// four, four to seven, eight and more with some left over, a whole number of eights.
TEST_F(ZsdTest, AJoinedElementsIndicesMovePastTheVerticesBeforeItAtEveryCount) {
  for (const uint32_t n : {3u, 6u, 9u, 12u, 15u, 18u, 24u, 27u}) {
    SCOPED_TRACE(n);
    g_calls.clear();
    const Mesh a(5, 1.0f), b(n, 2.0f);  // a: indices 0 1 2 over 5 vertices; b: 0 .. n - 1
    Regist(a, 30.0f);
    Regist(b, 20.0f);
    m_renderer.DrawZsd();
    ASSERT_EQ(g_calls.size(), 1u);
    std::vector<uint16_t> expected = {0, 1, 2};
    for (uint32_t i = 0; i < n; ++i) expected.push_back(uint16_t(5 + i));
    EXPECT_EQ(g_calls[0].indices, expected);
  }
}

// A merged batch must stay addressable by 16-bit indices: 65535 vertices join, 65536 do not.
TEST_F(ZsdTest, AMergeStopsAtTheRangeOfSixteenBitIndices) {
  struct Case {
    uint32_t first, second;
    size_t draws;
  };
  for (const Case& c : {Case{32768, 32767, 1}, Case{32768, 32768, 2}}) {
    SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second));
    g_calls.clear();
    Regist(Mesh(c.first, 1.0f), 2.0f);
    Regist(Mesh(c.second, 2.0f), 1.0f);
    m_renderer.DrawZsd();
    EXPECT_EQ(g_calls.size(), c.draws);
  }
}

TEST_F(ZsdTest, ADifferentCallbackOrContextStartsANewDraw) {
  Regist(Mesh(3, 1.0f), 4.0f, &g_contextA, Record);
  Regist(Mesh(3, 2.0f), 3.0f, &g_contextA, RecordToo);
  Regist(Mesh(3, 3.0f), 2.0f, &g_contextB, RecordToo);
  Regist(Mesh(3, 4.0f), 1.0f, &g_contextB, RecordToo);  // joins the one before
  m_renderer.DrawZsd();
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(FirstTags(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(g_calls[2].vertexTags, (std::vector<float>{3, 3, 3, 4, 4, 4}));
  EXPECT_EQ(g_calls[2].indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(ZsdTest, EachDrawSeesTheFogOfItsGroupAndTheFogIsRestoredAfter) {
  m_renderer.fog = {1, 0x0000FF, 1.0f, 2.0f};
  Regist(Mesh(3, 1.0f), 9.0f, &g_contextA);
  m_renderer.fog = {0, 0x00FF00, 3.0f, 4.0f};
  Regist(Mesh(3, 2.0f), 8.0f, &g_contextA);  // merges: drawn with the fog of the first
  Regist(Mesh(3, 3.0f), 7.0f, &g_contextB);
  m_renderer.fog = {1, 0xFF0000, 5.0f, 6.0f};
  m_renderer.DrawZsd();
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].fog.color, 0x0000FFu);
  EXPECT_EQ(g_calls[0].fog.scale, 1.0f);
  EXPECT_EQ(g_calls[1].fog.color, 0x00FF00u);
  EXPECT_EQ(g_calls[1].fog.enabled, 0);
  EXPECT_EQ(g_calls[1].fog.offset, 4.0f);
  EXPECT_EQ(m_renderer.fog.color, 0xFF0000u);
  EXPECT_EQ(m_renderer.fog.scale, 5.0f);
}

TEST_F(ZsdTest, ElementsKeepTheirOwnCopyOfTheCallersArrays) {
  Mesh mesh(3, 1.0f);
  Regist(mesh, 1.0f);
  mesh.vertices[0].x = 99.0f;
  mesh.indices[0] = 2;
  m_renderer.DrawZsd();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].vertexTags[0], 1.0f);
  EXPECT_EQ(g_calls[0].indices, (std::vector<uint16_t>{0, 1, 2}));
}

// Plain and strip vertices built in their rooms after the copies of their form are drawn as
// written, also when the room grew and moved between two elements' vertices, beside whole copies
// registered before and after them.
TEST_F(ZsdTest, VerticesBuiltInTheRoomsAreDrawnAsWrittenBesideCopiedOnes) {
  L3DZsdList& list = m_renderer.GetZsd();
  const Mesh far(3, 1.0f), near(3, 4.0f);
  auto frame = [&](auto roomOf, auto place) {
    g_calls.clear();
    // A context each: no element joins another's draw.
    int contexts[4];
    Regist(far, 3.0f, &contexts[0]);
    uint32_t room = 0;
    auto* first = roomOf(3, room);
    ASSERT_GE(room, 3u);
    for (uint32_t i = 0; i < 3; ++i) first[i].x = 2.0f;
    // More than the room holds: it grows, keeping the three written.
    auto* grown = roomOf(3 + room, room);
    ASSERT_NE(grown, first);
    for (uint32_t i = 3; i < 6; ++i) grown[i].x = 3.0f;
    const Mesh tri(3, 0.0f);
    L3D_RENDERER_ZSD_ELEMENTDESC elements[2];
    for (uint32_t k = 0; k < 2; ++k) {
      elements[k].vertexCount = 3;
      place(elements[k], grown + 3 * k);
      elements[k].indexCount = 3;
      elements[k].indices = tri.indices.data();
      elements[k].draw = Record;
      elements[k].context = &contexts[1 + k];
      elements[k].flags = L3D_ZSD_KEEP_ORDER;
    }
    elements[0].next = &elements[1];
    L3D_RENDERER_ZSD_GROUPDESC group;
    group.center[2] = 2.0f;
    group.first = &elements[0];
    m_renderer._RegistZsdElement(group);
    Regist(near, 1.0f, &contexts[3]);
    m_renderer.DrawZsd();
    ASSERT_EQ(g_calls.size(), 4u);
    const float tags[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    for (size_t c = 0; c < 4; ++c) {
      EXPECT_EQ(g_calls[c].vertexTags, std::vector<float>(3, tags[c])) << c;
    }
  };
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    {
      SCOPED_TRACE("plain");
      frame([&](uint32_t more, uint32_t& room) { return list.PlainRoom(more, room); },
            [](L3D_RENDERER_ZSD_ELEMENTDESC& e, const L3D_RENDERER_ZSD_PLAINVERTEX* v) {
              e.plain = v;
            });
    }
    {
      SCOPED_TRACE("strip");
      frame([&](uint32_t more, uint32_t& room) { return list.StripRoom(more, room); },
            [](L3D_RENDERER_ZSD_ELEMENTDESC& e, const L3D_RENDERER_ZSD_STRIPVERTEX* v) {
              e.strip = v;
            });
    }
  }
}

// A draw of plain or strip elements gets whole vertices: the plain fields (a strip vertex's v by
// its place and its strip's colour) and zeros, whether the element is drawn alone or joined with
// others of any form, before or after it, with neighbours joined alone or with the reordering.
// The merge buffers held whole vertices of other bytes before: a far draw of two joined elements
// whose every byte is 0x5A.
TEST_F(ZsdTest, PlainAndStripElementsAreDrawnAsWholeVerticesWithZerosBesideWholeOnes) {
  const L3D_RENDERER_ZSD_PLAINVERTEX plain[3] = {{1.5f, -2.0f, 3.0f, 0.25f, 0.75f, 0x80FF4020u},
                                                 {-0.0f, 1e-30f, 7.0f, -1.0f, 2.0f, 0x00000001u},
                                                 {4.0f, 5.0f, -6.0f, 0.5f, 0.0f, 0xFFFFFFFFu}};
  const std::vector<L3D_RENDERER_ZSD_PLAINVERTEX> plainVertices(plain, plain + 3);
  // The same as strip vertices: colour 0x80FF4020, v 0.75 for the even ones and 2 for the odd.
  const std::vector<L3D_RENDERER_ZSD_STRIPVERTEX> stripVertices = {
      {1.5f, -2.0f, 3.0f, 0.25f}, {-0.0f, 1e-30f, 7.0f, -1.0f}, {4.0f, 5.0f, -6.0f, 0.5f}};
  const L3D_RENDERER_ZSD_PLAINVERTEX fromStrip[3] = {
      {1.5f, -2.0f, 3.0f, 0.25f, 0.75f, 0x80FF4020u},
      {-0.0f, 1e-30f, 7.0f, -1.0f, 2.0f, 0x80FF4020u},
      {4.0f, 5.0f, -6.0f, 0.5f, 0.75f, 0x80FF4020u}};
  // A whole element whose weights, slots and normal are not zero.
  std::vector<L3D_RENDERER_VERTEX> whole(3);
  for (uint32_t i = 0; i < 3; ++i) {
    whole[i].x = 10.0f + float(i);
    whole[i].weights[0] = 0.5f;
    whole[i].weights[3] = 0.25f;
    whole[i].slots[1] = 7;
    whole[i].ny = 1.0f;
    whole[i].colour = 0x12345678u;
    whole[i].v = 0.125f;
  }
  std::vector<L3D_RENDERER_VERTEX> dirty(3);
  std::memset(static_cast<void*>(dirty.data()), 0x5A, 3 * sizeof(L3D_RENDERER_VERTEX));
  const std::vector<uint16_t> tri = {0, 1, 2};
  struct Case {
    const char* what;
    std::string forms;  // the elements of the near draw in order: Whole, Plain or Strip
  };
  const Case cases[] = {
      {"a plain element alone", "P"}, {"plain, then whole", "PW"},    {"whole, then plain", "WP"},
      {"plain, then plain", "PP"},    {"a strip element alone", "S"}, {"strip, then whole", "SW"},
      {"whole, then strip", "WS"},    {"plain, then strip", "PS"},    {"strip, then strip", "SS"},
  };
  int dirtyContext = 0, nearContext = 0;
  for (const bool reorder : {true, false}) {
    m_renderer.GetZsd().SetReorder(reorder);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (reorder ? ", reordered" : ", neighbours"));
      g_whole.clear();
      const float centre[3] = {0.0f, 0.0f, 10.0f};
      for (int k = 0; k < 2; ++k) {
        m_renderer.RegistZsd(centre, 3, dirty.data(), dirty.data(), tri.data(), 3, RecordWhole,
                             &dirtyContext, L3D_ZSD_KEEP_ORDER);
      }
      float z = 5.0f;
      for (const char form : c.forms) {
        if (form == 'P') {
          RegistPlain(plainVertices, tri, z, &nearContext, RecordWhole);
        } else if (form == 'S') {
          RegistStrip(stripVertices, tri, z, &nearContext, RecordWhole, L3D_ZSD_KEEP_ORDER,
                      0x80FF4020u, 0.75f, 2.0f);
        } else {
          const float at[3] = {0.0f, 0.0f, z};
          m_renderer.RegistZsd(at, 3, whole.data(), whole.data(), tri.data(), 3, RecordWhole,
                               &nearContext, L3D_ZSD_KEEP_ORDER);
        }
        z -= 1.0f;
      }
      m_renderer.DrawZsd();
      ASSERT_EQ(g_whole.size(), 2u);
      ASSERT_EQ(g_whole[0].size(), 6u);
      const std::vector<L3D_RENDERER_VERTEX>& drawn = g_whole[1];
      ASSERT_EQ(drawn.size(), 3 * c.forms.size());
      for (size_t e = 0; e < c.forms.size(); ++e) {
        for (size_t i = 0; i < 3; ++i) {
          SCOPED_TRACE(3 * e + i);
          if (c.forms[e] == 'P') {
            ExpectDrawnFromPlain(drawn[3 * e + i], plain[i]);
          } else if (c.forms[e] == 'S') {
            ExpectDrawnFromPlain(drawn[3 * e + i], fromStrip[i]);
          } else {
            EXPECT_EQ(std::memcmp(&drawn[3 * e + i], &whole[i], sizeof whole[i]), 0);
          }
        }
      }
    }
  }
}

TEST_F(ZsdTest, TrianglesAreSortedFarthestCentroidFirstUnlessTheOrderIsKept) {
  // Posed vertices at view depths 1, 2, 3 and 4; x tags the vertex number.
  std::vector<L3D_RENDERER_VERTEX> posed(4);
  for (uint32_t i = 0; i < 4; ++i) {
    posed[i].x = float(i);
    posed[i].z = float(i + 1);
  }
  struct Case {
    const char* what;
    std::vector<uint16_t> indices;
    uint32_t flags;
    std::vector<uint16_t> sorted;
  };
  const Case cases[] = {
      {"nearest first in", {0, 0, 0, 1, 1, 1, 3, 3, 3}, 0, {3, 3, 3, 1, 1, 1, 0, 0, 0}},
      {"kept", {0, 0, 0, 1, 1, 1, 3, 3, 3}, L3D_ZSD_KEEP_ORDER, {0, 0, 0, 1, 1, 1, 3, 3, 3}},
      {"a seventh index is dropped", {0, 0, 0, 2, 2, 2, 3}, 0, {2, 2, 2, 0, 0, 0}},
      {"fewer than three", {3, 1}, 0, {3, 1}},
      {"equal keys reversed", {0, 1, 2, 2, 1, 0, 3, 3, 3}, 0, {3, 3, 3, 2, 1, 0, 0, 1, 2}},
  };
  // The same positions as plain vertices, whose u (read beside the position) is no number or
  // far larger than any position: it takes no part in the keys.
  std::vector<L3D_RENDERER_ZSD_PLAINVERTEX> plain(4);
  for (uint32_t i = 0; i < 4; ++i) {
    plain[i].x = posed[i].x;
    plain[i].z = posed[i].z;
    plain[i].u = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : 1e30f * float(4 - i);
  }
  std::vector<L3D_RENDERER_ZSD_STRIPVERTEX> strip(4);
  for (uint32_t i = 0; i < 4; ++i) strip[i] = {plain[i].x, plain[i].y, plain[i].z, plain[i].u};
  for (const char form : std::string("WPS")) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", form " + form);
      g_calls.clear();
      if (form == 'P') {
        RegistPlain(plain, c.indices, 1.0f, &g_contextA, Record, c.flags);
      } else if (form == 'S') {
        RegistStrip(strip, c.indices, 1.0f, &g_contextA, Record, c.flags);
      } else {
        const float centre[3] = {0.0f, 0.0f, 1.0f};
        m_renderer.RegistZsd(centre, 4, posed.data(), posed.data(), c.indices.data(),
                             uint32_t(c.indices.size()), Record, &g_contextA, c.flags);
      }
      m_renderer.DrawZsd();
      ASSERT_EQ(g_calls.size(), 1u);
      EXPECT_EQ(g_calls[0].indices, c.sorted);
    }
  }
}

// Three groups farthest first: A1 and A2 of one draw, B of another between them, all at view
// depth 1. A2 joins A1 (two draws) only when B's screen rectangle and its own do not meet, both
// boxes are made of finite positions (a blend weight is none) and no corner of either lies on or
// behind the eye's plane.
// Under the identity projection a rectangle is the box's x and y widened by 0.01; under the
// perspective one (w = z) the same at depth 1.
TEST_F(ZsdTest, AnElementJoinsAnEarlierDrawOnlyPastElementsThatCoverNoneOfItsScreen) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  LMat identity;
  identity.SetIdentity();
  LMat perspective = identity;
  perspective.m[2][3] = 1.0f;
  perspective.m[3][3] = 0.0f;
  struct Case {
    const char* what;
    const LMat* projection;
    float b[3];   // x of B's three vertices
    float a2[3];  // x of A2's
    float a2Depth[3];
    size_t draws;
    float a2Weight = 0.0f;  // the first blend weight of A2's vertices, not a position
  };
  const Case cases[] = {
      {"apart", &identity, {0.5f, 0.5f, 0.6f}, {-0.5f, -0.4f, -0.5f}, {1, 1, 1}, 2},
      {"overlapping", &identity, {0.5f, 0.5f, 0.6f}, {0.55f, 0.7f, 0.7f}, {1, 1, 1}, 3},
      {"within the margins", &identity, {0.5f, 0.5f, 0.5f}, {0.519f, 0.519f, 0.519f}, {1, 1, 1}, 3},
      {"just past the margins",
       &identity,
       {0.5f, 0.5f, 0.5f},
       {0.521f, 0.521f, 0.521f},
       {1, 1, 1},
       2},
      {"A2 reaches infinity", &identity, {0.5f, 0.5f, 0.6f}, {-0.5f, inf, -0.5f}, {1, 1, 1}, 3},
      {"A2 is no number", &identity, {0.5f, 0.5f, 0.6f}, {-0.5f, -0.5f, nan}, {1, 1, 1}, 3},
      {"A2 starts with no number",
       &identity,
       {0.5f, 0.5f, 0.6f},
       {nan, -0.5f, -0.4f},
       {1, 1, 1},
       3},
      {"A2 ends at infinity", &identity, {0.5f, 0.5f, 0.6f}, {-0.5f, -0.4f, inf}, {1, 1, 1}, 3},
      {"A2's weight is infinite",
       &identity,
       {0.5f, 0.5f, 0.6f},
       {-0.5f, -0.4f, -0.5f},
       {1, 1, 1},
       2,
       inf},
      {"A2's weight is no number",
       &identity,
       {0.5f, 0.5f, 0.6f},
       {-0.5f, -0.4f, -0.5f},
       {1, 1, 1},
       2,
       nan},
      {"B reaches minus infinity",
       &identity,
       {0.5f, -inf, 0.6f},
       {-0.5f, -0.4f, -0.5f},
       {1, 1, 1},
       3},
      {"apart in perspective",
       &perspective,
       {0.5f, 0.5f, 0.6f},
       {-0.5f, -0.4f, -0.5f},
       {1, 1, 2},
       2},
      // Divided by their w as the others are, these corners would give rectangles clear of B.
      {"A2 behind the eye", &perspective, {0.8f, 0.8f, 0.9f}, {-0.5f, -0.4f, -0.5f}, {1, 1, -1}, 3},
      {"A2 too near the eye's plane",
       &perspective,
       {0.8f, 0.8f, 0.9f},
       {-0.5f, -0.4f, -0.5f},
       {1, 1e-7f, 1},
       3},
  };
  // Each case also with plain and strip vertices, whose u lies where the whole vertex's first
  // weight does.
  for (const char form : std::string("WPS")) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", form " + form);
      g_calls.clear();
      m_renderer.SetViewProjection(identity, *c.projection);
      auto regist = [&](const float(&x)[3], const float(&z)[3], float depth, void* context,
                        float weight = 0.0f) {
        if (form == 'P') {
          std::vector<L3D_RENDERER_ZSD_PLAINVERTEX> vertices(3);
          for (int i = 0; i < 3; ++i) {
            vertices[i].x = x[i];
            vertices[i].z = z[i];
            vertices[i].u = weight;
          }
          RegistPlain(vertices, {0, 1, 2}, depth, context);
          return;
        }
        if (form == 'S') {
          std::vector<L3D_RENDERER_ZSD_STRIPVERTEX> vertices(3);
          for (int i = 0; i < 3; ++i) vertices[i] = {x[i], 0.0f, z[i], weight};
          RegistStrip(vertices, {0, 1, 2}, depth, context);
          return;
        }
        std::vector<L3D_RENDERER_VERTEX> vertices(3);
        for (int i = 0; i < 3; ++i) {
          vertices[i].x = x[i];
          vertices[i].z = z[i];
          vertices[i].weights[0] = weight;
        }
        const uint16_t indices[3] = {0, 1, 2};
        const float centre[3] = {0.0f, 0.0f, depth};
        m_renderer.RegistZsd(centre, 3, vertices.data(), vertices.data(), indices, 3, Record,
                             context, L3D_ZSD_KEEP_ORDER);
      };
      const float a1[3] = {-0.5f, -0.5f, -0.4f};
      const float one[3] = {1, 1, 1};
      regist(a1, one, 3.0f, &g_contextA);
      regist(c.b, one, 2.0f, &g_contextB);
      regist(c.a2, c.a2Depth, 1.0f, &g_contextA, c.a2Weight);
      m_renderer.DrawZsd();
      EXPECT_EQ(g_calls.size(), c.draws);
    }
  }
}

// A2's box is [0, 1] x [0, 1] at depth 1, drawn under projections that mirror and shear x and y
// (x' = a x + s y, y' = t x + c y, w = 1), so that the least and greatest x' and y' come from a
// different corner of the box under each: its rectangle is the hull of the corners' images
// (0, 0), (a, t), (s, c), (a + s, t + c), worked out by hand below. B, a point, lies beyond one
// side of that rectangle by 0.03 (the rectangles, each widened by 0.01, stay apart: A2 joins A1)
// or by 0.015 (they meet: three draws).
TEST_F(ZsdTest, AScreenRectangleTakesTheExtremesOfEveryCornerOfTheBox) {
  struct Projection {
    float a, s, t, c;
    float low[2], high[2];  // the rectangle, before the margin
  };
  const Projection projections[] = {
      {1.0f, 0.5f, 0.5f, 1.0f, {0.0f, 0.0f}, {1.5f, 1.5f}},        // least (0, 0), greatest (1, 1)
      {-1.0f, 0.5f, -0.5f, 1.0f, {-1.0f, -0.5f}, {0.5f, 1.0f}},    // least (1, 0), greatest (0, 1)
      {1.0f, -0.5f, 0.5f, -1.0f, {-0.5f, -1.0f}, {1.0f, 0.5f}},    // least (0, 1), greatest (1, 0)
      {-1.0f, -0.5f, -0.5f, -1.0f, {-1.5f, -1.5f}, {0.0f, 0.0f}},  // least (1, 1), greatest (0, 0)
  };
  struct Gap {
    float gap;
    size_t draws;
  };
  const Gap gaps[] = {{0.03f, 2}, {0.015f, 3}};
  LMat identity;
  identity.SetIdentity();
  const float a2x[3] = {0.0f, 1.0f, 0.0f}, a2y[3] = {0.0f, 0.0f, 1.0f};
  auto regist = [&](const float(&x)[3], const float(&y)[3], float depth, void* context) {
    std::vector<L3D_RENDERER_VERTEX> vertices(3);
    for (int i = 0; i < 3; ++i) {
      vertices[i].x = x[i];
      vertices[i].y = y[i];
      vertices[i].z = 1.0f;
    }
    const uint16_t indices[3] = {0, 1, 2};
    const float centre[3] = {0.0f, 0.0f, depth};
    m_renderer.RegistZsd(centre, 3, vertices.data(), vertices.data(), indices, 3, Record, context,
                         L3D_ZSD_KEEP_ORDER);
  };
  for (size_t k = 0; k < std::size(projections); ++k) {
    const Projection& p = projections[k];
    LMat projection = identity;
    projection.m[0][0] = p.a;
    projection.m[1][0] = p.s;
    projection.m[0][1] = p.t;
    projection.m[1][1] = p.c;
    const double midX = (p.low[0] + p.high[0]) / 2.0, midY = (p.low[1] + p.high[1]) / 2.0;
    for (int side = 0; side < 4; ++side) {
      for (const Gap& g : gaps) {
        SCOPED_TRACE(::testing::Message()
                     << "projection " << k << ", side " << side << ", gap " << g.gap);
        // B's point on the screen, and where it lies in view space (the 2 x 2 map inverted).
        double sx = midX, sy = midY;
        if (side == 0) sx = p.low[0] - g.gap;
        if (side == 1) sx = p.high[0] + g.gap;
        if (side == 2) sy = p.low[1] - g.gap;
        if (side == 3) sy = p.high[1] + g.gap;
        const double det = double(p.a) * p.c - double(p.s) * p.t;
        const float bx = float((p.c * sx - p.s * sy) / det);
        const float by = float((p.a * sy - p.t * sx) / det);
        const float bX[3] = {bx, bx, bx}, bY[3] = {by, by, by};
        g_calls.clear();
        m_renderer.SetViewProjection(identity, projection);
        regist(a2x, a2y, 3.0f, &g_contextA);
        regist(bX, bY, 2.0f, &g_contextB);
        regist(a2x, a2y, 1.0f, &g_contextA);
        m_renderer.DrawZsd();
        EXPECT_EQ(g_calls.size(), g.draws);
      }
    }
  }
}

// Screen rectangles found as the elements are registered (SetScreenProjection) are taken only
// where the list is drawn under the projection they were found under, and found again where lists
// given different projections were put together. A1 and A2 share a context and B lies between
// them in depth, as in the test above: under the identity B's and A2's rectangles are apart (A2
// joins A1: two draws); under a projection that squeezes x to a hundredth of itself they meet
// (three draws).
TEST_F(ZsdTest, ScreenRectanglesFoundAtRegistrationAreTakenOnlyUnderTheirOwnProjection) {
  LMat identity;
  identity.SetIdentity();
  LMat squeezed = identity;
  squeezed.m[0][0] = 0.01f;
  // Which list each element goes to: the list drawn, one whose records are spliced after its own,
  // or one joined before its registrations since a mark.
  enum Where { Drawn, Spliced, JoinedBefore };
  struct Case {
    const char* what;
    Where a1, b, a2;
    const LMat* drawnsOwn;  // the projection given to each list, or none
    const LMat* others;
    const LMat* drawnUnder;
    size_t draws;
  };
  const Case cases[] = {
      {"none given", Drawn, Drawn, Drawn, nullptr, nullptr, &identity, 2},
      {"found apart, drawn so", Drawn, Drawn, Drawn, &identity, nullptr, &identity, 2},
      {"found apart, drawn squeezed", Drawn, Drawn, Drawn, &identity, nullptr, &squeezed, 3},
      {"found squeezed, drawn apart", Drawn, Drawn, Drawn, &squeezed, nullptr, &identity, 2},
      {"spliced, found squeezed, drawn apart", Drawn, Spliced, Spliced, nullptr, &squeezed,
       &identity, 2},
      {"spliced, found squeezed, drawn so", Drawn, Spliced, Spliced, nullptr, &squeezed, &squeezed,
       3},
      {"spliced under another", Drawn, Spliced, Spliced, &identity, &squeezed, &identity, 2},
      {"joined before under another", Drawn, JoinedBefore, Drawn, &squeezed, &identity, &squeezed,
       3},
  };
  auto regist = [](L3DZsdList& list, float x0, float x1, float depth, void* context) {
    std::vector<L3D_RENDERER_VERTEX> vertices(3);
    for (int i = 0; i < 3; ++i) {
      vertices[i].x = i == 2 ? x1 : x0;
      vertices[i].z = 1.0f;
    }
    const uint16_t indices[3] = {0, 1, 2};
    L3D_RENDERER_ZSD_ELEMENTDESC element;
    element.vertexCount = 3;
    element.vertices = vertices.data();
    element.posed = vertices.data();
    element.indexCount = 3;
    element.indices = indices;
    element.draw = Record;
    element.context = context;
    element.flags = L3D_ZSD_KEEP_ORDER;
    L3D_RENDERER_ZSD_GROUPDESC group;
    group.center[2] = depth;
    group.first = &element;
    list.Regist(L3DRendererFog{}, group);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    L3DZsdList drawn, other;
    if (c.drawnsOwn != nullptr) drawn.SetScreenProjection(c.drawnsOwn->m);
    if (c.others != nullptr) other.SetScreenProjection(c.others->m);
    const auto* mark = drawn.Mark();
    auto listOf = [&](Where w) -> L3DZsdList& { return w == Drawn ? drawn : other; };
    regist(listOf(c.a1), -0.5f, -0.4f, 3.0f, &g_contextA);
    regist(listOf(c.b), 0.5f, 0.6f, 2.0f, &g_contextB);
    regist(listOf(c.a2), -0.5f, -0.4f, 1.0f, &g_contextA);
    if (c.b == Spliced) drawn.Splice(other);
    if (c.b == JoinedBefore) drawn.JoinBefore(mark, other, L3DRendererFog{});
    L3DRendererFog fog;
    drawn.Draw(&m_renderer, fog, c.drawnUnder->m);
    EXPECT_EQ(g_calls.size(), c.draws);
  }
}

namespace {

// A ribbon of triangle pairs over vertex pairs (a_k, b_k): triangles (a_k, b_k, a_k+1) and
// (a_k+1, b_k, b_k+1), the shape of an effect's trail. Vertices lie on the view axis at the
// given depths, so a triangle's key is the square of its three depths' sum.
struct Ribbon {
  std::vector<L3D_RENDERER_VERTEX> posed;
  std::vector<uint16_t> indices;
  Ribbon(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t k = 0; k < a.size(); ++k) {
      for (float z : {a[k], b[k]}) {
        L3D_RENDERER_VERTEX v{};
        v.z = z;
        posed.push_back(v);
      }
    }
    for (size_t k = 0; k + 1 < a.size(); ++k) {
      const uint16_t i = uint16_t(2 * k);
      indices.insert(indices.end(), {i, uint16_t(i + 1), uint16_t(i + 2), uint16_t(i + 2),
                                     uint16_t(i + 1), uint16_t(i + 3)});
    }
  }
  // The depth keys of the first triangles: the square of the sum of their corners' z.
  std::vector<float> Keys(uint32_t triangles) const {
    std::vector<float> keys(triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
      float sum = 0.0f;
      for (int i = 0; i < 3; ++i) sum += posed[indices[t * 3 + i]].z;
      keys[t] = sum * sum;
    }
    return keys;
  }
  // The triangles' numbers in the order of a sorted index list.
  std::vector<uint32_t> Order(const uint16_t* sorted, uint32_t count) const {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < count; i += 3) {
      for (uint32_t t = 0; t * 3 < indices.size(); ++t) {
        if (std::equal(sorted + i, sorted + i + 3, indices.begin() + t * 3)) {
          order.push_back(t);
          break;
        }
      }
    }
    return order;
  }
  // The order in which the list sorts the first triangles.
  std::vector<uint32_t> Sorted(uint32_t triangles) const {
    L3DZsdList list;
    uint32_t count = 0;
    const uint16_t* sorted =
        list.SortTriangles(posed.data(), indices.data(), triangles * 3, 0, count);
    EXPECT_EQ(count, triangles * 3);
    return Order(sorted, count);
  }
};

// The triangles farthest first by their keys, the later of two equal ones first: the order of a
// plain sort.
std::vector<uint32_t> farthestFirst(const std::vector<float>& keys) {
  std::vector<uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](uint32_t p, uint32_t q) { return keys[p] != keys[q] ? keys[p] > keys[q] : p > q; });
  return order;
}

}  // namespace

// Ribbons whose two sides each rise or fall along them take a merge instead of the sort; the
// order must be the sort's whatever the ribbon's shape.
TEST(ZsdSortTest, ARibbonsTrianglesComeFarthestFirstWhateverItsShape) {
  struct Case {
    const char* what;
    std::vector<float> a, b;
    std::vector<uint32_t> order;
  };
  // Keys by hand: "going away" 121, 484, 196, 625; "coming near" 225, 576, 144, 441; "a tie
  // across the sides" 9, 64, 64, 324 (the later triangle first); "turning" 144, 324, 4, 4, 16,
  // 144 (the even triangles fall, then rise: no merge); "one pair" 121, 484.
  const Case cases[] = {
      {"going away", {0, 1, 2}, {10, 11, 12}, {3, 1, 2, 0}},
      {"coming near", {2, 1, 0}, {12, 11, 10}, {1, 3, 0, 2}},
      {"a tie across the sides", {0, 1, 2}, {2, 5, 11}, {3, 2, 1, 0}},
      {"flat", {0, 0, 0}, {0, 0, 0}, {3, 2, 1, 0}},
      {"turning", {2, 0, -6, 2}, {10, 8, 0, 10}, {1, 5, 0, 4, 3, 2}},
      {"one pair", {0, 1}, {10, 11}, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ribbon ribbon(c.a, c.b);
    EXPECT_EQ(ribbon.Sorted(uint32_t(ribbon.indices.size() / 3)), c.order);
  }
}

// Long ribbons of many shapes (bent, wavy, with ties, crossing sides), against a plain sort of
// the triangles by their centroid's squared distance, farthest first and the later of two equal
// ones first.
TEST(ZsdSortTest, LongRibbonsAgreeWithAPlainSort) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> step(-0.5f, 1.0f);
  std::uniform_int_distribution<int> shape(0, 3);
  for (int round = 0; round < 200; ++round) {
    const size_t pairs = 2 + size_t(round % 70);
    std::vector<float> a(pairs), b(pairs);
    float z = 10.0f;
    const float width = shape(random) == 0 ? 0.0f : step(random) * 4.0f;
    for (size_t k = 0; k < pairs; ++k) {
      z += shape(random) == 0 ? 0.0f : step(random);
      a[k] = round % 2 == 0 ? z : float(int(z));  // whole numbers tie often
      b[k] = a[k] + width;
    }
    const Ribbon ribbon(a, b);
    // The whole ribbon, and without its last triangle: the odd side then ends a triangle before
    // the even one.
    const uint32_t whole = uint32_t(ribbon.indices.size() / 3);
    for (const uint32_t triangles : {whole, whole - 1}) {
      EXPECT_EQ(ribbon.Sorted(triangles), farthestFirst(ribbon.Keys(triangles)))
          << round << " " << triangles;
    }
  }
}

// Ribbons whose sides turn (a valley, peaks, waves, a last pair that comes back) at every
// length up to past the longest that has its sides put in order one by one, whole and without
// their last triangle, on whole-number depths that tie often: the order is the plain sort's,
// farthest first and the later of two equal triangles first.
TEST(ZsdSortTest, RibbonsWhoseSidesTurnAgreeWithAPlainSortAtEveryLength) {
  struct Shape {
    const char* what;
    float (*depth)(float k, float pairs);
  };
  const Shape shapes[] = {
      {"a valley", [](float k, float n) { return 1.0f + std::fabs(k - n / 2.0f); }},
      {"a peak", [](float k, float n) { return 1.0f + n - std::fabs(k - n / 2.0f); }},
      {"a peak near the start, the end nearest",
       [](float k, float) { return k < 3.0f ? 20.0f + k : 23.0f - 0.5f * (k - 3.0f); }},
      {"waves", [](float k, float) { return 5.0f + std::round(3.0f * std::sin(k / 2.0f)); }},
      {"the last pair back", [](float k, float n) { return k + 1.0f < n ? k : 0.0f; }},
      {"the first pair away", [](float k, float) { return k == 0.0f ? 40.0f : k; }},
  };
  // The second side behind the first or before it: either side's triangles may be the last
  // left once the other's are taken.
  for (const Shape& shape : shapes) {
    for (const float width : {2.0f, -2.0f}) {
      for (uint32_t pairs = 3; pairs <= 36; ++pairs) {
        std::vector<float> a(pairs), b(pairs);
        for (uint32_t k = 0; k < pairs; ++k) {
          a[k] = 4.0f + shape.depth(float(k), float(pairs));
          b[k] = a[k] + width;
        }
        const Ribbon ribbon(a, b);
        const uint32_t whole = uint32_t(ribbon.indices.size() / 3);
        for (const uint32_t triangles : {whole, whole - 1}) {
          SCOPED_TRACE(::testing::Message()
                       << shape.what << ", width " << width << ", " << triangles << " triangles");
          EXPECT_EQ(ribbon.Sorted(triangles), farthestFirst(ribbon.Keys(triangles)));
        }
      }
    }
  }
}

// A ribbon's list whose sides each run one way is merged with its triples made from its first
// index rather than read: from vertex 0, from odd and even first indices and from the highest
// that keeps every index within 16 bits, at lengths where either side runs out first, the
// sorted list must hold, index for index, the triples of a plain sort of the keys (farthest
// first, the later of two equal triangles first).
TEST(ZsdSortTest, RibbonsFromAnyFirstIndexAreMergedIntoTheirOwnTriples) {
  struct Shape {
    const char* what;
    float a0, aStep, b0, bStep;
  };
  // Depths along the view axis of the pairs' two vertices: both sides going away or coming
  // near, apart or tying on whole numbers, one side far behind the other (its run taken whole
  // after the other's), the sides going opposite ways.
  const Shape shapes[] = {
      {"going away", 1.0f, 1.0f, 1.5f, 1.0f},
      {"coming near", 90.0f, -1.0f, 90.5f, -1.0f},
      {"ties", 1.0f, 1.0f, 2.0f, 1.0f},
      {"one side far behind", 1.0f, 1.0f, 400.0f, 1.0f},
      {"opposite ways", 100.0f, -2.0f, 1.0f, 1.0f},
      {"flat", 3.0f, 0.0f, 3.0f, 0.0f},
  };
  for (const uint32_t pairs : {4u, 5u, 14u, 33u}) {
    const uint32_t triangles = 2 * pairs;
    for (const uint32_t base : {0u, 1u, 7u, 0xFFFFu - triangles - 1}) {
      std::vector<L3D_RENDERER_VERTEX> posed(base + triangles + 2);
      for (const Shape& shape : shapes) {
        for (uint32_t k = 0; k <= pairs; ++k) {
          posed[base + 2 * k].z = shape.a0 + shape.aStep * float(k);
          posed[base + 2 * k + 1].z = shape.b0 + shape.bStep * float(k);
        }
        std::vector<uint16_t> indices;
        std::vector<float> keys;
        for (uint32_t k = 0; k < pairs; ++k) {
          const uint32_t b = base + 2 * k;
          for (uint32_t i : {b, b + 1, b + 2, b + 2, b + 1, b + 3}) indices.push_back(uint16_t(i));
        }
        for (uint32_t t = 0; t < triangles; ++t) {
          const float sum =
              posed[indices[3 * t]].z + posed[indices[3 * t + 1]].z + posed[indices[3 * t + 2]].z;
          keys.push_back(sum * sum);
        }
        ASSERT_TRUE(l3dRibbonIndices(indices.data(), triangles));
        std::vector<uint16_t> wanted;
        for (uint32_t t : farthestFirst(keys)) {
          wanted.insert(wanted.end(), indices.begin() + 3 * t, indices.begin() + 3 * t + 3);
        }
        L3DZsdList list;
        uint32_t count = 0;
        const uint16_t* sorted =
            list.SortTriangles(posed.data(), indices.data(), triangles * 3, 0, count);
        ASSERT_EQ(count, triangles * 3);
        EXPECT_EQ(std::vector<uint16_t>(sorted, sorted + count), wanted)
            << shape.what << ", " << pairs << " pairs from vertex " << base;
      }
    }
  }
}

// A ribbon's index list is known as one only when every index is the ribbon's: a wrong index
// in a full block of four pairs, in the last block that overlaps the one before it, or at the
// very end makes it an ordinary list; so do an odd count, fewer than eight triangles and
// numbers that would pass 65535.
// A ribbon with a vertex at infinity or no number (with and without the sign bit), at every place
// of ribbons of every length the merge takes (the keys made four at a time and one at a time
// after them): an infinite key is the greatest and ties with its neighbour (the later triangle
// first); a key that is no number leaves the order to the list's sort, whose ranks walked from
// the end give it.
TEST(ZsdSortTest, RibbonsWithInfiniteOrNoNumberKeysKeepTheSortsOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const float odd : {inf, -inf, nan, -nan}) {
    for (uint32_t pairs = 3; pairs <= 40; ++pairs) {
      for (uint32_t at = 0; at < 4 * pairs + 4; ++at) {
        const bool rising = at % 2 == 0;
        const uint32_t vertex = at / 2;
        SCOPED_TRACE(::testing::Message() << odd << " at vertex " << vertex << " of " << pairs
                                          << " pairs, " << (rising ? "rising" : "falling"));
        // Depths along the ribbon rising or falling on both sides, the second side half a step
        // behind.
        std::vector<float> a(pairs + 1), b(pairs + 1);
        for (uint32_t k = 0; k <= pairs; ++k) {
          const float along = rising ? float(k) : float(pairs - k);
          a[k] = 1.0f + along;
          b[k] = 0.5f + along;
        }
        (vertex % 2 == 0 ? a : b)[vertex / 2] = odd;
        const Ribbon ribbon(a, b);
        const uint32_t triangles = 2 * pairs;
        const std::vector<float> keys = ribbon.Keys(triangles);
        std::vector<uint32_t> expected(triangles);
        if (odd == odd) {
          expected = farthestFirst(keys);
        } else {
          const uint32_t* ranks = l3dRadixSort(keys.data(), triangles);
          for (uint32_t i = 0; i < triangles; ++i) expected[i] = ranks[triangles - 1 - i];
        }
        EXPECT_EQ(ribbon.Sorted(triangles), expected);
      }
    }
  }
}

TEST(ZsdSortTest, RibbonIndexListsAreKnownOnlyWhenEveryIndexIsTheRibbons) {
  auto ribbon = [](uint32_t base, uint32_t pairs) {
    std::vector<uint16_t> out;
    for (uint32_t k = 0; k < pairs; ++k) {
      const uint32_t b = base + 2 * k;
      for (uint32_t i : {b, b + 1, b + 2, b + 2, b + 1, b + 3}) out.push_back(uint16_t(i));
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<uint16_t> indices;
    bool ribbon;
  };
  auto changed = [&](uint32_t base, uint32_t pairs, size_t at) {
    std::vector<uint16_t> out = ribbon(base, pairs);
    out[at] = uint16_t(out[at] + 1);
    return out;
  };
  auto cut = [&](uint32_t pairs) {
    std::vector<uint16_t> out = ribbon(0, pairs);
    out.resize(out.size() - 3);
    return out;
  };
  auto swapped = [&](uint32_t pairs, size_t at) {
    std::vector<uint16_t> out = ribbon(0, pairs);
    std::swap(out[at], out[at + 1]);
    return out;
  };
  const Case cases[] = {
      {"four pairs", ribbon(0, 4), true},
      {"seven pairs from 9", ribbon(9, 7), true},
      {"twenty pairs", ribbon(0, 20), true},
      {"up to vertex 65535", ribbon(65535 - 41, 20), true},
      {"past vertex 65535", ribbon(65535 - 40, 20), false},
      {"three pairs", ribbon(0, 3), false},
      {"an odd count", cut(6), false},
      {"the first index", changed(0, 6, 0), false},
      {"inside the first block", changed(0, 6, 13), false},
      {"only in the overlapping block", changed(0, 6, 27), false},
      {"the last index", changed(0, 6, 35), false},
      {"two sides swapped", swapped(5, 10), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(l3dRibbonIndices(c.indices.data(), uint32_t(c.indices.size() / 3)), c.ribbon)
        << c.what;
  }
  // The shared ribbon list, known by where it lies, is a ribbon's under the same rule for its
  // count: an even count of at least eight triangles, up to its whole.
  EXPECT_EQ(std::vector<uint16_t>(std::begin(kL3DRibbon.indices), std::end(kL3DRibbon.indices)),
            ribbon(0, kL3DRibbonPairs));
  for (uint32_t triangles = 0; triangles <= 2 * kL3DRibbonPairs; ++triangles) {
    EXPECT_EQ(l3dRibbonIndices(kL3DRibbon.indices, triangles), triangles >= 8 && triangles % 2 == 0)
        << "the shared list, " << triangles << " triangles";
  }
}

// Ribbons in three dimensions, from vertex 0 and past unrelated vertices, with whole and cut
// index lists: each triangle's key is the squared length of its three corners' sum (corners
// summed first to second, then the third), and the order is the plain sort's by it.
TEST(ZsdSortTest, RibbonsInSpaceAgreeWithAPlainSortOfTheirCentroids) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> coordinate(-8.0f, 8.0f);
  for (const uint32_t base : {0u, 7u}) {
    for (const uint32_t pairs : {4u, 5u, 6u, 9u, 30u, kL3DRibbonPairs}) {
      std::vector<L3D_RENDERER_VERTEX> posed(base + 2 * pairs + 2);
      for (L3D_RENDERER_VERTEX& v : posed) {
        v.x = coordinate(random);
        v.y = coordinate(random);
        v.z = coordinate(random);
      }
      std::vector<uint16_t> indices;
      for (uint32_t k = 0; k < pairs; ++k) {
        const uint32_t b = base + 2 * k;
        for (uint32_t i : {b, b + 1, b + 2, b + 2, b + 1, b + 3}) indices.push_back(uint16_t(i));
      }
      for (const uint32_t triangles : {2 * pairs, 2 * pairs - 1}) {
        std::vector<float> keys(triangles);
        for (uint32_t t = 0; t < triangles; ++t) {
          const L3D_RENDERER_VERTEX& p = posed[indices[t * 3]];
          const L3D_RENDERER_VERTEX& q = posed[indices[t * 3 + 1]];
          const L3D_RENDERER_VERTEX& r = posed[indices[t * 3 + 2]];
          const float x = p.x + q.x + r.x, y = p.y + q.y + r.y, z = p.z + q.z + r.z;
          keys[t] = x * x + y * y + z * z;
        }
        std::vector<uint32_t> expected(triangles);
        std::iota(expected.begin(), expected.end(), 0u);
        std::sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
          return keys[a] != keys[b] ? keys[a] > keys[b] : a > b;
        });
        std::vector<uint16_t> wanted;
        for (uint32_t t : expected) {
          wanted.insert(wanted.end(), indices.begin() + t * 3, indices.begin() + t * 3 + 3);
        }
        // From vertex 0 the same triangles are also sorted from the shared ribbon list.
        const uint16_t* lists[2] = {indices.data(), base == 0 ? kL3DRibbon.indices : nullptr};
        for (const uint16_t* list : lists) {
          if (list == nullptr) continue;
          L3DZsdList zsd;
          uint32_t count = 0;
          const uint16_t* sorted = zsd.SortTriangles(posed.data(), list, triangles * 3, 0, count);
          ASSERT_EQ(count, triangles * 3);
          EXPECT_EQ(std::vector<uint16_t>(sorted, sorted + count), wanted)
              << "from " << base << ", " << triangles << " triangles"
              << (list == kL3DRibbon.indices ? ", the shared list" : "");
        }
      }
    }
  }
}

// The first index at or beyond the element's vertex count is named, wherever it lies in the
// list (the check takes eight indices at a time, then the rest) and whatever the count,
// including counts past 32,767, where 16-bit numbers change sign, and the count of 65,536 that
// every index fits.
TEST_F(ZsdTest, AnIndexBeyondTheVerticesIsRefused) {
  struct Case {
    const char* what;
    uint32_t vertices;
    std::vector<uint16_t> indices;
    const char* fatal;  // null: accepted
  };
  const std::vector<uint16_t> nines(24, 9);
  std::vector<uint16_t> secondEight(24, 9);
  secondEight[12] = 12;
  std::vector<uint16_t> tail(21, 9);
  tail[17] = 10;
  const Case cases[] = {
      {"three indices", 3, {0, 1, 3}, "index 3 is beyond the 3 vertices"},
      {"the fifth of six", 3, {0, 1, 2, 2, 7, 0}, "index 7 is beyond the 3 vertices"},
      {"the second of five", 3, {0, 5, 2, 2, 1}, "index 5 is beyond the 3 vertices"},
      {"in the first eight",
       10,
       {0, 1, 2, 3, 10, 5, 6, 11, 8, 9, 9, 9},
       "index 10 is beyond the 10 vertices"},
      {"in the second eight", 10, secondEight, "index 12 is beyond the 10 vertices"},
      {"after the last eight", 10, tail, "index 10 is beyond the 10 vertices"},
      {"the very last of eleven",
       10,
       {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 11},
       "index 11 is beyond the 10 vertices"},
      {"the first of eleven",
       10,
       {12, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
       "index 12 is beyond the 10 vertices"},
      {"all on the last vertex", 10, nines, nullptr},
      {"an index past 32767",
       10,
       {0, 1, 2, 3, 4, 5, 6, 40000, 8},
       "index 40000 is beyond the 10 vertices"},
      {"past 32767, in range", 40000, std::vector<uint16_t>(9, 39999), nullptr},
      {"past 32767, beyond",
       40000,
       {0, 1, 2, 3, 4, 5, 40000, 7, 8},
       "index 40000 is beyond the 40000 vertices"},
      {"65535 vertices",
       65535,
       {1, 2, 3, 4, 5, 6, 7, 65535, 0},
       "index 65535 is beyond the 65535 vertices"},
      {"65536 vertices", 65536, std::vector<uint16_t>(9, 65535), nullptr},
  };
  // The shared ribbon's list (an effect's trail's, known by its place) from its start: pair k
  // reaches vertex 2k + 3, and a part of a pair the greatest of 2k + 1, 2k, 2k + 1, 2k + 2, 2k + 2
  // and 2k + 1 up to it.
  const uint16_t* ribbon = kL3DRibbon.indices;
  struct RibbonCase {
    const char* what;
    uint32_t vertices;
    uint32_t indexCount;
    const char* fatal;
  };
  const RibbonCase ribbons[] = {
      {"a ribbon of 14 pairs on 30 vertices", 30, 84, nullptr},
      {"a ribbon of 14 pairs on 29 vertices", 29, 84, "index 29 is beyond the 29 vertices"},
      {"the whole ribbon on 136 vertices", 136, 6 * kL3DRibbonPairs, nullptr},
      {"the whole ribbon on 135 vertices", 135, 6 * kL3DRibbonPairs,
       "index 135 is beyond the 135 vertices"},
      {"a ribbon of a pair and a half on 4 vertices", 4, 9, "index 4 is beyond the 4 vertices"},
      {"a ribbon of two pairs on 6 vertices", 6, 12, nullptr},
      {"a ribbon of a pair and a half on 5 vertices", 5, 9, nullptr},
      {"a ribbon of two pairs and two indices on 6 vertices", 6, 14, nullptr},
      {"a ribbon of two pairs and three indices on 6 vertices", 6, 15,
       "index 6 is beyond the 6 vertices"},
  };
  std::vector<std::pair<Case, const uint16_t*>> all;
  for (const Case& c : cases) all.emplace_back(c, c.indices.data());
  for (const RibbonCase& r : ribbons) {
    all.emplace_back(Case{r.what, r.vertices, std::vector<uint16_t>(r.indexCount), r.fatal},
                     ribbon);
  }
  const std::vector<L3D_RENDERER_VERTEX> vertices(65536);
  const float centre[3] = {0.0f, 0.0f, 1.0f};
  for (const auto& [c, indices] : all) {
    SCOPED_TRACE(c.what);
    auto regist = [&, &c = c, indices = indices] {
      m_renderer.RegistZsd(centre, c.vertices, vertices.data(), vertices.data(), indices,
                           uint32_t(c.indices.size()), Record, nullptr, L3D_ZSD_KEEP_ORDER);
    };
    if (c.fatal == nullptr) {
      regist();
      g_calls.clear();
      m_renderer.DrawZsd();
      EXPECT_EQ(g_calls.size(), 1u);
      continue;
    }
    LerrCapture capture;
    EXPECT_EQ(platform::utf16ToUtf8(capture.FatalText(regist)),
              std::string("[L3DRenderer::_RegistZsdElement] ") + c.fatal);
    m_renderer.DrawZsd();
  }
}

// Groups and elements go back to their pools: a second frame of the same size takes no more.
TEST_F(ZsdTest, PoolsAreReusedFromFrameToFrame) {
  const Mesh mesh(3, 0.0f);
  std::vector<L3D_RENDERER_ZSD_ELEMENTDESC> elements(2);
  for (L3D_RENDERER_ZSD_ELEMENTDESC& e : elements) {
    e.vertexCount = 3;
    e.vertices = mesh.vertices.data();
    e.indexCount = 3;
    e.indices = mesh.indices.data();
    e.draw = Record;
    e.flags = L3D_ZSD_KEEP_ORDER;
  }
  elements[0].next = &elements[1];
  for (int frame = 0; frame < 2; ++frame) {
    g_calls.clear();
    for (uint32_t g = 0; g < 300; ++g) {
      // A context of its own for each group: groups never merge, a group's two elements do.
      elements[0].context = elements[1].context = reinterpret_cast<void*>(uintptr_t(g + 1));
      L3D_RENDERER_ZSD_GROUPDESC group;
      group.center[2] = float(g);
      group.first = &elements[0];
      m_renderer._RegistZsdElement(group);
    }
    m_renderer.DrawZsd();
    ASSERT_EQ(g_calls.size(), 300u);
    EXPECT_EQ(g_calls.front().context, reinterpret_cast<void*>(uintptr_t(300)));
    EXPECT_EQ(g_calls.front().indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(m_renderer.GetZsd().GetAllocatedGroups(), 512u);
    EXPECT_EQ(m_renderer.GetZsd().GetAllocatedElements(), 1024u);
  }
}

namespace {

// Contexts of groups that must not merge with their neighbours.
int g_groupContexts[64];

// Registers a group at depth z in `list`: a whole element tagged `tag`, then a plain and a strip
// element tagged tag + 0.25 and tag + 0.5, all of the context of group `tag`, so that the group
// draws as one.
void RegistMixed(L3DZsdList& list, float z, float tag, const L3DRendererFog& fog,
                 uint32_t stripVertices = 4) {
  const Mesh whole(3, tag);
  std::vector<L3D_RENDERER_ZSD_PLAINVERTEX> plain(3);
  for (auto& v : plain) v.x = tag + 0.25f;
  std::vector<L3D_RENDERER_ZSD_STRIPVERTEX> strip(stripVertices);
  for (auto& v : strip) v.x = tag + 0.5f;
  const std::vector<uint16_t> triangle = {0, 1, 2};
  L3D_RENDERER_ZSD_ELEMENTDESC e[3];
  e[0].vertexCount = 3;
  e[0].vertices = whole.vertices.data();
  e[1].vertexCount = 3;
  e[1].plain = plain.data();
  e[2].vertexCount = stripVertices;
  e[2].strip = strip.data();
  for (int i = 0; i < 3; ++i) {
    e[i].indexCount = 3;
    e[i].indices = triangle.data();
    e[i].draw = Record;
    e[i].context = &g_groupContexts[uint32_t(tag) % 64];
    e[i].flags = L3D_ZSD_KEEP_ORDER;
    e[i].next = i < 2 ? &e[i + 1] : nullptr;
  }
  L3D_RENDERER_ZSD_GROUPDESC group;
  group.center[2] = z;
  group.first = &e[0];
  list.Regist(fog, group);
}

}  // namespace

// Lists filled apart and spliced in turn draw as one list that took the same registrations in
// that order: ties in depth across the lists keep it, each element's copies read from the list
// that holds them. A list that lent its records keeps them while it takes new ones (which move
// its arrays), and reuses its pools once the list it lent them to was drawn.
TEST_F(ZsdTest, SplicedListsDrawAsOneListRegisteredInTheirOrder) {
  const L3DRendererFog fog{1, 0x405060u, 0.5f, 0.25f};
  // (list, depth): three of depth 2 on the three lists, so that only their order tells them apart.
  const struct {
    int list;
    float z;
  } kGroups[] = {{0, 2.0f}, {0, 5.0f}, {1, 2.0f}, {1, 1.0f}, {1, 5.0f}, {2, 2.0f}, {2, 7.0f}};
  L3DZsdList one;
  for (size_t g = 0; g < std::size(kGroups); ++g) RegistMixed(one, kGroups[g].z, float(g), fog);
  L3DRendererFog drawn = fog;
  one.Draw(&m_renderer, drawn);
  const std::vector<Call> expected = g_calls;
  ASSERT_EQ(expected.size(), std::size(kGroups));
  // Farthest first, the three at depth 2 (groups 0, 2 and 5) last in their registration order.
  EXPECT_EQ(FirstTags(), (std::vector<float>{6.0f, 1.0f, 4.0f, 0.0f, 2.0f, 5.0f, 3.0f}));

  L3DZsdList main, a, b;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    a.Clear();
    b.Clear();
    L3DZsdList* lists[3] = {&main, &a, &b};
    for (size_t g = 0; g < std::size(kGroups); ++g) {
      RegistMixed(*lists[kGroups[g].list], kGroups[g].z, float(g), fog);
    }
    main.Splice(a);
    main.Splice(b);
    EXPECT_EQ(main.GetGroupCount(), uint32_t(std::size(kGroups)));
    EXPECT_EQ(a.GetGroupCount(), 0u);
    // The lenders take new registrations, far more than they held: their arrays move.
    a.Clear();
    for (int g = 0; g < 100; ++g) RegistMixed(a, 9.0f, 100.0f + float(g), fog, 3000);
    g_calls.clear();
    main.Draw(&m_renderer, drawn);
    ASSERT_EQ(g_calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(g_calls[i].vertexTags, expected[i].vertexTags) << "draw " << i;
      EXPECT_EQ(g_calls[i].indices, expected[i].indices) << "draw " << i;
    }
    // What a took while it lent its records is its own to drop once main was drawn: its pools
    // do not grow from frame to frame.
    EXPECT_EQ(a.GetAllocatedGroups(), 256u);
    EXPECT_EQ(a.GetAllocatedElements(), 512u);
  }
}
