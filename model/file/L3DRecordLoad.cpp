// The three record lists that the object and each animation carry: shader options, texture
// areas and events, each naming its texts in the owner's name pool.

#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "model/L3DHandles.h"
#include "model/L3DObjectData.h"
#include "model/file/L3DModelReader.h"

namespace {

// Kind 3 has the fewest kind fields: one name reference and one float.
constexpr uint64_t kMinShaderBytes = 4 + 16 + 24 + 1 + 4 + 16;
// Four 12-byte name references and four floats (left, top, width, height) make 4 × 12 + 16 = 64;
// the 24 of kMinShaderBytes for two references gives the same 12 bytes per reference.
constexpr uint64_t kTexAreaBytes = 64;
// The smallest event is a frame jump: type, target frame and frame, three 4-byte words.
constexpr uint64_t kMinEventBytes = 12;

// Reads count floats in file order into out, which must hold at least count.
void readFloats(L3DModelReader& r, float* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) out[i] = r.F32();
}

// The two colours come first in the kinds that have them, colourA then colourB, four floats each
// (32 bytes).
template <class T>
void readColours(L3DModelReader& r, T& option) {
  readFloats(r, option.colourA, 4);
  readFloats(r, option.colourB, 4);
}

// Reads only the fields of the given kind, which sit right after the kind word and before the
// fields every kind shares; the caller reads those shared fields. The order of the reads in each
// case is the order in the file, so reordering them shifts every later field.
dbtl::rcptr<L3D_RENDERER_SHADEROPT> readShaderKind(uint32_t kind, L3DModelReader& r,
                                                   const L3DPool& pool) {
  switch (kind) {
    case L3D_SHADER_NORMAL: {
      auto o = l3dNewObject<L3D_RENDERER_SHADEROPT_NORMAL>();
      readColours(r, *o);
      return o;
    }
    case L3D_SHADER_HIGHLIGHT: {
      auto o = l3dNewObject<L3D_RENDERER_SHADEROPT_HIGHLIGHT>();
      readColours(r, *o);
      o->texture = r.PoolRef(pool);
      o->parameter = r.F32();
      return o;
    }
    case L3D_SHADER_FURLIGHT: {
      auto o = l3dNewObject<L3D_RENDERER_SHADEROPT_FURLIGHT>();
      readColours(r, *o);
      o->texture = r.PoolRef(pool);
      o->parameter = r.F32();
      readFloats(r, o->direction, 3);
      return o;
    }
    case L3D_SHADER_TEXLIGHT: {
      auto o = l3dNewObject<L3D_RENDERER_SHADEROPT_TEXLIGHT>();
      o->texture = r.PoolRef(pool);
      o->parameter = r.F32();
      return o;
    }
    case L3D_SHADER_TEXHIGHLIGHT: {
      auto o = l3dNewObject<L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT>();
      o->texture = r.PoolRef(pool);
      o->parameter = r.F32();
      o->texture2 = r.PoolRef(pool);
      o->parameter2 = r.F32();
      return o;
    }
    case L3D_SHADER_TEXFURLIGHT: {
      auto o = l3dNewObject<L3D_RENDERER_SHADEROPT_TEXFURLIGHT>();
      o->texture = r.PoolRef(pool);
      o->parameter = r.F32();
      o->texture2 = r.PoolRef(pool);
      o->parameter2 = r.F32();
      readFloats(r, o->direction, 3);
      return o;
    }
    // This kind has two texture references but no parameters, unlike the other two-texture kinds.
    case L3D_SHADER_MAP3: {
      auto o = l3dNewObject<L3D_RENDERER_SHADEROPT_MAP3>();
      readColours(r, *o);
      o->texture = r.PoolRef(pool);
      o->texture2 = r.PoolRef(pool);
      return o;
    }
    // An unknown kind is reported through Fail with its number; nothing is read past the kind
    // word.
    default:
      r.Fail(
          lerrFormat(lerrText(u"[L3DObjectData::_LoadShader] 未対応のシェーダタイプ(%d)").c_str(),
                     static_cast<int>(kind)));
  }
}

