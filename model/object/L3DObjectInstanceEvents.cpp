/*
 * Turns the object data's event lists into per-instance event sets and steps them each frame.
 * _CreateEvents resolves each event's names to materials, transforms, collision groups, effect
 * data and textures, drops the events it cannot place, and sorts the rest by frame. _StepEvents
 * advances a set's frame, runs every due event through _workEvent, and follows frame jumps within
 * the same step. A texture-animation event only adds a resident record, and _ApplyResident then
 * redoes that material's coordinates on each step. The shared state is each set's currentFrame and
 * nextIndex, the residents list and the flags on each material's vertex set.
 */
#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "foundation/startup/Dmath.h"
#include "model/object/L3DObjectInstance.h"
#include "render/LResManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// Building the event sets of an instance, stepping them and the running texture animations.

namespace {

// A linear search by name that returns the first matching area, so of two areas with one name only
// the earlier is found; a null list finds nothing.
const L3D_OBJDATA_TEXAREA* findArea(dbtl::DList<L3D_OBJDATA_TEXAREA>* list,
                                    const L3DPoolRef& name) {
  if (list == nullptr) return nullptr;
  for (auto it = list->Begin(); it != list->End(); it = dbtl::DListBase::Next(it)) {
    const L3D_OBJDATA_TEXAREA* area = dbtl::DList<L3D_OBJDATA_TEXAREA>::Get(it).Get();
    const char* text = area->areaName.text != nullptr ? area->areaName.text : "";
    if (l3dNameEquals(text, area->areaName.length, name.text != nullptr ? name.text : "",
                      name.length)) {
      return area;
    }
  }
  return nullptr;
}

// A scale between two areas; a source of width 0 would divide by zero, so it maps everything to
// the target's edge instead.
float areaScale(float target, float source) { return source != 0.0f ? target / source : 0.0f; }

// Frames until a scroll passes its limit, truncated toward zero, plus one. A speed of 0 never
// passes it (0: no restart); a quotient that is not finite or does not fit is clamped instead
// of converted out of range.
uint32_t scrollLength(float limit, float speed, float minimum, float maximum) {
  if (speed == 0.0f) return 0;
  const float q = speed > 0.0f ? (limit - maximum) / speed : (minimum - limit) / speed;
  // trunc(q) + 1 in 32-bit words. A negative quotient (a limit already passed, and every
  // negative speed whose limit lies below the coordinates) wraps to billions of frames, so the
  // texture scrolls on; a quotient above -1 gives 1, a scroll that never moves. Beyond 32 bits
  // (or NaN) the scroll runs on too.
  if (!(q > -4294967296.0f && q < 4294967040.0f)) return std::numeric_limits<uint32_t>::max();
  // The cast to int64_t truncates toward zero, so a quotient of 4 (limit 2, maximum 1, speed 0.25)
  // gives 5.
  return static_cast<uint32_t>(static_cast<int64_t>(q) + 1);
}

// The sine-table index of a wave counter. A period of 0 or 1 has no cycle to divide by and
// always gives index 0.
uint32_t waveIndex(uint32_t counter, uint32_t period) {
  if (period <= 1) return 0;
  // The counter runs from 0 to period - 1, so q runs from 0 to 1 over one cycle: with period 5,
  // counter 2 gives q = 0.5.
  const float q = static_cast<float>(counter) / static_cast<float>(period - 1);
  const double angle = static_cast<double>(q) * 6.2831855f * 651.8986469044033;
  // The mask keeps the index within 4096 table entries, whatever the size of the angle.
  return static_cast<uint32_t>(static_cast<int64_t>(angle)) & 4095u;
}

}  // namespace

