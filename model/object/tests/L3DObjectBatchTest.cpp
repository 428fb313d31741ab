#include "model/object/L3DObjectBatch.h"

#include "foundation/math/DetMath.h"
#include "foundation/omb/ombCpu.h"
#include "model/anim/L3DAnimWorkers.h"
#include "model/object/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace batchtest {

using objtest::effect;

constexpr uint32_t kCubic = 2;

modelfile::Key turn(uint32_t frame, uint32_t flags, float x, float angle, float scale = 1.0f) {
  modelfile::Key k;
  k.frame = frame;
  k.flags = flags;
  k.values[0] = x;
  k.values[1] = 0.25f * x;
  k.values[3] = 0.6f * detmath::sin(angle / 2);
  k.values[4] = 0.48f * detmath::sin(angle / 2);
  k.values[5] = 0.64f * detmath::sin(angle / 2);
  k.values[6] = detmath::cos(angle / 2);
  k.values[7] = k.values[8] = scale;
  k.values[9] = 1.0f;
  return k;
}

// Switches the collision group "hit" on (value 1) or off (2), which the bounds follow.
modelfile::Event collision(uint32_t frame, uint32_t value) {
  modelfile::Event e;
  e.type = 4;
  e.frame = frame;
  e.number = value;
  e.name1 = modelfile::ref(0, 3);
  return e;
}

// The body model (root, hip, head) with a sphere on hip and head in the group "hit", and two
// animations with effect and collision events: "walk", 400 frames looping from 100, longer than
// a pose cache keeps every frame of, cubic on root and head and linear on hip; "step", 60
// frames, cubic throughout.
dbtl::rcptr<L3DObjectData> walker() {
  modelfile::Model m = objtest::bodyModel();
  modelfile::Coll coll;
  coll.name = "hit";
  coll.type = 3;
  coll.flags = 1;
  for (uint32_t bone : {1u, 2u}) {
    modelfile::Sphere s;
    s.part = 1;
    s.bone = bone;
    s.centre = {0.1f * static_cast<float>(bone), 0.5f, -0.2f};
    s.radius = 0.3f * static_cast<float>(bone);
    coll.spheres.push_back(s);
  }
  m.colls = {coll};
  modelfile::Anim walk = objtest::anim(
      "walk", 400, 100,
      {objtest::motion(1, 0,
                       {turn(0, kCubic, 0.0f, 0.0f), turn(90, kCubic, 2.0f, 0.7f),
                        turn(230, kCubic, -1.0f, 2.6f, 1.5f), turn(400, kCubic, 0.0f, 0.0f)}),
       objtest::motion(1, 1, {turn(0, 0, 1.0f, 0.4f), turn(300, 0, 3.0f, 5.0f, 0.5f)}),
       objtest::motion(1, 2, {turn(0, kCubic, 0.0f, 1.0f), turn(17, kCubic, 0.25f, -1.0f)})});
  walk.pool = "hit";
  walk.records.events = {effect(3, 7), collision(50, 2), effect(120, 8), collision(200, 1),
                         effect(399, 9)};
  modelfile::Anim step = objtest::anim(
      "step", 60, 0,
      {objtest::motion(1, 0,
                       {turn(0, kCubic, 0.0f, 0.0f), turn(20, kCubic, 1.0f, 0.3f),
                        turn(40, kCubic, -1.0f, -0.3f), turn(60, kCubic, 0.0f, 0.0f)}),
       objtest::motion(1, 1, {turn(0, kCubic, 0.0f, -0.5f), turn(30, kCubic, 0.5f, 3.0f)}),
       objtest::motion(1, 2, {turn(0, kCubic, 0.5f, 0.2f), turn(59, kCubic, 0.0f, 0.1f)})});
  step.pool = "hit";
  step.records.events = {effect(10, 1), collision(20, 2), collision(45, 1)};
  m.anims = {walk, step};
  return loadModel(m);
}

// A set of instances of one model, each placed and started at its own frame of one animation,
// and the effects they start, by the instance's index.
struct Crowd {
  RecordingEffects effects;
  std::vector<dbtl::rcptr<L3DObjectInstance>> instances;
  std::vector<L3DObjectInstance*> batch;

  Crowd(const dbtl::rcptr<L3DObjectData>& data, const char* anim, bool sharedPoses, int count) {
    effects.system = l3dNewObject<L3D_EFFECT_DATA>();
    for (int i = 0; i < count; ++i) {
      auto inst = objtest::instance(data, &effects);
      inst->transform.position[0] = 0.5f * static_cast<float>(i);
      inst->transform.position[2] = -0.25f * static_cast<float>(i % 5);
      inst->SetAnim(inst->CreateAnim(anim), L3DObjectInstance::Restart::Yes);
      if (!sharedPoses) {
        for (L3D_ANIMINST_MOT& m : inst->anims[0]->motions) m.poses.reset();
      }
      for (int f = 0; f < (i * 37) % 211; ++f) inst->ForwardAnimFrame();
      instances.push_back(inst);
      batch.push_back(inst.Get());
    }
    effects.plays.clear();
  }