// Fields appear in the file only from the version that brought them in, so a version-9 sound event
// has groupIndex before soundNumber and a version-13 one adds the choice list after it.
dbtl::rcptr<L3D_OBJDATA_EVENT> readEventFields(uint32_t type, L3DModelReader& r,
                                               const L3DPool& pool, uint32_t version) {
  switch (type) {
    case L3D_EVENT_TEXSET: {
      auto e = l3dNewObject<L3D_OBJDATA_EVENT_TEXSET>();
      e->sourceArea = r.PoolRef(pool);
      e->targetArea = r.PoolRef(pool);
      return e;
    }
    case L3D_EVENT_SE: {
      auto e = l3dNewObject<L3D_OBJDATA_EVENT_SE>();
      if (version >= 9) e->groupIndex = r.U32();
      e->soundNumber = r.U32();
      if (version >= 13) {
        // Each choice is one 4-byte word, the size given to Count.
        e->choiceCount = r.Count(4);
        e->choices.Create(e->choiceCount);
        for (uint32_t i = 0; i < e->choiceCount; ++i) e->choices[i] = r.U32();
      }
      e->partName = r.PoolRef(pool);
      e->boneName = r.PoolRef(pool);
      return e;
    }
    // Both effect types share one layout; the caller stores the type, which keeps them apart.
    case L3D_EVENT_SYSTEM_EFFECT:
    case L3D_EVENT_EFFECT: {
      auto e = l3dNewObject<L3D_OBJDATA_EVENT_EFFECT>();
      e->effectNumber = r.U32();
      e->partName = r.PoolRef(pool);
      e->boneName = r.PoolRef(pool);
      e->position = r.Vec3();
      e->rotation = r.Quat();
      e->scale = r.Vec3();
      e->tag = r.PoolRef(pool);
      if (version >= 10) {
        e->partName2 = r.PoolRef(pool);
        e->boneName2 = r.PoolRef(pool);
      }
      if (version >= 11) {
        e->partName3 = r.PoolRef(pool);
        e->boneName3 = r.PoolRef(pool);
      }
      // Files before version 12 carry no life, and the field gets every bit set.
      e->life = version >= 12 ? r.U32() : 0xFFFFFFFFu;
      return e;
    }
    case L3D_EVENT_SETCOLL: {
      auto e = l3dNewObject<L3D_OBJDATA_EVENT_SETCOLL>();
      e->groupName = r.PoolRef(pool);
      e->value = r.U32();
      return e;
    }
    case L3D_EVENT_GOFRAME: {
      auto e = l3dNewObject<L3D_OBJDATA_EVENT_GOFRAME>();
      e->targetFrame = r.U32();
      return e;
    }
    case L3D_EVENT_TEXANIM: {
      auto e = l3dNewObject<L3D_OBJDATA_EVENT_TEXANIM>();
      e->partName = r.PoolRef(pool);
      e->materialName = r.PoolRef(pool);
      e->waveOn = r.U8();
      e->ampU = r.F32();
      e->ampV = r.F32();
      e->heightScaled = r.U8();
      e->baseU = r.F32();
      e->baseV = r.F32();
      e->periodU = r.U32();
      e->periodV = r.U32();
      e->scrollOn = r.U8();
      e->speedU = r.F32();
      e->speedV = r.F32();
      e->limitU = r.F32();
      e->limitV = r.F32();
      return e;
    }
    default:
      r.Fail(lerrFormat(lerrText(u"[L3DObjectData::_LoadEvent] 未対応のイベントタイプ(%d)").c_str(),
                        static_cast<int>(type)));
  }
}

}  // namespace

// Replaces the list's contents: each record is the kind word, the kind's own fields, part and
// material names, the blend mode, the edge width and colour, and from version 14 the address mode.
void L3DObjectData::_LoadShader(dbtl::DList<L3D_RENDERER_SHADEROPT>& list, L3DModelReader& r,
                                const L3DPool& pool, uint32_t version) {
  // The version is checked before anything is read or the list is cleared.
  l3dCheckVersion(version, "L3DObjectData::_LoadShader", r);
  list.Clear();
  const uint32_t count = r.Count(kMinShaderBytes);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t kind = r.U32();
    dbtl::rcptr<L3D_RENDERER_SHADEROPT> option = readShaderKind(kind, r, pool);
    // The kind is stored on the shared base after the kind-specific object is made, since
    // readShaderKind only fills the kind's own fields.
    option->kind = kind;
    option->partName = r.PoolRef(pool);
    option->materialName = r.PoolRef(pool);
    // Old files kept the blend mode as a switch in one byte.
    option->blendMode = version >= 3 ? r.U32() : (r.U8() != 0 ? 1u : 0u);
    option->edgeWidth = r.F32();
    readFloats(r, option->edgeColour, 4);
    // Files before version 14 have no address mode and get 0.
    option->addressMode = version >= 14 ? r.U32() : 0;
    list.PushBack(option);
  }
}

void L3DObjectData::_LoadTexArea(dbtl::DList<L3D_OBJDATA_TEXAREA>& list, L3DModelReader& r,
                                 const L3DPool& pool, uint32_t version) {
  l3dCheckVersion(version, "L3DObjectData::_LoadTexArea", r);
  // Each area is four name references (area, part, material, texture) followed by its rectangle as
  // four floats.
  l3dReadArray(list, r.Count(kTexAreaBytes), [&](L3D_OBJDATA_TEXAREA& a) {
    a.areaName = r.PoolRef(pool);
    a.partName = r.PoolRef(pool);
    a.materialName = r.PoolRef(pool);
    a.textureName = r.PoolRef(pool);
    a.left = r.F32();
    a.top = r.F32();
    a.width = r.F32();
    a.height = r.F32();
  });
}

void L3DObjectData::_LoadEvent(dbtl::DList<L3D_OBJDATA_EVENT>& list, L3DModelReader& r,
                               const L3DPool& pool, uint32_t version) {
  // The version is checked before the list is cleared.
  l3dCheckVersion(version, "L3DObjectData::_LoadEvent", r);
  list.Clear();
  const uint32_t count = r.Count(kMinEventBytes);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t type = r.U32();
    // The type's own fields come between the type word and the frame, so the frame is read only
    // after them.
    dbtl::rcptr<L3D_OBJDATA_EVENT> event = readEventFields(type, r, pool, version);
    event->type = type;
    event->frame = r.U32();
    list.PushBack(event);
  }
}
