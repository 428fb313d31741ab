#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The one registry every kind of pluggable backend keeps: window, input, dialog and sound-output
// backends by name, the drawing devices by name, the audio converters by format tag. A backend
// that lives in a library of its own (linked only into the programs that offer it) registers
// itself once; the layer then finds it by the name the program or the environment gives.
//
// A second registration of a name is refused: the first stays, and a line on standard error
// names the kind and the name, so that two backends that claim one name are seen instead of one
// silently replacing the other.
template <typename Entry, typename Key = std::string>
class Registry {
 public:
  // `kind` names the registry in its messages ("window backend", "sound output").
  explicit Registry(const char* kind) : kind_(kind) {}
  Registry(const char* kind, std::initializer_list<std::pair<const Key, Entry>> builtIn)
      : kind_(kind), entries_(builtIn) {}
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // False when the key is registered already (the first registration stays).
  bool add(const Key& key, Entry entry) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!entries_.emplace(key, std::move(entry)).second) {
      std::fprintf(stderr, "%s \"%s\" is registered twice; the first registration stays\n", kind_,
                   keyText(key).c_str());
      return false;
    }
    return true;
  }

  // Takes the entry away, if any (tests that register backends of their own).
  void remove(const Key& key) {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.erase(key);
  }

  std::optional<Entry> find(const Key& key) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
  }

  bool contains(const Key& key) const { return find(key).has_value(); }

  // The registered keys, in order.
  std::vector<Key> keys() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Key> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.first);
    return out;
  }

  const char* kind() const { return kind_; }

 private:
  static std::string keyText(const std::string& key) { return key; }
  template <typename Number>
  static std::string keyText(Number key) {
    return std::to_string(key);
  }

  const char* kind_;
  mutable std::mutex lock_;
  std::map<Key, Entry> entries_;
};

// "a, b or c": the names a message offers.
std::string nameChoice(const std::vector<std::string>& names);

}  // namespace platform