void L3DObjectInstance::_CreateEvents(L3D_OBJINST_EVENTSET& set,
                                      dbtl::DList<L3D_OBJDATA_EVENT>& list,
                                      dbtl::DList<L3D_OBJDATA_TEXAREA>* areas) {
  // The set is emptied and rewound before it is refilled, so calling this again rebuilds it
  // instead of appending to it.
  set.events.clear();
  set.Rewind();
  set.events.reserve(list.GetCount());
  for (auto it = list.Begin(); it != list.End(); it = dbtl::DListBase::Next(it)) {
    const L3D_OBJDATA_EVENT* d = dbtl::DList<L3D_OBJDATA_EVENT>::Get(it).Get();
    // Kinds above L3D_EVENT_TEXANIM have no case below, so they stop the program here rather than
    // being skipped.
    if (d->type > L3D_EVENT_TEXANIM) {
      lerrFatal(lerrText(u"[L3DAnimInstance::__CreateEvents] 未対応のイベント種類(%d)").c_str(),
                static_cast<int>(d->type));
    }
    L3D_OBJINST_EVENT e;
    e.frame = static_cast<int32_t>(d->frame);
    e.data = d;
    e.kind = d->type;
    bool keep = true;
    switch (d->type) {
      case L3D_EVENT_TEXSET: {
        const auto* t = static_cast<const L3D_OBJDATA_EVENT_TEXSET*>(d);
        // The areas passed in are searched first; the object data's own areas serve only for a
        // name not found there.
        const L3D_OBJDATA_TEXAREA* src = findArea(areas, t->sourceArea);
        if (src == nullptr) src = findArea(&data->texAreas, t->sourceArea);
        const L3D_OBJDATA_TEXAREA* dst = findArea(areas, t->targetArea);
        if (dst == nullptr) dst = findArea(&data->texAreas, t->targetArea);
        if (src == nullptr || dst == nullptr) {
          keep = false;
          break;
        }
        dbtl::rcptr<L3D_PARTINST_MAT> mat = _FindMat(src->partName, src->materialName);
        if (!mat) {
          keep = false;
          // An event whose area or material cannot be found is left out of the set altogether, so
          // it never runs.
          break;
        }
        e.mat = mat.Get();
        // The copy takes exactly the pool's length in characters, and an empty name when there is
        // no text.
        const std::string textureName(
            dst->textureName.text != nullptr ? dst->textureName.text : "",
            dst->textureName.text != nullptr ? dst->textureName.length : 0);
        e.texture = ResolveTexture(textureName.c_str(), 1);
        e.srcLeft = src->left;
        // With a source width of 0.25 and a target width of 0.5, scaleU is 2; a u of 0.3 with
        // srcLeft 0.25 and dstLeft 0.5 then becomes 0.6 in _workEvent.
        e.scaleU = areaScale(dst->width, src->width);
        e.dstLeft = dst->left;
        e.srcTop = src->top;
        e.scaleV = areaScale(dst->height, src->height);
        e.dstTop = dst->top;
        break;
      }
      case L3D_EVENT_SE: {
        const auto* s = static_cast<const L3D_OBJDATA_EVENT_SE*>(d);
        e.groupIndex = static_cast<int32_t>(s->groupIndex);
        e.soundNumber = s->soundNumber;
        e.choiceCount = s->choiceCount;
        e.choices = s->choices.Get();
        L3D_PARTINST_TRANSFORM* t = _FindTransform(s->partName, s->boneName);
        // The event keeps a pointer to the named transform's position, or to the instance's own
        // position when no part or bone matches.
        e.attach = t != nullptr ? t->position : transform.position;
        break;
      }
      case L3D_EVENT_SYSTEM_EFFECT:
      case L3D_EVENT_EFFECT: {
        const auto* f = static_cast<const L3D_OBJDATA_EVENT_EFFECT*>(d);
        L3D_PARTINST_TRANSFORM* t = _FindTransform(f->partName, f->boneName);
        e.attach = t != nullptr ? t->position : transform.position;
        L3D_PARTINST_TRANSFORM* a = _FindTransform(f->partName2, f->boneName2);
        L3D_PARTINST_TRANSFORM* b = _FindTransform(f->partName3, f->boneName3);
        e.trailA = a != nullptr ? a->position : nullptr;
        e.trailB = b != nullptr ? b->position : nullptr;
        e.effectData = d->type == L3D_EVENT_SYSTEM_EFFECT ? systemEffects : ownEffects;
        e.effectNumber = f->effectNumber;
        // Missing effect data is only logged: the event stays in the set, and _workEvent skips it
        // when it comes due.
        if (!e.effectData) {
          if (resolver.nnid == nullptr) {
            lerrLog(0, "%s",
                    lerrText(u"[L3DAnimInstance::__CreateEvents] エフェクトデータが存在しない")
                        .c_str());
          } else {
            lerrLog(0,
                    lerrText(u"[L3DAnimInstance::__CreateEvents] エフェクトデータが存在しない(%s)")
                        .c_str(),
                    LResManager::GetNnidName(resolver.nnid));
          }
        }
        break;
      }
      case L3D_EVENT_SETCOLL: {
        const auto* c = static_cast<const L3D_OBJDATA_EVENT_SETCOLL*>(d);
        // The first collision group with a matching name is used; a name that matches none is
        // fatal.
        for (auto g = collGroups.Begin(); g != collGroups.End(); g = dbtl::DListBase::Next(g)) {
          L3DCollGroupInstance* group = dbtl::DList<L3DCollGroupInstance>::Get(g).Get();
          const char* name =
              group->data->name.GetText() != nullptr ? group->data->name.GetText() : "";
          if (l3dNameEquals(name, static_cast<uint32_t>(std::strlen(name)),
                            c->groupName.text != nullptr ? c->groupName.text : "",
                            c->groupName.length)) {
            e.group = group;
            break;
          }
        }
        if (e.group == nullptr) {
          lerrFatal("%s",
                    lerrText(u"[L3DAnimInstance::__CreateEvents] setcollのnameが異常").c_str());
        }
        e.value = c->value;
        break;
      }
      case L3D_EVENT_GOFRAME:
        e.targetFrame =
            static_cast<int32_t>(static_cast<const L3D_OBJDATA_EVENT_GOFRAME*>(d)->targetFrame);
        break;
      case L3D_EVENT_TEXANIM: {
        const auto* a = static_cast<const L3D_OBJDATA_EVENT_TEXANIM*>(d);
        dbtl::rcptr<L3D_PARTINST_MAT> mat = _FindMat(a->partName, a->materialName);
        if (!mat) {
          keep = false;
          break;
        }
        e.mat = mat.Get();
        e.waveOn = a->waveOn;
        e.ampU = a->ampU;
        e.ampV = a->ampV;
        e.heightScaled = a->heightScaled;
        e.baseU = a->baseU;
        e.baseV = a->baseV;
        e.periodU = a->periodU;
        e.periodV = a->periodV;
        e.scrollOn = a->scrollOn;
        e.speedU = a->speedU;
        e.speedV = a->speedV;
        e.limitU = a->limitU;
        e.limitV = a->limitV;
        break;
      }
      default:
        break;
    }
    if (keep) set.events.push_back(std::move(e));
  }
  // A stable sort, so events on the same frame keep their list order, and that is the order in
  // which they run.
  std::stable_sort(
      set.events.begin(), set.events.end(),
      [](const L3D_OBJINST_EVENT& a, const L3D_OBJINST_EVENT& b) { return a.frame < b.frame; });
}

