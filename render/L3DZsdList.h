#pragma once

// The depth-sorted list: transparent geometry collected during a frame's 3D pass and drawn at
// its end from the farthest group to the nearest. Every element keeps its own copy of the
// vertices and indices, so callers may reuse their arrays at once. Neighbouring elements with
// the same draw callback and context are merged into one draw while the batch stays within the
// range of 16-bit indices.
//
// Groups and elements come from pools that only grow, and every scratch buffer is reused, so a
// frame allocates nothing once the pools have reached the frame's size. The copies of a frame's
// vertices and indices lie one after another in arrays that the list empties with the frame, so
// their memory is that of the frame's geometry; plain vertices (no weights, slots or normal, as
// an effect's) are kept in 24 bytes instead of 56, strip vertices (a trail's: colour and v
// shared) in 16, and written whole only as they are drawn.

#include "foundation/dbtl/DBuffer.h"
#include "render/L3DRendererFog.h"
#include "render/L3DRendererVertex.h"

#include <cstdint>
#include <memory>
#include <vector>

class L3DRenderer;
class L3DZsdList;

using L3DZsdDrawFunc = void (*)(L3DRenderer* renderer, const L3D_RENDERER_VERTEX* vertices,
                                uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                void* context);

// Flag of an element description: draw the triangles in the order given.
constexpr uint32_t L3D_ZSD_KEEP_ORDER = 0x2;

// A vertex without blend weights, palette slots or normal (all zero bits), such as an effect's
// coloured, textured point: its 56-byte vertex is the position, zeros, the colour and the
// texture coordinates. The list keeps such elements' copies in these 24 bytes and writes the
// whole vertices only as it draws them. u lies beside the position, so that a load of the
// position's four floats reads a number in the fourth.
struct L3D_RENDERER_ZSD_PLAINVERTEX {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  uint32_t colour = 0;  // A << 24 | R << 16 | G << 8 | B
};
static_assert(sizeof(L3D_RENDERER_ZSD_PLAINVERTEX) == 24);

// A vertex of a strip (an effect's trail): a plain vertex whose colour is its element's
// and whose v alternates between the element's two, the first for the even vertices. Its position
// and u in 16 bytes.
struct L3D_RENDERER_ZSD_STRIPVERTEX {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float u = 0.0f;
};
static_assert(sizeof(L3D_RENDERER_ZSD_STRIPVERTEX) == 16);

// How an element's copies are kept.
enum class L3DZsdForm : uint8_t { Whole, Plain, Strip };

// One element as a caller describes it (not stored).
struct L3D_RENDERER_ZSD_ELEMENTDESC {
  const L3D_RENDERER_ZSD_ELEMENTDESC* next = nullptr;
  uint32_t vertexCount = 0;
  const L3D_RENDERER_VERTEX* vertices = nullptr;
  // The same vertices with view-space positions; read only to sort triangles.
  const L3D_RENDERER_VERTEX* posed = nullptr;
  // Set instead of vertices and posed: the vertices as plain ones, their positions in view
  // space.
  const L3D_RENDERER_ZSD_PLAINVERTEX* plain = nullptr;
  // Or set instead of them all: the vertices as strip vertices, with the colour and the two v
  // that they share.
  const L3D_RENDERER_ZSD_STRIPVERTEX* strip = nullptr;
  uint32_t stripColour = 0;
  float stripV[2] = {};
  uint32_t indexCount = 0;
  const uint16_t* indices = nullptr;  // a triangle list
  L3DZsdDrawFunc draw = nullptr;
  void* context = nullptr;
  uint32_t flags = 0;
};

struct L3D_RENDERER_ZSD_GROUPDESC {
  float center[3] = {};  // view space
  const L3D_RENDERER_ZSD_ELEMENTDESC* first = nullptr;
};

