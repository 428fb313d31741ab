/*
 * Keeps one loaded model per interned name, counted by its holders, each entry sitting in either
 * the used or the unused list through its stored iterator. get and load move an entry to used when
 * it gains its first reference, release moves it to unused at its last, and purge frees the unused
 * ones. The static lookups search a cached model's animation and collision-group lists.
 */
#include "engines/vell/ModelCache.h"

#include "foundation/dbtl/DCp932Text.h"
#include "foundation/dbtl/Dstr.h"
#include "foundation/dbtl/DstrChar.h"
#include "model/L3DGroupData.h"
#include "script/ScriptManager.h"

#include <string>

namespace vell {

namespace {

// A name is looked for as at most this many code-page bytes: a longer one is cut there, before
// the first character that would not fit whole.
constexpr std::size_t kAnimNameBytes = 128;

// Steps whole characters by their byte length, stopping at a zero length or at one that would pass
// 128 bytes; 127 single bytes and then a two-byte character keep 127.
std::string cutName(std::string text) {
  std::size_t kept = 0;
  while (kept < text.size()) {
    const std::size_t length = dbtl::DstrCharLength(text.c_str() + kept);
    if (length == 0 || kept + length > kAnimNameBytes) break;
    kept += length;
  }
  text.resize(kept);
  return text;
}

}  // namespace

ModelCache::ModelCache(ScriptManager& names, const L3DModelServices& services)
    : names_(names), services_(services) {}

ModelCache::~ModelCache() {
  // Instances go before the data they draw, entry by entry.
  for (auto& [name, entry] : entries_) entry->object.reset();
}

CacheEntry* ModelCache::get(const char16_t* name) {
  const char16_t* key = names_.internString(name);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  CacheEntry* entry = it->second.get();
  // Zero references means the entry waits in the unused list; moving it back keeps the next purge
  // from freeing it.
  if (entry->references == 0) {
    unused_.erase(entry->link);
    entry->link = used_.insert(used_.end(), entry);
    entry->used = true;
  }
  entry->references += 1;
  return entry;
}

CacheEntry* ModelCache::load(const char16_t* name, const LSeGroupList& seGroups) {
  if (CacheEntry* hit = get(name)) return hit;
  auto entry = std::make_unique<CacheEntry>();
  entry->name = names_.internString(name);
  // A model that cannot be read is fatal in the loader and never becomes an entry.
  entry->object.load(services_, entry->name, seGroups);
  loads_ += 1;
  entry->references = 1;
  entry->used = true;
  entry->link = used_.insert(used_.end(), entry.get());
  CacheEntry* raw = entry.get();
  // The key views the entry's interned name, the same characters get interns for its lookup.
  entries_.emplace(std::u16string_view(raw->name), std::move(entry));
  return raw;
}

void ModelCache::release(CacheEntry* entry) {
  if (entry->references > 1) {
    entry->references -= 1;
    return;
  }
  entry->references = 0;
  // The used flag keeps a release of an entry already at zero from erasing its list node a second
  // time.
  if (entry->used) {
    used_.erase(entry->link);
    entry->link = unused_.insert(unused_.end(), entry);
    entry->used = false;
  }
}

void ModelCache::purge() {
  // Release appends at the back, so the front is the oldest; the instance goes before erasing the
  // map entry destroys the entry.
  while (!unused_.empty()) {
    CacheEntry* entry = unused_.front();
    unused_.pop_front();
    entry->object.reset();
    entries_.erase(std::u16string_view(entry->name));
  }
}

void ModelCache::instantiate(Da3dObject& out, const CacheEntry& entry) {
  Da3dObject::clone(entry.object, out);
}

dbtl::rcptr<L3DAnimData> ModelCache::findAnimation(const CacheEntry& entry, const char16_t* name) {
  const std::string wanted = cutName(dbtl::DCp932FromUtf16(name));
  if (!entry.object.data) return {};
  dbtl::DList<L3DAnimData>& anims = entry.object.data->anims;
  for (auto it = anims.Begin(); it != anims.End(); it = dbtl::DList<L3DAnimData>::Next(it)) {
    dbtl::rcptr<L3DAnimData> anim = dbtl::DList<L3DAnimData>::Get(it);
    if (!anim) continue;
    // Equal lengths plus a case-free compare of that many bytes make a whole-name match.
    if (anim->name.GetLength() == wanted.size() &&
        dbtl::DstrCompareNoCaseN(anim->name.GetText(), wanted.c_str(), uint32_t(wanted.size())) ==
            0) {
      return anim;
    }
  }
  return {};
}

bool ModelCache::hasCollGroupType(const CacheEntry& entry, uint32_t type) {
  if (!entry.object.data) return false;
  dbtl::DList<L3DCollGroupData>& groups = entry.object.data->collGroups;
  for (auto it = groups.Begin(); it != groups.End(); it = dbtl::DList<L3DCollGroupData>::Next(it)) {
    dbtl::rcptr<L3DCollGroupData> group = dbtl::DList<L3DCollGroupData>::Get(it);
    if (group && group->type == type) return true;
  }
  return false;
}

}  // namespace vell