void L3DObjectInstance::_StepEvents(L3D_OBJINST_EVENTSET& set) {
  set.currentFrame += 1;
  // A jump runs the events of its target frame in the same step, jumps among them too. The
  // jumps taken in this step: one reached again (a target frame holding the jump itself, or
  // jumps that lead back to each other) would loop without end, so it waits for the next step.
  std::vector<uint32_t> taken;
  // Each pass drains the due events; after a jump the frame is reset and the loop goes around
  // again, so that the target frame's events run in this same step.
  for (;;) {
    bool jump = false;
    int32_t target = 0;
    while (set.NextDueBy(set.currentFrame)) {
      const uint32_t index = set.nextIndex;
      const L3D_OBJINST_EVENT& e = set.events[index];
      // The jump stays at nextIndex, unrun, and is the first event looked at in a later step.
      if (e.kind == L3D_EVENT_GOFRAME &&
          std::find(taken.begin(), taken.end(), index) != taken.end()) {
        break;
      }
      set.nextIndex += 1;
      int32_t t = 0;
      // Only a frame jump returns true. The events due after it still run in this pass, and when
      // several jumps run, the last one's target wins.
      if (_workEvent(e, t, 0)) {
        jump = true;
        target = t;
        taken.push_back(index);
      }
    }
    if (!jump) return;
    set.currentFrame = target;
    set.nextIndex = set.count();
    // nextIndex moves to the first event at or after the target frame, or to the end when there is
    // none: with events at frames 0, 10 and 20, a target of 10 gives index 1.
    for (uint32_t i = 0; i < set.count(); ++i) {
      if (set.events[i].frame >= target) {
        set.nextIndex = i;
        break;
      }
    }
  }
}