struct _L3D_RENDERER_ZSD_REGISTELEMENT {
  _L3D_RENDERER_ZSD_REGISTELEMENT* next = nullptr;
  L3DZsdDrawFunc draw = nullptr;
  void* context = nullptr;
  // The box of the view-space positions (bounded: every one finite), the screen rectangle it
  // covers (set at registration or while the list is drawn) and the next element of the same
  // draw.
  bool bounded = false;
  float low[3] = {};
  float high[3] = {};
  float screen[4] = {};
  bool onScreen = false;
  // Whether screen and onScreen were found at registration (L3DZsdList::SetScreenProjection).
  bool screenKnown = false;
  _L3D_RENDERER_ZSD_REGISTELEMENT* joined = nullptr;
  // The copies: places in the vertex array of the form and the index array of the list that
  // holds them (the one it was registered in, or one that lent it, L3DZsdList::Splice); a
  // strip's colour and v.
  const L3DZsdList* store = nullptr;
  L3DZsdForm form = L3DZsdForm::Whole;
  uint32_t stripColour = 0;
  float stripV[2] = {};
  uint32_t vertexCount = 0;
  uint32_t firstVertex = 0;
  uint32_t indexCount = 0;
  uint32_t firstIndex = 0;
};

struct _L3D_RENDERER_ZSD_REGISTGROUP {
  _L3D_RENDERER_ZSD_REGISTGROUP* next = nullptr;
  float depth = 0.0f;  // squared distance of the centre from the eye
  L3DRendererFog fog;
  _L3D_RENDERER_ZSD_REGISTELEMENT* first = nullptr;
};

// Records handed out in order from chunks of N and all taken back at once (Reset), to be handed
// out again in the same order: a frame's records lie in the order of its registrations, and
// emptying the list reads none of them.
template <class T, uint32_t N>
class L3DZsdPool {
 public:
  // Inlined where it is called: once a record, on the registrations' path.
  __attribute__((always_inline)) T* Pop() {
    if (m_used == m_chunks.size() * N) m_chunks.push_back(std::make_unique<T[]>(N));
    T* record = &m_chunks[m_used / N][m_used % N];
    ++m_used;
    return record;
  }
  void Reset() { m_used = 0; }
  void Release() {
    m_used = 0;
    m_chunks.clear();
    m_chunks.shrink_to_fit();
  }
  uint32_t GetAllocated() const { return uint32_t(m_chunks.size()) * N; }

 private:
  std::vector<std::unique_ptr<T[]>> m_chunks;
  size_t m_used = 0;
};

// Elements drawn as one while the list is drawn with reordering.
struct _L3D_RENDERER_ZSD_BATCH {
  L3DZsdDrawFunc draw = nullptr;
  void* context = nullptr;
  const L3DRendererFog* fog = nullptr;
  uint32_t vertexCount = 0;
  _L3D_RENDERER_ZSD_REGISTELEMENT* first = nullptr;
  _L3D_RENDERER_ZSD_REGISTELEMENT* last = nullptr;
  // The same elements' places in the list's copies (L3DZsdList::Copies).
  uint32_t firstCopies = 0;
  uint32_t lastCopies = 0;
};

