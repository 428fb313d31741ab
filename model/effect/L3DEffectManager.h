#pragma once

// The effect system of the renderer: it owns the effect definition (textures, images, models),
// the loaded effect data sets and every playing effect with its running parts. Effects start
// with Play, run one frame per Task and are drawn by Draw, either batched straight to the device
// or as elements of the renderer's depth-sorted list. Game thread only.
//
// Roots, parts and trackers come from chunked pools with free stacks; the batch arrays and the
// depth-sort records are kept between frames, so a steady frame allocates nothing.

#include "foundation/dbtl/rcptr.h"
#include "foundation/math/LMat.h"
#include "foundation/math/LQuat.h"
#include "foundation/math/LVec3.h"
#include "model/effect/L3DEffectProp.h"
#include "model/effect/L3DEffectTypes.h"
#include "model/effect/L3DEffectWork.h"
#include "model/object/L3DModelServices.h"
#include "render/L3DRendererLinks.h"
#include "render/L3DRendererVertex.h"
#include "render/L3DZsdList.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class L3DRenderer;
class LSeManager;
struct L3DRandom;

// Told of every batch the manager draws (before the device draws it); the effect-run tool
// prints them.
class L3DEffectDrawObserver {
 public:
  virtual ~L3DEffectDrawObserver() = default;
  virtual void OnDraw(const L3D_EFFECT_BATCHKEY& key, const L3D_RENDERER_VERTEX* vertices,
                      uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) = 0;
};