// Runs one event. It returns true only for a frame jump, whose frame it writes to target. The
// delay is passed on only to effects.
bool L3DObjectInstance::_workEvent(const L3D_OBJINST_EVENT& e, int32_t& target, uint32_t delay) {
  if (services.trace != nullptr) services.trace->OnEvent(this, e);
  switch (e.kind) {
    case L3D_EVENT_TEXSET: {
      L3D_PARTINST_MAT& m = *e.mat;
      // A texture-set event with no resolved texture falls back to the current material's texture,
      // or to none.
      m.currentTexture = e.texture ? e.texture
                                   : (m.currentMaterial != nullptr ? m.currentMaterial->texture
                                                                   : dbtl::rcptr<L3DTexture>());
      const L3D_RENDERER_VERTEX* source = m.mesh->vertices.vertices.Get();
      // The coordinates are mapped from the mesh's source vertices each time, never from the copy,
      // so running the event again gives the same result.
      for (uint32_t v = 0; v < m.vertexCount; ++v) {
        m.vertices[v].u = (source[v].u - e.srcLeft) * e.scaleU + e.dstLeft;
        m.vertices[v].v = (source[v].v - e.srcTop) * e.scaleV + e.dstTop;
      }
      m.flags |= L3D_PARTINST_MAT_UPLOAD | L3D_PARTINST_MAT_UV_CHANGED;
      return false;
    }
    case L3D_EVENT_SE: {
      // Sounds are skipped while the instance is being built and when there is no sound manager.
      if ((flags & L3D_OBJINST_BUILDING) != 0 || services.seManager == nullptr) return false;
      uint32_t sound = e.soundNumber;
      // With choices present, a random entry replaces the event's own sound number.
      if (e.choiceCount > 0) {
        const int32_t pick = _Random().NextRange(static_cast<int32_t>(e.choiceCount - 1), 0);
        sound = e.choices[pick];
      }
      LSeManager::_GROUPINFO* group = nullptr;
      // A group index that is negative or out of range plays the sound with no group.
      if (e.groupIndex >= 0 && static_cast<uint32_t>(e.groupIndex) < seGroups.count) {
        group = seGroups.groups[static_cast<uint32_t>(e.groupIndex)];
      }
      services.seManager->Play(sound, group, this,
                               reinterpret_cast<const LSePositionSource*>(e.attach));
      return false;
    }
    case L3D_EVENT_SYSTEM_EFFECT:
    case L3D_EVENT_EFFECT: {
      if (!e.effectData || services.effects == nullptr) return false;
      const auto* f = static_cast<const L3D_OBJDATA_EVENT_EFFECT*>(e.data);
      L3DEffectPlayRequest request;
      request.data = e.effectData;
      request.number = e.effectNumber;
      request.delay = delay;
      request.life = f->life;
      request.position = f->position;
      request.rotation = f->rotation;
      request.scale = f->scale;
      request.tag = f->tag;
      request.key = this;
      request.attach = e.attach;
      request.trailA = e.trailA;
      request.trailB = e.trailB;
      services.effects->Play(request);
      return false;
    }
    case L3D_EVENT_SETCOLL: {
      L3DCollGroupInstance& g = *e.group;
      // Bit 1 enables the group and takes precedence over bit 2, which disables it; a value with
      // neither bit leaves the flag as it is. Every sphere loses its positioned flag in each case.
      if ((e.value & 1) != 0) {
        g.flags |= L3D_COLLINST_ENABLED;
      } else if ((e.value & 2) != 0) {
        g.flags &= ~L3D_COLLINST_ENABLED;
      }
      for (uint32_t s = 0; s < g.sphereCount; ++s)
        g.spheres[s].flags &= ~L3D_COLLINST_SPHERE_POSITIONED;
      return false;
    }
    case L3D_EVENT_GOFRAME:
      target = e.targetFrame;
      return true;
    case L3D_EVENT_TEXANIM: {
      L3D_OBJINST_TSR r;
      r.event = &e;
      const L3D_PARTINST_MAT& m = *e.mat;
      // Scroll lengths come from the bounds of the source coordinates; a mesh without vertices
      // keeps the record's default lengths.
      if (e.scrollOn != 0 && m.vertexCount > 0) {
        const L3D_RENDERER_VERTEX* source = m.mesh->vertices.vertices.Get();
        float minU = source[0].u, maxU = source[0].u, minV = source[0].v, maxV = source[0].v;
        for (uint32_t v = 1; v < m.vertexCount; ++v) {
          minU = std::min(minU, source[v].u);
          maxU = std::max(maxU, source[v].u);
          minV = std::min(minV, source[v].v);
          maxV = std::max(maxV, source[v].v);
        }
        r.scrollLengthU = scrollLength(e.limitU, e.speedU, minU, maxU);
        r.scrollLengthV = scrollLength(e.limitV, e.speedV, minV, maxV);
      }
      // Each run of the event adds one more record, for example when a jump or a rewind reaches it
      // again; SetAnim with a restart and ResetAnimFrame clear the list.
      residents.push_back(r);
      return false;
    }
    default:
      lerrFatal(lerrText(u"[L3DObjectInstance::_workEvent] 未対応のイベント種類(%d)").c_str(),
                static_cast<int>(e.kind));
  }
}