  // "instance:effect" for every effect started since the last call, in order.
  std::vector<std::string> TakePlays() {
    std::vector<std::string> out;
    for (const L3DEffectPlayRequest& p : effects.plays) {
      for (size_t i = 0; i < batch.size(); ++i) {
        if (p.key == batch[i]) out.push_back(std::to_string(i) + ":" + std::to_string(p.number));
      }
    }
    effects.plays.clear();
    return out;
  }
};

void appendFloats(std::vector<uint32_t>& out, const float* v, size_t count) {
  const size_t at = out.size();
  out.resize(at + count);
  std::memcpy(out.data() + at, v, count * sizeof(float));
}

void appendTransform(std::vector<uint32_t>& out, const L3D_PARTINST_TRANSFORM& t) {
  appendFloats(out, &t.world().m[0][0], 16);
  appendFloats(out, &t.localMatrix().m[0][0], 16);
  appendFloats(out, t.localRotation(), 4);
  appendFloats(out, t.localPosition, 3);
  appendFloats(out, t.position, 3);
  appendFloats(out, t.deltaPosition, 3);
  appendFloats(out, t.rotation, 4);
  out.push_back(t.keyIndex);
  out.push_back(t.framesLeft);
  out.push_back(t.keyFlags);
}

// The bits of everything a frame step writes that the tests can reach: transforms, spheres,
// bounds.
std::vector<uint32_t> state(L3DObjectInstance& inst) {
  std::vector<uint32_t> out;
  out.reserve(256);
  appendTransform(out, objtest::part(inst).root);
  appendTransform(out, objtest::bone(inst, 0));
  appendTransform(out, objtest::bone(inst, 1));
  for (auto it = inst.collGroups.Begin(); it != inst.collGroups.End();
       it = dbtl::DListBase::Next(it)) {
    const L3DCollGroupInstance& g = *dbtl::DList<L3DCollGroupInstance>::Get(it);
    out.push_back(g.flags);
    for (uint32_t s = 0; s < g.sphereCount; ++s) {
      appendFloats(out, &g.spheres[s].centre.x, 3);
      appendFloats(out, &g.spheres[s].previousCentre.x, 3);
    }
  }
  for (uint32_t j = 0; j < L3D_OBJINST_BOUND_SLOTS; ++j) {
    appendFloats(out, &inst.bounds[j].centre.x, 3);
    appendFloats(out, &inst.bounds[j].radius, 1);
    appendFloats(out, &inst.previousBounds[j].radius, 1);
  }
  return out;
}

}  // namespace batchtest

// The batch step on several threads leaves every instance as stepping each in turn on one
// thread does, bit for bit, and the effects start in the same order: with shared poses (a
// cache that keeps every frame, and one whose slots take turns) and without, over the loop.
// One crowd stepped on one thread is the reference of the crowds of each thread count, which
// step beside it.
TEST(ObjectBatch, StepsEveryInstanceAsTheSingleThreadedStepDoes) {
  using batchtest::Crowd;
  const dbtl::rcptr<L3DObjectData> data = batchtest::walker();
  struct Row {
    const char* anim;
    bool sharedPoses;
  };
  const uint32_t threadCounts[] = {2u, 3u, 8u};
  for (const Row row :
       {Row{"walk", true}, Row{"walk", false}, Row{"step", true}, Row{"step", false}}) {
    SCOPED_TRACE(std::string(row.anim) + (row.sharedPoses ? " shared" : " own"));
    // 37 instances: the last of the items the threads take is a short one.
    Crowd reference(data, row.anim, row.sharedPoses, 37);
    std::vector<std::unique_ptr<Crowd>> batched;
    for (size_t t = 0; t < std::size(threadCounts); ++t) {
      batched.push_back(std::make_unique<Crowd>(data, row.anim, row.sharedPoses, 37));
    }
    for (int frame = 0; frame < 260; ++frame) {
      for (auto& inst : reference.instances) inst->ForwardAnimFrame();
      std::vector<std::vector<uint32_t>> want;
      for (L3DObjectInstance* inst : reference.batch) want.push_back(batchtest::state(*inst));
      const std::vector<std::string> plays = reference.TakePlays();
      for (size_t t = 0; t < std::size(threadCounts); ++t) {
        Crowd& crowd = *batched[t];
        l3dForwardAnimFrames(crowd.batch.data(), crowd.batch.size(), threadCounts[t]);
        for (size_t i = 0; i < want.size(); ++i) {
          ASSERT_EQ(batchtest::state(*crowd.batch[i]), want[i])
              << threadCounts[t] << " threads, frame " << frame << ", instance " << i;
        }
        ASSERT_EQ(crowd.TakePlays(), plays) << threadCounts[t] << " threads, frame " << frame;
      }
    }
  }
}

