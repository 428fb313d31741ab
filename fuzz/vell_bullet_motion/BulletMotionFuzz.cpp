// Parses the texts of a field-engine motion definition (key frames and their binds) as the
// script natives hand them over, then runs the events for a few frames with their generator.
// The sanitizers watch the text scanner and the generator's look-ups of binds and patterns; the
// checks hold the parser to what the interpreter relies on: events in key-frame order, each
// generator with its key frame's binds, a collision reaction among the four contacts and a
// pattern among the five.

#include "engines/vell/bullet/BulletMotion.h"
#include "foundation/omb/ombRandom.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// A generator whose interval is 0 spawns its whole count in one frame, and a time-out generator
// its whole count at once; larger counts are sound but spend the run on one input.
constexpr int32_t kMaxRunCount = 512;
constexpr int32_t kFrames = 24;
constexpr size_t kMaxKeyFrames = 4;

class CountingSpawner : public vell::ChildSpawner {
 public:
  explicit CountingSpawner(int32_t motions) : motions_(motions) {}
  bool add(const vell::ChildLaunch& child) override {
    require(child.motion >= 0 && child.motion < motions_);
    return ++spawned % 3 != 0;  // every third child is refused, as a full type would
  }
  uint64_t spawned = 0;

 private:
  int32_t motions_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Texts split at NUL bytes; bytes from 0x80 are the full-width forms. They live until the end
  // of the input, as script strings outlive the parse.
  std::vector<std::u16string> items(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      items.emplace_back();
    } else {
      items.back().push_back(data[i] < 0x80 ? char16_t(data[i])
                                            : char16_t(0xFF00 + data[i] - 0x80));
    }
  }
  size_t next = 0;
  // An empty text stands for an absent one every other time, so both readings come up.
  auto take = [&]() -> const char16_t* {
    if (next >= items.size()) return nullptr;
    const std::u16string& text = items[next++];
    return text.empty() && (next & 1) ? nullptr : text.c_str();
  };

  const uint8_t shape = data[0];
  const size_t rotations = shape & 3;
  const size_t bindCount = (shape >> 2) & 3;
  std::vector<vell::KeyFrameRecord> keyFrames;
  int32_t frame = 0;
  while (next < items.size() && keyFrames.size() < kMaxKeyFrames) {
    vell::KeyFrameRecord k;
    k.frame = frame;
    frame += 1 + (shape >> 4);
    k.move = take();
    k.lockon = take();
    for (size_t i = 0; i < rotations; ++i) k.rotations.push_back(take());
    for (size_t i = 0; i < rotations; ++i) k.turns.push_back(take());
    k.rotYTop = (shape & 0x40) != 0;
    for (size_t b = 0; b < bindCount; ++b) {
      vell::BindRecord bind;
      bind.motion = int32_t(b);
      bind.flags = int32_t(items.size() + b) & 15;
      bind.position = take();
      bind.rotations.push_back(take());
      bind.targetOffset = take();
      bind.timeout = int32_t(b) * 3;
      k.binds.push_back(bind);
    }
    k.genRand = take();
    k.genSet = take();
    k.genPat = take();
    k.genColl = take();
    k.genTimeout = take();
    keyFrames.push_back(k);
  }

  const std::vector<vell::MotionEvent> events = vell::BulletMotion::parse(keyFrames);
  bool runnable = true;
  int32_t lastFrame = 0;
  for (const vell::MotionEvent& e : events) {
    require(e.frame >= lastFrame);
    lastFrame = e.frame;
    const bool generator = e.kind >= vell::MotionEventKind::GenRand;
    require(!generator || e.binds.size() == bindCount);
    if (e.kind == vell::MotionEventKind::GenPat) require(e.pattern >= 0 && e.pattern < 5);
    if (e.kind == vell::MotionEventKind::GenColl) require(e.interval >= 0 && e.interval < 4);
    for (const vell::BulletBind& b : e.binds)
      require(b.motion >= 0 && size_t(b.motion) < bindCount);
    if (generator && e.kind != vell::MotionEventKind::GenColl && e.count > kMaxRunCount) {
      runnable = false;
    }
  }
  if (!runnable) return 0;

  OMB_RANDOM* random = ombRandomCreate(777);
  require(random != nullptr);
  vell::BulletMotionState state;
  vell::LockonTarget target;
  target.point = LVec3{3.0f, 1.0f, 8.0f};
  CountingSpawner spawner{int32_t(bindCount)};
  const int32_t last = lastFrame + kFrames;
  for (int32_t f = 0; f <= last; ++f, ++state.frame) {
    vell::runMotionEvents(state, events, (f & 1) ? &target : nullptr, random);
    vell::approachSpeed(state);
    vell::moveBullet(state);
    vell::GeneratorFrame g;
    g.hasOwner = (f & 2) != 0;
    g.contacts = uint32_t(f) & 15;
    g.timedOut = f == last;
    if (!vell::runGenerator(state, g, random, spawner)) break;
  }
  std::free(random);
  return 0;
}