void L3DObjectInstance::_ApplyResident(L3D_OBJINST_TSR& r) {
  const L3D_OBJINST_EVENT& e = *r.event;
  if (e.kind != L3D_EVENT_TEXANIM) {
    lerrFatal(
        lerrText(u"[L3DObjectInstance::ForwardAnimFrame] 未対応の常駐イベント種類(%d)").c_str(),
        static_cast<int>(e.kind));
  }
  L3D_PARTINST_MAT& m = *e.mat;
  const L3D_RENDERER_VERTEX* source = m.mesh->vertices.vertices.Get();
  // The copy is reset to the source coordinates before the offsets are added, so the offsets never
  // pile up from step to step.
  for (uint32_t v = 0; v < m.vertexCount; ++v) {
    m.vertices[v].u = source[v].u;
    m.vertices[v].v = source[v].v;
  }
  m.flags |= L3D_PARTINST_MAT_DRAW_COPY | L3D_PARTINST_MAT_UPLOAD | L3D_PARTINST_MAT_UV_CHANGED |
             L3D_PARTINST_MAT_TEXANIM;
  if (e.scrollOn != 0) {
    // The offset is speed times the counter: with speed 0.25 and length 5, the steps add 0, 0.25,
    // 0.5, 0.75 and 1.0, after which the counter returns to 0.
    if (r.scrollCounterU != 0) {
      const float du = e.speedU * static_cast<float>(r.scrollCounterU);
      for (uint32_t v = 0; v < m.vertexCount; ++v) m.vertices[v].u += du;
    }
    r.scrollCounterU += 1;
    // A length of 0 is never reached after an increment, so the counter runs on until it wraps
    // around; with speed 0 the added offset stays 0 all the same.
    if (r.scrollCounterU == r.scrollLengthU) r.scrollCounterU = 0;
    if (r.scrollCounterV != 0) {
      const float dv = e.speedV * static_cast<float>(r.scrollCounterV);
      for (uint32_t v = 0; v < m.vertexCount; ++v) m.vertices[v].v += dv;
    }
    r.scrollCounterV += 1;
    if (r.scrollCounterV == r.scrollLengthV) r.scrollCounterV = 0;
  }
  if (e.waveOn != 0) {
    const float su = DmathSinTable[waveIndex(r.waveCounterU, e.periodU)];
    const float cv = DmathSinTable[waveIndex(r.waveCounterV, e.periodV) + 1024];
    const float du = e.ampU * su;
    const float dv = e.ampV * cv;
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
      // With height scaling, each vertex moves in proportion to its source y less the base, so
      // vertices at the base height stay where they are.
      if (e.heightScaled != 0) {
        m.vertices[v].u += (source[v].y - e.baseU) * du;
        m.vertices[v].v += (source[v].y - e.baseV) * dv;
      } else {
        m.vertices[v].u += du;
        m.vertices[v].v += dv;
      }
    }
    r.waveCounterU += 1;
    // A period of 0 or 1 gives waveIndex 0 whatever the counter, so the counter's reset does not
    // matter for it.
    if (r.waveCounterU == e.periodU) r.waveCounterU = 0;
    r.waveCounterV += 1;
    if (r.waveCounterV == e.periodV) r.waveCounterV = 0;
  }
}