// The allocator of the effects' vertex arrays: growing the array (resize, emplace_back) leaves the
// new vertices unwritten instead of clearing them, since every builder writes each vertex it adds
// whole. A vertex is a plain aggregate of floats and bytes, so its storage holds one as allocated.
template <typename T>
struct L3DEffectVertexAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = L3DEffectVertexAllocator<U>;
  };
  L3DEffectVertexAllocator() = default;
  template <typename U>
  L3DEffectVertexAllocator(const L3DEffectVertexAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using L3DEffectVertices =
    std::vector<L3D_RENDERER_VERTEX, L3DEffectVertexAllocator<L3D_RENDERER_VERTEX>>;

// Plain vertices (an effect's vertex has no weights, slots or normal) appended straight into
// the depth-sorted list's room after its plain copies (L3DZsdList::PlainRoom), where the copies
// of one effect's elements go when the effect is registered: the appending calls of
// L3DEffectVertices, each new vertex unwritten. A trail's vertices, whose colour and v are the
// element's, go to the strip room (L3DZsdList::StripRoom) in the same way.
class L3DEffectZsdVertices {
 public:
  using value_type = L3D_RENDERER_ZSD_PLAINVERTEX;
  explicit L3DEffectZsdVertices(L3DZsdList& list) : m_list(list) {}
  size_t size() const { return m_count; }
  // Valid until the next append.
  value_type* data() const { return m_data; }
  void push_back(const value_type& vertex) {
    if (m_count == m_room) _Grow(1);
    m_data[m_count++] = vertex;
  }
  void resize(size_t count) {
    if (count > m_room) _Grow(count - m_count);
    m_count = count;
  }
  size_t StripSize() const { return m_stripCount; }
  // Valid until the next append.
  L3D_RENDERER_ZSD_STRIPVERTEX* StripData() const { return m_strip; }
  void StripResize(size_t count) {
    if (count > m_stripRoom) {
      const size_t need = std::min<size_t>(count, 0xFFFFFFFFu);
      uint32_t room = 0;
      m_strip = m_list.StripRoom(uint32_t(need), room);
      m_stripRoom = room;
    }
    m_stripCount = count;
  }
  // The colour and the v of the even and of the odd vertices of the strip appended last, which
  // its builder sets.
  void SetStripLooks(uint32_t colour, float vEven, float vOdd) {
    m_stripColour = colour;
    m_stripV[0] = vEven;
    m_stripV[1] = vOdd;
  }
  uint32_t StripColour() const { return m_stripColour; }
  const float* StripV() const { return m_stripV; }

 private:
  void _Grow(size_t more) {
    // Past 32 bits the list refuses the frame's vertices.
    const size_t need = std::min<size_t>(m_count + more, 0xFFFFFFFFu);
    uint32_t room = 0;
    m_data = m_list.PlainRoom(uint32_t(need), room);
    m_room = room;
  }

  L3DZsdList& m_list;
  value_type* m_data = nullptr;
  size_t m_count = 0;
  size_t m_room = 0;
  L3D_RENDERER_ZSD_STRIPVERTEX* m_strip = nullptr;
  size_t m_stripCount = 0;
  size_t m_stripRoom = 0;
  uint32_t m_stripColour = 0;
  float m_stripV[2] = {};
};

// The view a build places every part under, with its turn transposed (the turn a billboard
// undoes) made once for the whole build rather than once a billboard.
struct L3DEffectBuildView {
  explicit L3DEffectBuildView(const LMat& v);
  const LMat& view;
  // The view's upper 3 x 3 transposed, the rest as the identity's.
  LMat turnTransposed;
};

// One part's depth-sort record: the element handed to the renderer, whose vertices are the
// effect's plain ones, or its strip ones for a trail, from its first on.
struct _L3D_EFFECT_ZSDPART {
  L3D_RENDERER_ZSD_ELEMENTDESC element;
  const L3D_EFFECT_BATCHKEY* key = nullptr;
  uint32_t first = 0;
  bool strip = false;
};

// The part records of one depth-sorted build, kept between frames.
struct L3DEffectZsdScratch {
  std::vector<std::unique_ptr<_L3D_EFFECT_ZSDPART[]>> chunks;
  std::vector<_L3D_EFFECT_ZSDPART*> records;
};

// A share of a build on several threads (L3DEffectZsdBuild): the effects from `first` on, as
// many as a share takes, built into a list of its own with records of its own; the error the
// build raised, if any.
struct L3DEffectZsdShare {
  L3DZsdList list;
  L3DEffectZsdScratch scratch;
  L3D_EFFECT_WORKROOT* first = nullptr;
  std::exception_ptr error;
};

class L3DEffectManager final : public L3DEffectManagerLink, public L3DEffectPlayer {
 public:
  L3DEffectManager();
  ~L3DEffectManager() override;
  L3DEffectManager(const L3DEffectManager&) = delete;
  L3DEffectManager& operator=(const L3DEffectManager&) = delete;

  // The renderer is borrowed: it owns the manager and outlives it.
  void Create(L3DRenderer* renderer);
  void Release();

  // The renderer's sound-effect manager (null: sound events play nothing).
  void SetSeManager(LSeManager* seManager) { m_se = seManager; }
  // Loads the definition's textures; the renderer's LoadTexture when never set.
  void SetTextureLoader(L3DEffectTextureLoader loader) { m_textures = std::move(loader); }
  void SetDrawObserver(L3DEffectDrawObserver* observer) { m_observer = observer; }

  void SetProp(int32_t pack, const char* name);
  // nnid is the resource name's number (pointer-sized: the renderer's names are addresses).
  L3D_EFFECT_DATA* LoadData(uintptr_t nnid, int32_t pack, const char* name);
  // The system set (the first loaded), or empty.
  dbtl::rcptr<L3D_EFFECT_DATA> GetFirstData() override;
  dbtl::rcptr<L3D_EFFECT_DATA> FindData(uintptr_t nnid) const;
  void SetDataSeGroups(L3D_EFFECT_DATA* data, const LSeGroupList& groups);

  void Play(const L3D_EFFECT_DATA* data, uint32_t number, uint32_t delay, int32_t life,
            const LVec3& position, const LQuat& rotation, const LVec3& scale, L3DPoolRef tag,
            const void* key, const float* attach, const float* trailA, const float* trailB);
  // The same, with a shared set that the effect keeps alive while it plays.
  void Play(const dbtl::rcptr<L3D_EFFECT_DATA>& data, uint32_t number, uint32_t delay, int32_t life,
            const LVec3& position, const LQuat& rotation, const LVec3& scale, L3DPoolRef tag,
            const void* key, const float* attach, const float* trailA, const float* trailB);
  void PlayAttached(const float* attach, const void* key, const L3D_EFFECT_DATA* data,
                    uint32_t number, int32_t life, const LVec3& position, const LQuat& rotation,
                    const LVec3& scale);
  void StopKey(const void* key) override;
  void StopAll();
  // One frame of every playing effect. The parts' steps (events, the renderer's random numbers,
  // sounds, spawns, ends) and matrices run on the caller in the effects' order; each trail's
  // sampling, which touches its part's tracker alone, runs in shares that an animation thread
  // and the caller take, all done before Task returns. Task() takes the process's animation
  // thread count as the pool's throttle and the other pools' helpers leave it; Task(threads)
  // takes up to `threads` threads as given (1: everything on the caller).
  void Task();
  void Task(uint32_t threads);
  void Draw(bool zsorted);

  // L3DEffectManagerLink.
  bool HasPlayingRoot() const override { return m_playing != nullptr; }
  void FreeFirstPlayingRoot() override { _FreeWorkRoot(m_playing); }

  // L3DEffectPlayer (the object instances' view).
  void Play(const L3DEffectPlayRequest& request) override;
  dbtl::rcptr<L3D_EFFECT_DATA> FindData(const L3D_RENDERER_NNID* nnid) override;
  void LoadData(L3D_RENDERER_NNID* nnid, int32_t pack, const char* name) override;

  // State read by the engines, the tool and the tests.
  uint32_t GetFrameFlags() const { return m_frameFlags; }
  L3D_EFFECT_WORKROOT* GetPlaying() const { return m_playing; }
  const L3DEffectProp& GetProp() const { return m_prop; }
  uint32_t GetKeyCount() const { return static_cast<uint32_t>(m_keys.size()); }
  const L3D_EFFECT_KEY& GetKey(uint32_t index) const { return m_keys[index]; }
  L3DRenderer* GetRenderer() const { return m_renderer; }

  // Part timeline.
  bool _InitWorkPart(L3D_EFFECT_WORKPART* part, L3D_EFFECT_WORKROOT* root,
                     const L3D_EFFECT_PARTDATA* data, int32_t basePriority);
  L3D_EFFECT_WORKPART* _AllocWorkPart(L3D_EFFECT_WORKROOT* root, const L3D_EFFECT_PARTDATA* data,
                                      int32_t basePriority);
  void _FreeWorkPart(L3D_EFFECT_WORKPART* part);
  void _InsertDrawPart(L3D_EFFECT_WORKPART* part, int32_t priority);
  bool _TaskPart(L3D_EFFECT_WORKPART* part);
  // The end of a part's step: its local, parent and world matrices (the root part's placed
  // before the other parts of its effect).
  void _PlaceMatrices(L3D_EFFECT_WORKPART* part) const;
  void _FreeWorkRoot(L3D_EFFECT_WORKROOT* root);

  // Drawing. The builders append the part's vertices (view space) to vertices and return the
  // first appended vertex, the index count and the indices (relative to that vertex); false when
  // the part draws nothing (a trail without two samples, a model with an index past its
  // vertices).
  // Vertices is L3DEffectVertices or L3DEffectZsdVertices.
  template <class Vertices>
  bool _BuildPartVertex(const L3DEffectBuildView& view, uint32_t& indexCount, Vertices& vertices,
                        uint32_t& firstVertex, const uint16_t*& indices,
                        const L3D_EFFECT_WORKPART& part, const L3D_EFFECT_IMAGE& image) const;
  void _FlushBatch(const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
                   const uint16_t* indices, uint32_t indexCount, const L3D_EFFECT_BATCHKEY& key);
  // The depth-sorted list's draw callback; the context is the batch key.
  static void _FlushZsd(L3DRenderer* renderer, const L3D_RENDERER_VERTEX* vertices,
                        uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                        void* context);

 private:
  void _ReleaseAll();
  void _Play(const L3D_EFFECT_DATA* data, const dbtl::rcptr<L3D_EFFECT_DATA>& shared,
             uint32_t number, uint32_t delay, int32_t life, const LVec3& position,
             const LQuat& rotation, const LVec3& scale, L3DPoolRef tag, const void* key,
             const float* attach, const float* trailA, const float* trailB);
  L3D_EFFECT_WORKROOT* _AllocWorkRoot();
  L3D_EFFECT_TRACKER* _AllocTracker();
  void _UnlinkKey(L3D_EFFECT_WORKROOT* root);
  // Where a key's entry of m_keys is: the slot holding the key, else the empty slot where it
  // would go (the table is never full).
  uint32_t _KeySlot(const void* key) const;
  // The key's entry of m_keys, or m_keys.size() for an unknown key.
  uint32_t _FindKey(const void* key) const;
  void _AddKeySlot(const void* key, uint32_t index);
  void _RemoveKeySlot(const void* key);
  struct StepState;
  void _RunEvent(L3D_EFFECT_WORKPART* part, const L3D_EFFECT_EVENT& event, uint32_t index,
                 StepState& step);
  void _RandomTurn(L3D_EFFECT_WORKPART* part, const LVec3& axisBase, const LVec3& axisRange,
                   float angleBase, float angleRange, bool velocity);
  // A frame of a part's trail: it reads the part's image fields, its root's trail ends and its
  // tracker, and writes the tracker alone, so trails may be sampled on any thread in any order.
  static void _TrailUpdate(L3D_EFFECT_WORKPART* part);
  // The trails of the frame handed to the animation threads (Task).
  struct TaskTrails;
  // The matrices of a part whose step ran placed, and its trail sampled or noted for a share.
  void _PlaceLater(L3D_EFFECT_WORKPART* part);
  template <class Vertices>
  bool _BuildTrail(const LMat& view, Vertices& vertices, uint32_t& indexCount,
                   const L3D_EFFECT_WORKPART& part, const L3D_EFFECT_IMAGE& image) const;
  void _DrawBatched();
  void _DrawZsorted();
  // The depth-sorted elements of the playing effects from first on, count of them at most,
  // registered in list under the view, with the fog block and the view's serial number.
  void _BuildZsorted(const LMat& view, L3DZsdList& list, const L3DRendererFog& fog,
                     uint32_t viewSerial, L3D_EFFECT_WORKROOT* first, uint32_t count,
                     L3DEffectZsdScratch& scratch) const;
  friend class L3DEffectZsdBuild;
  L3DRandom& _Random();

  L3DRenderer* m_renderer = nullptr;
  LSeManager* m_se = nullptr;
  L3DEffectTextureLoader m_textures;
  L3DEffectDrawObserver* m_observer = nullptr;
  int32_t m_pack = 0;
  std::string m_name;
  L3DEffectProp m_prop;
  std::vector<dbtl::rcptr<L3D_EFFECT_DATA>> m_sets;
  L3D_EFFECT_WORKROOT* m_playing = nullptr;

  std::vector<std::unique_ptr<L3D_EFFECT_WORKPART[]>> m_partChunks;
  std::vector<L3D_EFFECT_WORKPART*> m_freeParts;
  std::vector<std::unique_ptr<L3D_EFFECT_WORKROOT[]>> m_rootChunks;
  std::vector<L3D_EFFECT_WORKROOT*> m_freeRoots;
  std::vector<L3D_EFFECT_KEY> m_keys;
  // The keys of m_keys by their addresses, open addressing with linear probing: a power of two
  // of slots, at least twice as many as keys; an empty slot has a null key.
  struct KeySlot {
    const void* key;
    uint32_t index;
  };
  std::vector<KeySlot> m_keySlots;
  std::vector<std::unique_ptr<L3D_EFFECT_TRACKER[]>> m_trackerChunks;
  std::vector<L3D_EFFECT_TRACKER*> m_freeTrackers;

  uint32_t m_frameFlags = 0;
  uint32_t m_spawnDepth = 0;
  // Kept between frames, so that a steady frame allocates nothing; open only inside Task.
  std::unique_ptr<TaskTrails> m_trails;

  L3DEffectZsdScratch m_zsdScratch;
  std::vector<std::unique_ptr<L3DEffectZsdShare>> m_zsdShares;
  L3DEffectVertices m_batchVertices;
  std::vector<uint16_t> m_batchIndices;
};

// The effects' depth-sorted elements (Draw(true)) built on the animation threads while the caller
// draws other things, and joined before the renderer's list is drawn: the list then holds the
// elements Draw(true) would have registered at the join, in the same order and with the same
// vertices, after those the caller registered meanwhile. The effects are built in shares of
// consecutive effects, each into a list of its own, which any free thread takes, the caller too
// once it reaches Join; the join links the shares' lists in, in the effects' order. Made with the
// effects stepped for the frame and the view set. Until Join the caller leaves the effect manager
// alone and sets no other view; it may draw, register other elements with the renderer (kept aside,
// then put before the effects') and change the renderer's fog (the effects' elements take the fog
// in force at Join). With one thread, when the pool serves another job, or when no effect plays,
// Join builds them itself as Draw(true) does. An error the build raises is raised by Join, the
// first effect's that raises one, with the elements registered before it as Draw(true) leaves them.
// A build never joined (the caller's own draws raised an error) is waited for and joined when the
// object goes, its own error dropped.
class L3DEffectZsdBuild {
 public:
  // On the process's animation thread count (l3dAnimThreads), or on `threads`.
  explicit L3DEffectZsdBuild(L3DEffectManager* manager);
  L3DEffectZsdBuild(L3DEffectManager* manager, uint32_t threads);
  ~L3DEffectZsdBuild();
  L3DEffectZsdBuild(const L3DEffectZsdBuild&) = delete;
  L3DEffectZsdBuild& operator=(const L3DEffectZsdBuild&) = delete;
  void Join();
  // True while a share of the build waits for a thread to take it (a hint).
  bool Waiting() const;

 private:
  static void _Run(void* context, uint32_t item, uint32_t lane);
  // Links the shares' lists into the renderer's list up to the first that failed; its error.
  std::exception_ptr _Splice();
  L3DEffectManager* m_manager = nullptr;
  uint32_t m_shares = 0;
  LMat m_view;
  LMat m_projection;
  L3DRendererFog m_fog;
  uint32_t m_viewSerial = 0;
  bool m_open = false;
  bool m_joined = false;
};

// The byte of a colour channel: clamped to 0 .. 1, then rounded.
uint32_t l3dEffectColourByte(float channel);
// A vertex colour (A << 24 | R << 16 | G << 8 | B) from red, green, blue and alpha, each channel's
// byte as l3dEffectColourByte makes it.
uint32_t l3dEffectDiffuse(const float colour[4]);
