/*
 * Turns a loaded model into an animation table and a set of collision flags. build() sets the
 * flags from the model's collision groups and wraps each usable animation in an AnimEntry tied to
 * the model's instance, and findAnimation looks entries up by name. After build there is always a
 * default entry, either the one named "default" or a placeholder with no data, so findAnimation
 * never answers null. A UTF-16 query is converted to code-page bytes and then compared with the
 * stored names.
 */
#include "engines/rond/Geometry.h"

#include "foundation/dbtl/DCp932Text.h"
#include "model/L3DAnimData.h"
#include "model/L3DGroupData.h"
#include "model/L3DModelTypes.h"
#include "model/anim/L3DAnimInstance.h"

#include <cstring>

namespace rond {

namespace {

// Names above this many code-page bytes are cut, as the engine's name buffers cut them.
constexpr size_t kNameBytes = 128;

// A null text reads as the empty string, so callers can pass the result to strlen without a check.
const char* textOf(const dbtl::DString& s) { return s.GetText() != nullptr ? s.GetText() : ""; }

template <class T, class F>
void forEach(dbtl::DList<T>& list, F f) {
  for (auto it = list.Begin(); it != list.End(); it = dbtl::DListBase::Next(it)) {
    f(dbtl::DList<T>::Get(it));
  }
}

}  // namespace

bool sameAnimName(const char* a, size_t lengthA, const char* b, size_t lengthB) {
  return l3dNameEquals(a, uint32_t(lengthA), b, uint32_t(lengthB));
}

int32_t AnimEntry::lastFrame() const { return data ? int32_t(data->endFrame) : 0; }

// One past the data's loop frame, but no later than the end frame: loop 9 and end 20 give 10,
// while loop 30 and end 20 give 20. Without data the answer is 0.
int32_t AnimEntry::loopFrame() const {
  if (!data) return 0;
  const uint32_t loop = data->loopFrame + 1;
  return int32_t(data->endFrame < loop ? data->endFrame : loop);
}

// The entries hold animation instances taken from the model's instance, so they are dropped before
// the model.
Geometry::~Geometry() {
  entries.clear();
  model.reset();
}

// Every collision group is scanned, and any one group of that type is enough.
bool Geometry::hasCollisionKind(uint32_t slot) const {
  if (!model.data) return false;
  bool found = false;
  forEach(model.data->collGroups, [&](const dbtl::rcptr<L3DCollGroupData>& group) {
    if (group->type == slot) found = true;
  });
  return found;
}

// Collision slots 0, 3 and 4 give the extents, body and attack flags. A rebuild drops the old
// entries first.
void Geometry::build() {
  flags = 0;
  if (hasCollisionKind(0)) flags |= kGeometryHasExtents;
  if (hasCollisionKind(3)) flags |= kGeometryHasBody;
  if (hasCollisionKind(4)) flags |= kGeometryHasAttack;
  entries.clear();
  defaultEntry = nullptr;
  if (model.data && model.instance) {
    forEach(model.data->anims, [&](const dbtl::rcptr<L3DAnimData>& anim) {
      const char* name = textOf(anim->name);
      if (!da3dIsUsableAnimName(name)) return;
      auto entry = std::make_unique<AnimEntry>();
      entry->geometry = this;
      entry->data = anim;
      entry->anim = model.instance->GetAnimInstance(anim);
      // If several animations are named "default", the last one becomes the default.
      if (sameAnimName(name, std::strlen(name), "default", 7)) defaultEntry = entry.get();
      entries.push_back(std::move(entry));
    });
  }
  // The placeholder has no data, so its lastFrame and loopFrame are 0.
  if (defaultEntry == nullptr) {
    auto placeholder = std::make_unique<AnimEntry>();
    placeholder->geometry = this;
    defaultEntry = placeholder.get();
    entries.push_back(std::move(placeholder));
  }
}

AnimEntry* Geometry::findAnimation(const char16_t* name) const {
  std::string wanted = dbtl::DCp932FromUtf16(name != nullptr ? name : u"");
  // Longer queries are cut to the byte length the stored names were cut to, so the two still
  // compare equal.
  if (wanted.size() > kNameBytes) wanted.resize(kNameBytes);
  for (const auto& entry : entries) {
    if (entry->isPlaceholder()) continue;
    const char* text = textOf(entry->data->name);
    if (sameAnimName(text, std::strlen(text), wanted.data(), wanted.size())) return entry.get();
  }
  // An unknown name falls back to the default entry.
  return defaultEntry;
}

}  // namespace rond
