#pragma once

// The 3D drawing service of the game library. One renderer exists at a time; the host builds a
// fresh one before the first engine and after every engine. It owns the shader set of the
// shader archive, the scene state every 3D draw uses (view and projection, light, fog), the
// sound-effect and effect managers of the running engine, the resource-name table, the list of
// live object instances and the depth-sorted list of transparent geometry.
//
// A constructed renderer is unusable until Create; every failure of Create is fatal.

#include "foundation/dbtl/DBuffer.h"
#include "foundation/dbtl/DFile.h"
#include "foundation/dbtl/rcptr.h"
#include "foundation/math/LMat.h"
#include "render/L3DDrawable.h"
#include "render/L3DIndexedShader.h"
#include "render/L3DInstanceRegistry.h"
#include "render/L3DRandom.h"
#include "render/L3DRendererFog.h"
#include "render/L3DRendererLinks.h"
#include "render/L3DRendererVertex.h"
#include "render/L3DShaderKind.h"
#include "render/L3DShaderOpt.h"
#include "render/L3DZsdList.h"
#include "render/LResManager.h"
#include "render/device/L3DResources.h"
#include "render/device/L3DTexture.h"

#include <cstdint>
#include <memory>
#include <vector>

class L3DDevice;
struct L3D_ANIMDATA_KEY;

constexpr uint32_t L3D_SHADER_MAX_BONES = 4;

// Cache flags: what SetViewProjection makes stale.
constexpr uint32_t L3D_RENDERER_CACHE_INV_VIEWPROJ = 0x1;
constexpr uint32_t L3D_RENDERER_CACHE_INV_PROJ = 0x2;
constexpr uint32_t L3D_RENDERER_CACHE_FRUSTUM = 0x4;

// One blended mesh waiting in the depth-sorted list until DrawZsd: copies of what the pass
// needs of its part and mesh.
struct _L3D_RENDERER_ALPHASHADER {
  const LMat* matrices = nullptr;
  uint32_t matrixCount = 0;
  L3D_RENDERER_DRAWMESH mesh;
  uint32_t flags = 0;
};

// What decides the states and the program of a rigid mesh's pass: meshes of equal keys whose
// shared registers hold the same values are drawn alike but for their world matrices.
struct L3D_RENDERER_MERGEKEY {
  uint32_t kind = 0;  // the pass's vertex-shader kind
  uint32_t blendMode = 0;
  bool wrap = false;
  const void* textures[3] = {};
  uint32_t fogEnabled = 0;
  uint32_t fogColour = 0;
  uint32_t instanceMask = 0;  // the registers that follow the world matrix

  bool operator==(const L3D_RENDERER_MERGEKEY&) const = default;
};

// The rigid program of a kind rewritten to read a block of registers per mesh.
struct L3D_RENDERER_INDEXEDSHADER {
  bool tried = false;
  dbtl::rcptr<L3DVShader> shader;  // empty when the program could not be rewritten
  L3DIndexedShaderLayout layout;
  uint32_t maxMeshes = 0;
  uint32_t readMask = 0;    // the registers the rigid program reads
  uint32_t sharedMask = 0;  // of those, the ones every mesh of a run must agree on
};

// Where a pass's textures of stages 1 and 2 come from (L3D_RENDERER_MERGESAME::extraFrom).
enum : uint32_t {
  L3D_MERGESAME_NO_EXTRA = 0,
  L3D_MERGESAME_OWN_SECOND = 1,    // the own material's (else the material's) second texture
  L3D_MERGESAME_SECOND = 2,        // the material's second texture
  L3D_MERGESAME_SECOND_THIRD = 3,  // the material's second and third textures
};

// A mesh of the waiting run whose program reads its matrix alone, with what made its merge key
// besides the run's fog (the key's): its option, whose kind, blend and address modes, like the
// device's texture stages, do not change while merging (the run's draw reads them only when it is
// made), its flags and textures. A mesh of the same that fits a merged draw joins the run with its
// matrix's registers alone, as the full choice would have it (_QueueMerged).
struct L3D_RENDERER_MERGESAME {
  const L3D_RENDERER_SHADEROPT* option = nullptr;  // null: nothing kept
  const L3DTexture* texture = nullptr;
  const L3DTexture* extra[2] = {};
  uint32_t extraFrom = L3D_MERGESAME_NO_EXTRA;
  uint32_t meshFlags = 0;      // of them, the wrap and the vertex format are compared
  uint32_t registerCount = 0;  // the rigid layout's, the matrix in its last four
  const L3D_RENDERER_INDEXEDSHADER* indexed = nullptr;
};

