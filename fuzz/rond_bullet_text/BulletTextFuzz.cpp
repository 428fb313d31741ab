// Parses the texts of one motion-program event as the versus engine's scripts hand them over,
// then runs the ops for a few frames with their generator. The sanitizers watch the item
// scanner and the generator's look-ups; the checks hold the parser to what the interpreter
// relies on: counts and intervals never negative, a pattern generator only with a set of the
// five, a collision generator only with an axis, ops in event order and at the event's frame.

#include "engines/rond/bullet/BulletManager.h"
#include "engines/rond/bullet/BulletProgram.h"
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

// A generator whose interval is 0 spawns its whole count in one frame; larger counts are sound
// but spend the run on one input.
constexpr int32_t kMaxRunCount = 512;
constexpr uint32_t kFrames = 24;

class CountingSpawner : public rond::BulletSpawner {
 public:
  void spawn(const rond::BulletSpawnRequest& request) override {
    require(request.program >= 0 && request.program < 4);
    ++spawned;
  }
  uint64_t spawned = 0;
};

// Texts split at NUL bytes; bytes from 0x80 are the full-width forms.
std::vector<std::u16string> texts(const uint8_t* data, size_t size) {
  std::vector<std::u16string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      out.emplace_back();
    } else {
      out.back().push_back(data[i] < 0x80 ? char16_t(data[i]) : char16_t(0xFF00 + data[i] - 0x80));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t shape = data[0];
  const size_t rotCount = 1 + data[1] % 4;
  std::vector<std::u16string> items = texts(data + 2, size - 2);
  size_t next = 0;
  auto take = [&] { return next < items.size() ? items[next++] : std::u16string(); };
  auto takeMany = [&] {
    std::vector<std::u16string> many;
    for (size_t i = 0; i < rotCount; ++i) many.push_back(take());
    return many;
  };

  rond::BulletEventText event;
  event.frame = int32_t(shape >> 4) - 2;  // negative frames count as 0
  event.move = take();
  event.lockon = take();
  if (shape & 1)
    event.rots = takeMany();
  else
    event.rot = take();
  if (shape & 2)
    event.drots = takeMany();
  else
    event.drot = take();
  event.rotYTop = (shape & 4) != 0;
  if (shape & 8) {
    for (int32_t program = 0; program < 4; ++program) {
      event.binds.push_back(rond::makeBulletBind(program, LVec3{0, 1, float(program)},
                                                 LVec3{0, 1, 0}, 30.0f * float(program),
                                                 LVec3{1, 0, 0}));
    }
  }
  event.genRand = take();
  event.genSet = take();
  event.genPat = take();
  event.genColl = take();

  std::vector<rond::BulletOp> ops;
  rond::appendBulletEventOps(event, ops);
  const int32_t frame = event.frame < 0 ? 0 : event.frame;
  int32_t lastKind = -1;
  bool runnable = true;
  for (const rond::BulletOp& op : ops) {
    require(op.frame == frame);
    require(op.count >= 0 && op.interval >= 0);
    const bool generator =
        op.kind >= rond::BulletOpKind::GenRand && op.kind <= rond::BulletOpKind::GenColl;
    require(!generator || op.binds.size() == event.binds.size());
    if (op.kind == rond::BulletOpKind::GenPat) require(op.set >= 0 && op.set < 5);
    if (op.kind == rond::BulletOpKind::GenColl) require(op.collAxis != rond::BulletCollAxis::None);
    // A generator without its set or axis is kept as an op that does nothing, in its place.
    if (op.kind != rond::BulletOpKind::None) {
      require(int32_t(op.kind) > lastKind);
      lastKind = int32_t(op.kind);
    }
    if (generator && op.count > kMaxRunCount) runnable = false;
  }
  if (!runnable) return 0;

  static const rond::BulletDirectionSets sets = rond::makeBulletDirectionSets();
  OMB_RANDOM* random = ombRandomCreate(12345);
  require(random != nullptr);
  rond::BulletProgramState state;
  rond::BulletAim aim;
  aim.targetBase = FixedVec3{1024, 0, 4096};
  CountingSpawner spawner;
  for (uint32_t f = 0; f < kFrames; ++f) {
    rond::runBulletProgram(state, ops, f, aim, random);
    require(state.pc <= ops.size());
    if (state.generator != rond::BulletOpKind::None && state.binds != nullptr) {
      rond::runBulletGenerator(state, f % 2 ? 0xFFFFFFFFu : 0, aim.targetBase.value(), sets,
                               spawner, random);
    }
  }
  std::free(random);
  return 0;
}