class L3DZsdList {
 public:
  // Registers one group with its elements, recording the fog block in force; view names the
  // view and projection the positions were made with (see Draw).
  void Regist(const L3DRendererFog& fog, const L3D_RENDERER_ZSD_GROUPDESC& group,
              uint32_t view = 0);
  // The projection the groups registered from now until the list is emptied will be drawn
  // under: Regist finds each element's screen rectangle (Draw) then, on the thread that
  // registers, and Draw takes it when it draws under the same projection instead of finding it
  // again. A second, different projection before the list is emptied makes Draw find every
  // rectangle again.
  void SetScreenProjection(const float projection[4][4]);
  // Draws every group farthest first through its elements' callbacks, with each group's fog
  // written into fog while it is drawn and the caller's fog put back at the end; then empties
  // the list. Neighbouring elements of one draw callback, context and fog are drawn as one.
  // With reordering on, an element also joins an earlier element of its draw when nothing
  // drawn between them covers the same part of the screen (the rectangles of their view-space
  // boxes under projection, with a margin): the picture is the same, the draws fewer. It is
  // done only when every group was registered under the view given here.
  void Draw(L3DRenderer* renderer, L3DRendererFog& fog, const float projection[4][4] = nullptr,
            uint32_t view = 0);
  // On by default; off, only neighbours are joined.
  void SetReorder(bool on) { m_reorder = on; }
  // Where the groups registered from now on begin, for JoinBefore.
  const _L3D_RENDERER_ZSD_REGISTGROUP* Mark() const { return m_head; }
  // For a list filled by two threads at once: the groups registered on `earlier` while this list
  // took the groups registered since `mark` go in before those, with copies of their vertices and
  // indices, as if they had been registered here at the mark; the groups since the mark take the
  // fog block `fog` (the one in force where they would have been registered). The draw is then
  // the same as that of the registrations in that order. `earlier` is emptied.
  void JoinBefore(const _L3D_RENDERER_ZSD_REGISTGROUP* mark, L3DZsdList& earlier,
                  const L3DRendererFog& fog);
  // For a list filled in parts on several threads: the groups of `later`, a list filled by Regist
  // alone, go in after this list's, as if they had been registered here in the same order.
  // Nothing is copied: this list draws them from later's records and copies, which later lends
  // it until this list is next emptied (drawn or released); later is left empty, and Clear keeps
  // what it lent meanwhile.
  void Splice(L3DZsdList& later);
  // Empties the list for new registrations, but for the records it lent to a list not emptied
  // since (Splice), which stay where they are.
  void Clear();
  // The first free plain vertex after this frame's plain copies, with room for at least more
  // (room is set to how many there are), for a caller that builds its elements' vertices where
  // their copies will go: an element whose plain vertices lie at the place of its copy when it
  // is registered is not copied. What was written past the copies stays when the room grows,
  // but the array may move: a pointer from an earlier call is stale after one that grew it.
  L3D_RENDERER_ZSD_PLAINVERTEX* PlainRoom(uint32_t more, uint32_t& room);
  // The same for strip vertices.
  L3D_RENDERER_ZSD_STRIPVERTEX* StripRoom(uint32_t more, uint32_t& room);
  // The indices of a triangle list sorted farthest centroid first (unchanged with
  // L3D_ZSD_KEEP_ORDER or fewer than 3 indices; a last incomplete triangle is dropped). The
  // result stays valid until the next sort.
  const uint16_t* SortTriangles(const L3D_RENDERER_VERTEX* posed, const uint16_t* indices,
                                uint32_t indexCount, uint32_t flags, uint32_t& sortedCount);
  // Frees every pool and buffer; the list is empty afterwards.
  void Release();

  uint32_t GetGroupCount() const { return m_groupCount; }
  uint32_t GetAllocatedGroups() const { return m_groups.GetAllocated(); }
  uint32_t GetAllocatedElements() const { return m_elements.GetAllocated(); }

 private:
  struct Batch;
  // Where an element's copies lie (in its store's arrays) and the next element of its batch (an
  // index into m_copies, or kNoCopies): what the batches gather, kept apart from the element
  // records, which the frame's copies have pushed out of the cache by the time a batch is gathered.
  struct Copies {
    const L3DZsdList* store = nullptr;
    uint32_t vertexCount = 0;
    uint32_t firstVertex = 0;
    uint32_t indexCount = 0;
    uint32_t firstIndex = 0;
    uint32_t joined = 0;
    L3DZsdForm form = L3DZsdForm::Whole;
    uint32_t stripColour = 0;
    float stripV[2] = {};
  };
  static constexpr uint32_t kNoCopies = 0xFFFFFFFFu;
  static Copies _CopiesOf(const _L3D_RENDERER_ZSD_REGISTELEMENT& e) {
    return {e.store,      e.vertexCount, e.firstVertex,
            e.indexCount, e.firstIndex,  kNoCopies,
            e.form,       e.stripColour, {e.stripV[0], e.stripV[1]}};
  }
  // Writes the element's vertices whole to out.
  void _Expand(const Copies& element, L3D_RENDERER_VERTEX* out) const;
  void _Flush(L3DRenderer* renderer, L3DRendererFog& fog, const Batch& batch);
  // Starts a batch with the element's copies: drawn from them, or from the merge buffers when
  // its vertices are plain or a strip's.
  void _Open(Batch& batch, const Copies& element);
  void _Join(Batch& batch, const Copies& element);
  void _Empty();
  // The triangles' indices farthest centroid first into out (room for triangles * 3).
  template <class V>
  void _SortInto(const V* posed, const uint16_t* indices, uint32_t triangles, uint16_t* out);
  template <class E>
  const L3D_RENDERER_VERTEX* _Vertices(const E& e) const {
    return e.store->m_copiedVertices.GetData() + e.firstVertex;
  }
  template <class E>
  const L3D_RENDERER_ZSD_PLAINVERTEX* _Plain(const E& e) const {
    return e.store->m_plainVertices.GetData() + e.firstVertex;
  }
  template <class E>
  const L3D_RENDERER_ZSD_STRIPVERTEX* _Strip(const E& e) const {
    return e.store->m_stripVertices.GetData() + e.firstVertex;
  }
  template <class E>
  const uint16_t* _Indices(const E& e) const {
    return e.store->m_copiedIndices.GetData() + e.firstIndex;
  }
  void _DrawReordered(L3DRenderer* renderer, L3DRendererFog& fog, const float projection[4][4],
                      const _L3D_RENDERER_ZSD_REGISTGROUP* const* groups, const uint32_t* ranks,
                      uint32_t count);