// The meshes waiting to be drawn together: the first one's pass sets the states, each one's
// vertices carry its number in their first bone-index byte.
struct L3D_RENDERER_MERGERUN {
  uint32_t meshes = 0;
  L3D_RENDERER_MERGEKEY key;
  // Of the last mesh that joined with its key made in full (its key is the run's); cleared where
  // merging begins and ends unfinished.
  L3D_RENDERER_MERGESAME same;
  const LMat* matrices = nullptr;
  L3D_RENDERER_DRAWMESH first;
  uint32_t flags = 0;
  uint32_t registerCount = 0;
  float shared[9][4] = {};
  // Grown to the longest run and kept; the counts say how much of them the run holds.
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  std::vector<L3D_RENDERER_VERTEX> vertices;
  std::vector<uint16_t> indices;
  std::vector<float> blocks;  // stride registers a mesh, four floats each
};

class L3DRenderer {
 public:
  // links builds the managers of the libraries above this one; it belongs to the host and
  // outlives the renderer. Without links the renderer has no managers and releases no instance.
  explicit L3DRenderer(L3DRendererLinks* links = nullptr);
  ~L3DRenderer();
  L3DRenderer(const L3DRenderer&) = delete;
  L3DRenderer& operator=(const L3DRenderer&) = delete;

  // Fills a constructed renderer from the open shader archive. device and sound are handles the
  // renderer copies (the host's hold no reference); an empty sound handle means no
  // sound-effect manager.
  void Create(const dbtl::rcptr<L3DDevice>& device, const dbtl::rcptr<dbtl::DsndManager>& sound,
              dbtl::DFile& shaderFile);
  void Release();

  // Stops every sound effect and frees every playing effect.
  void StopAll();

  void SetViewProjection(const LMat& view, const LMat& projection);
  void SetLightDirection(const float direction[3]);
  void SetFogColor(float red, float green, float blue);
  // Pre-built vertices drawn with one world x view x projection (a x b x c).
  void SetTransform(const LMat& a, const LMat& b, const LMat& c);
  // Binds the vertex shader of the kind for that many bones per vertex, in hardware vertex
  // processing when the device has vertex shaders and enough constant registers for them.
  void _SetVShader(uint32_t bones, uint32_t kind);
  // D3DRS_FOGENABLE and D3DRS_FOGCOLOR from the fog block.
  void _SetFogStates();

  // The texture registered under "%u/%s" of pack and path, loaded and registered when absent.
  void LoadTexture(dbtl::rcptr<L3DTexture>& out, int32_t pack, const char* path, bool mip);

  // Object instances. The two colours reach the meshes whose material is a default material.
  void DrawObjectInstance(L3DDrawable& instance, const float colourA[4], const float colourB[4],
                          uint32_t flags);
  // The part drawn through its whole records, every mesh by its own choice (kept apart from the
  // join's short path, whose calls need little of a frame).
  [[gnu::noinline]] void _DrawAnimMotionInstance(L3DDrawable& instance, uint32_t part,
                                                 uint32_t flags);
  // Between BeginMergedDraws and EndMergedDraws, the rigid meshes DrawObjectInstance draws at
  // once are drawn together while they follow one another with the same states (up to the
  // constant registers' room), in their order and with the same results; anything else is
  // drawn as it comes, after what waits. Only DrawObjectInstance and SetLightDirection may be
  // called in between. With merging off (SetDrawMerging), every mesh is its own draw.
  void BeginMergedDraws();
  void EndMergedDraws();
  // Ends merging without drawing what waits (a scope left by an error).
  void AbandonMergedDraws();
  void SetDrawMerging(bool on) { m_mergeEnabled = on; }
  bool GetDrawMerging() const { return m_mergeEnabled; }
  // Prepares the device for one pass of a mesh; false when there is no such pass.
  bool _SetShaderPass(uint32_t pass, const LMat* matrices, const L3D_RENDERER_DRAWMESH& mesh,
                      uint32_t flags);
  // View-space (by transform) positions of the vertices posed by the part's matrices into the
  // posed-vertex buffer (GetPosedVertices).
  void ProcessVertexPoses(const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
                          uint32_t bonesPerVertex, const uint32_t* bones, uint32_t boneCount,
                          const LMat* matrices, uint32_t matrixCount, const LMat& transform);
  const L3D_RENDERER_VERTEX* GetPosedVertices() const { return m_posed.GetData(); }
  // The matrices of the last part drawn with a skinned mesh, transposed, as the skinned passes
  // send them.
  const LMat* GetPalette() const { return m_palette.GetData(); }
  uint32_t GetPaletteCount() const { return m_paletteCount; }
  // The option of every default material; DrawObjectInstance writes its colours.
  L3D_RENDERER_SHADEROPT_NORMAL& GetDefaultOption() { return m_defaultOption; }
  // y / x of the frustum's corner direction, and its reciprocal.
  float GetFrustumRatio();
  uint32_t GetAlphaRecordsInUse() const { return m_alphaUsed; }

