/*
 * Score tips are small models that appear at a point for one side, rise in a random direction,
 * wait, then home in on that side's player centre; on arrival they add set amounts to that
 * player's parameters and disappear. ScoreTips keeps one definition per index, each with two
 * preloaded pools of tips, one per side, and a live count per side. Live tips always fill the
 * front of a pool. Scripts call setDefinitionCount, then define, then addTip during play. Each
 * frame, update steps the tips before draw shows them, and hash feeds their state into the match
 * hash.
 */
#include "engines/rond/ScoreTip.h"

#include "engines/rond/Player.h"
#include "engines/rond/RondEngine.h"
#include "engines/rond/ScriptIndex.h"
#include "foundation/bytes/StateHash.h"
#include "model/effect/L3DEffectManager.h"
#include "model/math/EngineRandom.h"
#include "model/object/L3DObjectInstance.h"
#include "render/L3DRenderer.h"

#include <cmath>
#include <utility>

namespace rond {

namespace {

// Nothing happens without an engine, an effect manager or an instance, so tips still work in a
// headless match.
void stopKey(Engine* engine, ScoreTip& tip) {
  L3DEffectManager* effects = engine != nullptr ? engine->effectManager() : nullptr;
  if (effects != nullptr && tip.model.instance) effects->StopKey(tip.model.instance.Get());
}

// The instance at the tip's new place, keeping its previous place and the delta.
void placeInstance(ScoreTip& tip) {
  // The old position is saved into previousPosition before the new one is written, so
  // deltaPosition holds this frame's movement; the animation then advances one frame.
  L3DObjectInstance* instance = tip.model.instance.Get();
  if (instance == nullptr) return;
  L3D_OBJINST_TRANSFORM& t = instance->transform;
  const float p[3] = {tip.position.x, tip.position.y, tip.position.z};
  for (int i = 0; i < 3; ++i) {
    t.previousPosition[i] = t.position[i];
    t.position[i] = p[i];
    t.deltaPosition[i] = t.position[i] - t.previousPosition[i];
  }
  instance->ForwardAnimFrame();
}

}  // namespace

// Returns true once the tip is done. Rise moves by velocity on each call and leaves after
// riseFrames calls (riseFrames 3: frames 0, 1 and 2, then wait); riseFrames 0 or 1 still moves
// once.
bool stepScoreTip(ScoreTip& tip, const LVec3& target, const ScoreTipDefinition& definition) {
  switch (tip.state) {
    case ScoreTip::kRise:
      tip.position = {tip.position.x + tip.velocity.x, tip.position.y + tip.velocity.y,
                      tip.position.z + tip.velocity.z};
      if (tip.frame + 1 >= definition.riseFrames) {
        tip.state = ScoreTip::kWait;
        tip.frame = 0;
      } else {
        ++tip.frame;
      }
      return false;
    case ScoreTip::kWait:
      // Wait counts the same way: waitFrames 2 takes two calls, and 0 still takes one.
      if (tip.frame + 1 >= definition.waitFrames) {
        tip.state = ScoreTip::kHome;
        tip.frame = 0;
      } else {
        ++tip.frame;
      }
      return false;
    case ScoreTip::kHome: {
      const LVec3 d{target.x - tip.position.x, target.y - tip.position.y,
                    target.z - tip.position.z};
      const float s = definition.homeSpeed;
      // The tip is done once the target is within one step, with no snap onto it: homeSpeed 2 from
      // 5 away moves to 3, then to 1, then finishes on the third call.
      if ((d.x * d.x + d.y * d.y) + d.z * d.z <= s * s) return true;
      LVec3 n;
      vec3Normalize(n, d);
      tip.position = {tip.position.x + n.x * s, tip.position.y + n.y * s, tip.position.z + n.z * s};
      ++tip.frame;
      return false;
    }
    default:
      return true;
  }
}

// A negative count gives an empty table. If allocation fails, the old definitions and live tips
// stay as they were; otherwise the live tips are cleared first, so their effect keys stop before
// the definitions are replaced.
void ScoreTips::setDefinitionCount(int32_t n) {
  std::vector<ScoreTipDefinition> fresh;
  if (!allocateForScript(n, u"score tip count", [&] { fresh.resize(size_t(n < 0 ? 0 : n)); })) {
    return;
  }
  clearAll();
  definitions_ = std::move(fresh);
}

void ScoreTips::define(int32_t index, const ScoreTipValues& values, const char16_t* directory) {
  if (!checkScriptIndex(index, int32_t(definitions_.size()), u"score tip")) return;
  // The new definition is made apart and replaces the old one only when all its tips exist.
  ScoreTipDefinition fresh;
  fresh.riseFrames = values.riseFrames;
  fresh.riseSpeed = values.riseSpeed;
  fresh.yMin = values.yMin;
  fresh.yRange = values.yMax - values.yMin;
  fresh.waitFrames = values.waitFrames;
  fresh.homeSpeed = values.homeSpeed;
  // A count of zero or less gives empty pools: no model is loaded, but the notify list is still
  // taken.
  const uint32_t capacity = values.count > 0 ? uint32_t(values.count) : 0;
  const bool made = allocateForScript(values.count, u"score tip", [&] {
    fresh.notifyPlayers = values.notifyPlayers;
    if (capacity == 0) return;
    fresh.tips[0].resize(capacity);
    fresh.tips[1].resize(capacity);
    // Only tips[0][0] loads from the directory; every other tip is cloned from it, which is why
    // side 0 starts at index 1.
    Da3dObject& first = fresh.tips[0][0].model;
    first.loadWithNormalAnim(engine_->modelServices(), directory, values.geometryName.c_str());
    for (int side = 0; side < 2; ++side) {
      for (uint32_t i = side == 0 ? 1 : 0; i < capacity; ++i) {
        fresh.tips[side][i].model.cloneWithNormalAnim(first);
      }
    }
  });
  if (!made) return;
  fresh.capacity = capacity;
  ScoreTipDefinition& d = definitions_[size_t(index)];
  // The assignment drops the old tips, so their keys are stopped first.
  for (int side = 0; side < 2; ++side) {
    for (uint32_t i = 0; i < d.live[side]; ++i) stopKey(engine_, d.tips[side][i]);
  }
  d = std::move(fresh);
}

void ScoreTips::addTip(int32_t index, int32_t side, const FixedVec3& position) {
  if (!checkScriptIndex(index, int32_t(definitions_.size()), u"score tip")) return;
  ScoreTipDefinition& d = definitions_[size_t(index)];
  // When the pool is full, the tip is dropped silently.
  if (d.live[side] >= d.capacity) return;
  ScoreTip& tip = d.tips[side][d.live[side]++];
  if (tip.model.instance) tip.model.instance->ResetAnimFrame();
  tip.position = {fixedToFloat(position.x), fixedToFloat(position.y), fixedToFloat(position.z)};
  OMB_RANDOM* random = engine_->seededRandom();
  const float u1 = randomFloat(random);
  const float u2 = randomFloat(random);
  const float u3 = randomFloat(random);
  LVec3 v;
  // Three draws from the seeded generator per tip, in this order. The y part is half of a value
  // between yMin and yMax. Normalising keeps only the direction, and riseSpeed sets the speed.
  // With draws of 0.5 and 0.5 for x and z, and yMin equal to yMax equal to 1, the tip rises
  // straight up.
  vec3Normalize(v, LVec3{u1 - 0.5f, (d.yMin + u2 * d.yRange) * 0.5f, u3 - 0.5f});
  tip.velocity = {v.x * d.riseSpeed, v.y * d.riseSpeed, v.z * d.riseSpeed};
  tip.state = ScoreTip::kRise;
  tip.frame = 0;
}

// Only the live counts are zeroed; the pools and their models stay allocated for reuse by addTip.
void ScoreTips::clearAll() {
  for (ScoreTipDefinition& d : definitions_) {
    for (int side = 0; side < 2; ++side) {
      for (uint32_t i = 0; i < d.live[side]; ++i) stopKey(engine_, d.tips[side][i]);
      d.live[side] = 0;
    }
  }
}

void ScoreTips::moveTip(ScoreTip& source, ScoreTip& destination) {
  // Swapping the models, rather than copying them, hands the finished tip's instance to the freed
  // last slot, so no instance is held twice.
  std::swap(source.model, destination.model);
  destination.position = source.position;
  destination.velocity = source.velocity;
  destination.state = source.state;
  destination.frame = source.frame;
}

void ScoreTips::update() {
  LVec3 targets[2];
  Player* players[2] = {engine_->player(0), engine_->player(1)};
  for (int side = 0; side < 2; ++side) {
    if (players[side] != nullptr) {
      const FixedVec3& c = players[side]->centre;
      targets[side] = {fixedToFloat(c.x), fixedToFloat(c.y), fixedToFloat(c.z)};
    }
  }
  for (ScoreTipDefinition& d : definitions_) {
    for (int side = 0; side < 2; ++side) {
      std::vector<ScoreTip>& tips = d.tips[side];
      uint32_t i = 0;
      while (i < d.live[side]) {
        ScoreTip& tip = tips[i];
        // i advances only while the tip goes on. When a tip finishes, the last live tip moves into
        // slot i and is stepped in the same pass: with three live and tip 0 done, tip 2 moves to
        // slot 0, live becomes 2, and slot 0 is stepped again.
        if (!stepScoreTip(tip, targets[side], d)) {
          placeInstance(tip);
          ++i;
          continue;
        }
        stopKey(engine_, tip);
        if (Player* p = players[side]) {
          // Each pair adds its second value to the parameter that its first value indexes; pairs
          // with a bad index are skipped. The sum is done in unsigned arithmetic, so it wraps
          // instead of overflowing.
          for (const AttackPair& pair : d.notifyPlayers) {
            if (!checkScriptIndex(pair.first, int32_t(p->parameters.size()), u"parameter")) {
              continue;
            }
            PlayerParameter& parameter = p->parameters[size_t(pair.first)];
            parameter.set(int32_t(uint32_t(parameter.value) + uint32_t(pair.second)));
          }
        }
        const uint32_t last = d.live[side] - 1;
        if (i != last) moveTip(tips[last], tip);
        --d.live[side];
      }
    }
  }
}

void ScoreTips::draw(const float lightDirection[3], const float multiplier[4],
                     const float offset[4]) {
  L3DRenderer* renderer = engine_->renderer();
  if (renderer == nullptr) return;
  // The light direction is normalised before use; a zero vector is passed on as it is.
  float d[3] = {lightDirection[0], lightDirection[1], lightDirection[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (length > 0.0f) {
    for (float& c : d) c /= length;
  }
  renderer->SetLightDirection(d);
  for (ScoreTipDefinition& def : definitions_) {
    for (int side = 0; side < 2; ++side) {
      for (uint32_t i = 0; i < def.live[side]; ++i) {
        if (L3DObjectInstance* instance = def.tips[side][i].model.instance.Get()) {
          renderer->DrawObjectInstance(*instance, multiplier, offset, 0);
        }
      }
    }
  }
}

// Each side's live count is hashed before its tips, so moving a tip between sides or definitions
// changes the hash; each tip adds its position, state and frame.
void ScoreTips::hash(StateHash& h) const {
  for (const ScoreTipDefinition& d : definitions_) {
    for (int side = 0; side < 2; ++side) {
      h.u32(d.live[side]);
      for (uint32_t i = 0; i < d.live[side]; ++i) {
        const ScoreTip& t = d.tips[side][i];
        h.f32(t.position.x).f32(t.position.y).f32(t.position.z).i32(t.state).i32(t.frame);
      }
    }
  }
}

}  // namespace rond
