#pragma once

// Set-ups made once for each distinct set of the values they are made from, shared by the draws
// that need them. A draw describes what its set-up would be made from as a row of words (the
// key); a set-up found under the same words is taken as it stands. A set-up never changes while
// a draw points at it: each entry counts the draws that took it and gave it not back yet, and only
// an entry that none holds is made again for other words. Used by one thread, the caller's (the
// raster threads only read the set-ups the draws point at).

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace d3d9 {

template <class T>
class PreparedCache {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The entry whose key is the `words` at `key`, kNone when there is none.
  uint32_t find(const uint64_t* key, size_t words) {
    // Most draws take the set-up the last draw found, or the one before it.
    for (const uint32_t e : recent_) {
      if (e != kNone && same(entries_[e], key, words)) return found(e);
    }
    for (uint32_t e = 0; e < entries_.size(); ++e) {
      if (same(entries_[e], key, words)) return found(e);
    }
    return kNone;
  }

  // An entry for `key` whose set-up is to be made (the caller makes it, and forgets it with
  // drop() when that fails): a new one while fewer than kKept are held by no draw, else the one
  // found longest ago that no draw holds.
  uint32_t place(const uint64_t* key, size_t words) {
    uint32_t e = kNone, free = 0;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].users != 0) continue;
      ++free;
      if (e == kNone || entries_[i].used < entries_[e].used) e = i;
    }
    if (e == kNone || free < kKept) {
      e = uint32_t(entries_.size());
      entries_.emplace_back();
      entries_[e].value = std::make_unique<T>();
    }
    Entry& entry = entries_[e];
    entry.key.assign(key, key + words);
    entry.valid = true;
    return found(e);
  }

  // Forgets the key of entry `e` (its set-up could not be made): nothing finds it.
  void drop(uint32_t e) {
    entries_[e].valid = false;
    for (uint32_t& r : recent_) {
      if (r == e) r = kNone;
    }
  }

  T& value(uint32_t e) { return *entries_[e].value; }
  // A draw points at entry `e` until it gives it back.
  void take(uint32_t e) { ++entries_[e].users; }
  void give(uint32_t e) { --entries_[e].users; }
  uint32_t users(uint32_t e) const { return entries_[e].users; }
  size_t size() const { return entries_.size(); }

 private:
  // Set-ups no draw holds that are kept for the draws to come (the states a scene's draws go
  // through in turn).
  static constexpr uint32_t kKept = 16;

  struct Entry {
    std::vector<uint64_t> key;
    bool valid = false;
    uint32_t users = 0;
    uint64_t used = 0;
    // Apart from the entry, so that the raster threads reading it share no line with the counts.
    std::unique_ptr<T> value;
  };

  static bool same(const Entry& entry, const uint64_t* key, size_t words) {
    // No words: an empty key, whose data may be null.
    return entry.valid && entry.key.size() == words &&
           (words == 0 || std::memcmp(entry.key.data(), key, words * sizeof(uint64_t)) == 0);
  }

  uint32_t found(uint32_t e) {
    entries_[e].used = ++clock_;
    if (recent_[0] != e) {
      recent_[1] = recent_[0];
      recent_[0] = e;
    }
    return e;
  }

  std::vector<Entry> entries_;
  uint32_t recent_[2] = {kNone, kNone};
  uint64_t clock_ = 0;
};

}  // namespace d3d9