  // Depth-sorted list of transparent geometry.
  void _RegistZsdElement(const L3D_RENDERER_ZSD_GROUPDESC& group);
  void RegistZsd(const float center[3], uint32_t vertexCount, const L3D_RENDERER_VERTEX* vertices,
                 const L3D_RENDERER_VERTEX* posed, const uint16_t* indices, uint32_t indexCount,
                 L3DZsdDrawFunc draw, void* context, uint32_t flags);
  void DrawZsd();
  // While the list is filled on another thread (the effects' elements built beside the models'
  // draws): the list is that thread's alone, the elements registered here meanwhile are kept
  // aside, and EndZsdAside puts them in before the other thread's, as if registered in that order
  // (L3DZsdList::JoinBefore), with the fog then in force given to the other thread's groups.
  // GetZsd names the list for the other thread; GetViewSerial the view it registers under.
  void BeginZsdAside();
  void EndZsdAside();
  bool ZsdAside() const { return m_zsdAside; }
  uint32_t GetViewSerial() const { return m_viewSerial; }

  // Instances and names.
  // A new object instance over the object data with the texture resolver, made by the host's
  // factory and listed in the renderer's instance list until it is released. Fatal without a
  // factory (a renderer made without links), for empty object data, and when the factory gives
  // no instance or one it did not list.
  dbtl::rcptr<L3DObjectInstance>& CreateObjectInstance(dbtl::rcptr<L3DObjectInstance>& out,
                                                       const dbtl::rcptr<L3DObjectData>& data,
                                                       const L3DTextureResolver& resolver);
  void _AddObjectInstance(L3DObjectInstance* instance) { m_instances.Add(instance); }
  void _RemoveObjectInstance(L3DObjectInstance* instance) {
    m_instances._RemoveObjectInstance(instance);
  }
  uint32_t GetObjectInstanceCount() const { return m_instances.GetCount(); }
  bool IsObjectInstanceListed(const L3DObjectInstance* instance) const {
    return m_instances.Contains(instance);
  }
  L3DNnidTable& GetNnidTable() { return m_names; }
  L3D_RENDERER_NNID* GetSystemNnid() const { return m_systemNnid; }

  // Matrices; the inverses are computed when first asked for after SetViewProjection.
  const LMat& GetIdentity() const { return m_identity; }
  const LMat& GetView() const { return m_view; }
  const LMat& GetProjection() const { return m_projection; }
  const LMat& GetViewProjection() const { return m_viewProjection; }
  const LMat& GetViewProjectionTransposed() const { return m_viewProjectionT; }
  const LMat& GetInverseViewProjection();
  const LMat& GetInverseProjection();
  const float* GetLightDirection() const { return m_light; }

  const dbtl::rcptr<L3DDevice>& GetDevice() const { return m_device; }
  const dbtl::rcptr<L3DVShader>& GetVShader(uint32_t kind, uint32_t bones) const {
    return m_vshaders[kind * 5 + bones];
  }
  const dbtl::rcptr<L3DPShader>& GetPShader(uint32_t kind) const { return m_pshaders[kind]; }
  const dbtl::rcptr<L3DSeManagerLink>& GetSeManager() const { return m_seManager; }
  const dbtl::rcptr<L3DEffectManagerLink>& GetEffectManager() const { return m_effects; }
  uint32_t GetFrameRate() const { return m_frameRate; }
  L3DRandom& GetRandom() { return m_random; }
  L3DZsdList& GetZsd() { return m_zsd; }

  // Written directly by the engines (enabled, scale, offset) and by SetFogColor.
  L3DRendererFog fog;
  // Work buffer of the animation code of the model library.
  dbtl::DBuffer<L3D_ANIMDATA_KEY*, 128> keyScratch;