  // The projection of SetScreenProjection taken on with another list's records (Splice,
  // JoinBefore).
  void _TakeScreenProjection(const L3DZsdList& other);
  // Whether the rectangles found at registration are those Draw would find under projection.
  bool _ScreensKnownUnder(const float (*projection)[4]) const;

  bool m_reorder = true;
  // The projection of SetScreenProjection since the list was emptied, if any (or one taken with
  // another list's records); mixed when a different one came too.
  bool m_screenSet = false;
  bool m_screenMixed = false;
  float m_screenProjection[4][4] = {};
  // Its columns as the rectangles are found from them.
  alignas(16) float m_screenColumns[3][4][4] = {};
  std::vector<_L3D_RENDERER_ZSD_BATCH> m_batches;
  std::vector<Copies> m_copies;
  uint32_t m_view = 0;
  bool m_viewMixed = false;

  _L3D_RENDERER_ZSD_REGISTGROUP* m_head = nullptr;
  // The first group registered since the list was emptied (for Splice).
  _L3D_RENDERER_ZSD_REGISTGROUP* m_oldest = nullptr;
  uint32_t m_groupCount = 0;
  // Counts the emptyings, so that a list that lent its records (Splice) knows when they are its
  // own again: when the list it lent them to has been emptied since.
  uint64_t m_emptied = 0;
  const L3DZsdList* m_lentTo = nullptr;
  uint64_t m_lentAt = 0;
  L3DZsdPool<_L3D_RENDERER_ZSD_REGISTGROUP, 256> m_groups;
  L3DZsdPool<_L3D_RENDERER_ZSD_REGISTELEMENT, 512> m_elements;
  // The elements' copies of this frame, used up to the counts.
  dbtl::DBuffer<L3D_RENDERER_VERTEX, 1024> m_copiedVertices;
  uint32_t m_copiedVertexCount = 0;
  dbtl::DBuffer<L3D_RENDERER_ZSD_PLAINVERTEX, 1024> m_plainVertices;
  uint32_t m_plainVertexCount = 0;
  dbtl::DBuffer<L3D_RENDERER_ZSD_STRIPVERTEX, 1024> m_stripVertices;
  uint32_t m_stripVertexCount = 0;
  dbtl::DBuffer<uint16_t, 3072> m_copiedIndices;
  uint32_t m_copiedIndexCount = 0;
  dbtl::DBuffer<_L3D_RENDERER_ZSD_REGISTGROUP*, 256> m_sortGroups;
  dbtl::DBuffer<float, 256> m_sortGroupKeys;
  dbtl::DBuffer<float, 256> m_triangleKeys;
  dbtl::DBuffer<uint16_t, 768> m_sorted;
  dbtl::DBuffer<const _L3D_RENDERER_ZSD_REGISTGROUP*, 64> m_joinGroups;
  dbtl::DBuffer<L3D_RENDERER_VERTEX, 768> m_mergeVertices;
  dbtl::DBuffer<uint16_t, 2304> m_mergeIndices;
};