// Poses handed over one at a time (the caller's after-pose parts in its own order once they
// have stepped) leave every instance as the whole step on one thread does: over one thread
// (stepped as they come), several, and a round handed more instances than it was begun for
// (the rest stepped on the caller), with a short last item; rounds follow one another. With a
// follow-up, the stepping thread runs the after-pose parts that reach nothing outside their
// instance (the walk's frames without an effect) and the follow-up after each; the caller runs
// the others, whose effects then start in the whole step's order.
TEST(ObjectBatch, PosesHandedOneAtATimeStepAsTheWholeStepDoes) {
  using batchtest::Crowd;
  const dbtl::rcptr<L3DObjectData> data = batchtest::walker();
  struct Row {
    uint32_t threads;
    size_t most;
    bool followUp;
  };
  for (const Row row : {Row{1, 37, false}, Row{2, 37, false}, Row{3, 37, false}, Row{8, 37, false},
                        Row{3, 30, false}, Row{2, 37, true}, Row{8, 37, true}, Row{3, 30, true}}) {
    SCOPED_TRACE(std::to_string(row.threads) + " threads, at most " + std::to_string(row.most) +
                 (row.followUp ? ", with a follow-up" : ""));
    Crowd reference(data, "walk", true, 37);
    Crowd handed(data, "walk", true, 37);
    L3DPoseSteps steps;
    // The follow-ups each instance saw: a slot an instance, written by the thread that steps it.
    std::vector<uint32_t> followed(handed.batch.size());
    struct Context {
      L3DObjectInstance* instance;
      uint32_t* followed;
    };
    std::vector<Context> contexts;
    for (size_t i = 0; i < handed.batch.size(); ++i) {
      contexts.push_back({handed.batch[i], &followed[i]});
    }
    const L3DPoseSteps::AfterPose then = [](void* context, L3DObjectInstance* instance) {
      auto& c = *static_cast<Context*>(context);
      if (c.instance == instance) *c.followed += 1;
    };
    size_t withPose = 0, byCaller = 0;
    for (int frame = 0; frame < 120; ++frame) {
      for (auto& inst : reference.instances) inst->ForwardAnimFrame();
      std::fill(followed.begin(), followed.end(), 0u);
      steps.Begin(row.threads, row.most);
      std::vector<uint32_t> places;
      for (size_t i = 0; i < handed.batch.size(); ++i) {
        places.push_back(row.followUp ? steps.Add(handed.batch[i], then, &contexts[i])
                                      : steps.Add(handed.batch[i]));
      }
      steps.Finish();
      for (size_t i = 0; i < handed.batch.size(); ++i) {
        const bool done = steps.AfterPoseDone(places[i]);
        ASSERT_EQ(followed[i], done ? 1u : 0u) << "frame " << frame << ", instance " << i;
        if (done) {
          ++withPose;
        } else {
          ++byCaller;
          handed.batch[i]->_ForwardAfterPoses();
        }
      }
      for (size_t i = 0; i < reference.batch.size(); ++i) {
        ASSERT_EQ(batchtest::state(*handed.batch[i]), batchtest::state(*reference.batch[i]))
            << "frame " << frame << ", instance " << i;
      }
      ASSERT_EQ(handed.TakePlays(), reference.TakePlays()) << "frame " << frame;
    }
    // Both kinds of parts came up: frames with effects and frames without.
    if (row.followUp) {
      EXPECT_GT(withPose, 0u);
      EXPECT_GT(byCaller, 120u * (37 - row.most));
    } else {
      EXPECT_EQ(withPose, 0u);
    }
  }
}

// With one thread the batch is the plain step of each instance in turn; the process's own count
// (the default) gives the same too. An empty batch does nothing.
TEST(ObjectBatch, OneThreadAndTheDefaultCountStepAlike) {
  using batchtest::Crowd;
  const dbtl::rcptr<L3DObjectData> data = batchtest::walker();
  Crowd reference(data, "walk", true, 20);
  Crowd single(data, "walk", true, 20);
  Crowd byDefault(data, "walk", true, 20);
  l3dForwardAnimFrames(nullptr, 0);
  for (int frame = 0; frame < 30; ++frame) {
    for (auto& inst : reference.instances) inst->ForwardAnimFrame();
    l3dForwardAnimFrames(single.batch.data(), single.batch.size(), 1);
    l3dForwardAnimFrames(byDefault.batch.data(), byDefault.batch.size());
    for (size_t i = 0; i < reference.batch.size(); ++i) {
      ASSERT_EQ(batchtest::state(*single.batch[i]), batchtest::state(*reference.batch[i]));
      ASSERT_EQ(batchtest::state(*byDefault.batch[i]), batchtest::state(*reference.batch[i]));
    }
    const std::vector<std::string> plays = reference.TakePlays();
    ASSERT_EQ(single.TakePlays(), plays);
    ASSERT_EQ(byDefault.TakePlays(), plays);
  }
  // The default takes every processor, two included: a frame's step waits for its helpers once.
  if (std::getenv("L3D_ANIM_THREADS") == nullptr) {
    ombCpuInit();
    EXPECT_EQ(l3dSetAnimThreads(0),
              dbtl::DWorkerCount::byProcessors(ombCpuInfo.processorCount,
                                               dbtl::DWorkerCount::FewProcessors::EveryProcessor));
  }
}