 private:
  void _LoadShaders(dbtl::DFile& shaderFile);
  void _FillPalette(const LMat* matrices, uint32_t count);
  // The merge key and the rigid registers of a mesh's pass, and the rewritten program that
  // draws it merged; null for a mesh no merged draw takes (skinned, with three coordinate sets,
  // or of a kind whose program could not be rewritten). joinable says that the waiting run has
  // room for the mesh's vertices: a mesh that then joins it and whose program reads the matrix
  // alone gets the matrix's registers only (matrixOnly), the others being the run's.
  // same receives what the meshes after it may take from this one (its option null when nothing
  // may be taken: a program that reads more than the matrix).
  const L3D_RENDERER_INDEXEDSHADER* _MergePass(const LMat* matrices,
                                               const L3D_RENDERER_DRAWMESH& mesh, uint32_t flags,
                                               bool joinable, L3D_RENDERER_MERGEKEY& key,
                                               float regs[9][4], uint32_t& count, bool& matrixOnly,
                                               L3D_RENDERER_MERGESAME& same);
  // Adds a mesh to the waiting run (drawing the run first when the mesh cannot join it);
  // false, with nothing waiting, for a mesh that must be drawn alone.
  bool _QueueMerged(const LMat* matrices, const L3D_RENDERER_DRAWMESH& mesh, uint32_t flags);
  void _FlushMerged();
  // True, with the mesh in the waiting run, for a mesh that fits a merged draw and matches the
  // run's kept one (its option, flags and textures) under the run's fog, while the run has room.
  bool _JoinKept(const LMat* matrices, const L3D_RENDERER_DRAWMESH& mesh, uint32_t flags);
  // An instance drawn while merging: its parts' join records asked for at once, the parts that
  // match the waiting run joined from them, the others drawn the whole way, in part order.
  void _DrawJoined(L3DDrawable& instance, uint32_t flags);
  // Joins the parts from `first` on to the waiting run, whose kept mesh is of an option drawn
  // here, as long as every mesh of a part would be taken by _JoinKept, in its order, with room
  // for it after the parts before it; a disabled part joins with nothing to draw. Returns the
  // first part not joined (count when all are), with `meshes` moved past the joined parts'
  // records; nothing is done for a part that does not join. A part's matrix's registers are
  // made once for all of its meshes.
  uint32_t _JoinParts(const L3D_RENDERER_DRAWPART* parts, uint32_t first, uint32_t count,
                      const L3D_RENDERER_JOINMESH*& meshes, uint32_t flags);
  // Whether a mesh matches the run's kept one (its option, flags and textures), not skinned and
  // drawn with the renderer's own stage 0.
  template <class Mesh>
  bool _MatchesKept(const Mesh& mesh, uint32_t flags) const;
  // The world x view x projection of the part's first matrix, transposed into four registers.
  void _WorldRegisters(const LMat* matrices, float regs[4][4]) const;
  // Adds a mesh to the waiting run with the registers of its block.
  void _AppendMerged(const L3D_RENDERER_DRAWMESH& mesh, const L3D_RENDERER_INDEXEDSHADER& indexed,
                     uint32_t mask, const float regs[9][4]);
  // The rewritten program of a kind, made on the first request (every mesh of a merged draw
  // asks for it).
  const L3D_RENDERER_INDEXEDSHADER& _IndexedShader(uint32_t kind, uint32_t instanceMask,
                                                   uint32_t registerCount) {
    const L3D_RENDERER_INDEXEDSHADER& indexed = m_indexed[kind];
    return indexed.tried ? indexed : _MakeIndexedShader(kind, instanceMask, registerCount);
  }
  const L3D_RENDERER_INDEXEDSHADER& _MakeIndexedShader(uint32_t kind, uint32_t instanceMask,
                                                       uint32_t registerCount);
  void _DrawMesh(const L3D_RENDERER_DRAWMESH& mesh);
  void _DrawOutline(const LMat* matrices, const L3D_RENDERER_DRAWMESH& mesh);
  void _RegistBlended(const L3D_RENDERER_DRAWPART& part, const L3D_RENDERER_DRAWMESH& mesh,
                      uint32_t flags);
  _L3D_RENDERER_ALPHASHADER* _NewAlphaRecord();
  static void _DrawAlphaShader(L3DRenderer* renderer, const L3D_RENDERER_VERTEX* vertices,
                               uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                               void* context);

  dbtl::rcptr<L3DDevice> m_device;
  uint32_t m_frameRate = 0;
  dbtl::rcptr<dbtl::DsndManager> m_sound;
  dbtl::rcptr<L3DEffectManagerLink> m_effects;
  dbtl::rcptr<L3DSeManagerLink> m_seManager;
  L3DRandom m_random;
  dbtl::rcptr<L3DVShader> m_vshaders[L3D_SHADER_KINDS * 5];
  uint32_t m_baseConstants[L3D_SHADER_KINDS] = {};
  uint32_t m_boneConstants[L3D_SHADER_KINDS] = {};
  dbtl::rcptr<L3DPShader> m_pshaders[L3D_SHADER_KINDS];
  uint32_t m_cacheFlags = 0;
  LMat m_identity{};
  LMat m_view{};
  LMat m_projection{};
  LMat m_viewProjection{};
  LMat m_viewProjectionT{};
  // Each element of m_viewProjection across four lanes, [row][column][lane]: the merged draws'
  // world registers are made a column at a time from them.
  alignas(16) float m_viewProjectionSpread[4][4][4] = {};
  LMat m_inverseViewProjection{};
  LMat m_inverseProjection{};
  // Counts SetViewProjection: the depth-sorted list reorders only what one view registered.
  uint32_t m_viewSerial = 0;
  float m_light[3] = {};
  float m_frustumRatio = 1.0f;
  float m_frustumRatioInverse = 1.0f;
  dbtl::DBuffer<LMat, 32> m_palette;
  uint32_t m_paletteCount = 0;
  dbtl::DBuffer<LMat, 32> m_poses;
  dbtl::DBuffer<L3D_RENDERER_VERTEX, 256> m_posed;
  dbtl::DBuffer<L3D_RENDERER_DRAWMESH, 32> m_meshes;
  dbtl::DBuffer<L3D_RENDERER_DRAWPART, 8> m_joinParts;
  dbtl::DBuffer<L3D_RENDERER_JOINMESH, 32> m_joins;
  dbtl::DBuffer<float, 256> m_constants;
  // Blended-mesh records: made in chunks of 128, handed out in order, all back at DrawZsd.
  std::vector<std::unique_ptr<_L3D_RENDERER_ALPHASHADER[]>> m_alphaChunks;
  uint32_t m_alphaUsed = 0;
  L3D_RENDERER_SHADEROPT_NORMAL m_defaultOption;
  L3DZsdList m_zsd;
  // Elements registered while m_zsd is filled on another thread (BeginZsdAside).
  L3DZsdList m_zsdKept;
  bool m_zsdAside = false;
  const _L3D_RENDERER_ZSD_REGISTGROUP* m_zsdMark = nullptr;
  L3DNnidTable m_names;
  L3D_RENDERER_NNID* m_systemNnid = nullptr;
  L3DInstanceRegistry m_instances;
  L3DRendererLinks* m_links;
  bool m_mergeEnabled = true;
  bool m_merging = false;
  L3D_RENDERER_INDEXEDSHADER m_indexed[L3D_SHADER_KINDS];
  L3D_RENDERER_MERGERUN m_run;
  // SetTransform's last product, transposed, with the bits of its three factors and the
  // floating-point control it was made under: the same factors under the same control give the
  // same bits, so a repeat (every effect batch sends identity x identity x projection) sends it
  // again without making it.
  struct KeptTransform {
    LMat factors[3]{};
    uint32_t control = 0;
    bool valid = false;
    LMat transposed{};
  } m_keptTransform;
};

// Merged drawing for a scope: the constructor begins it, End draws what waits and ends it, and
// a scope left without End (a fatal error unwinding) ends it without drawing.
class L3DMergedDraws {
 public:
  explicit L3DMergedDraws(L3DRenderer* renderer) : m_renderer(renderer) {
    if (m_renderer != nullptr) m_renderer->BeginMergedDraws();
  }
  ~L3DMergedDraws() {
    if (m_renderer != nullptr) m_renderer->AbandonMergedDraws();
  }
  L3DMergedDraws(const L3DMergedDraws&) = delete;
  L3DMergedDraws& operator=(const L3DMergedDraws&) = delete;
  void End() {
    if (m_renderer != nullptr) m_renderer->EndMergedDraws();
    m_renderer = nullptr;
  }

 private:
  L3DRenderer* m_renderer;
};
