#pragma once

#include "script/ScriptNative.h"
#include "script/ScriptResolver.h"
#include "script/ScriptStack.h"

#include <cstdint>
#include <vector>

// Handles: the one way an object of the program reaches a script.
//
// What a handle is. Scripts never hold addresses. An object a script may name (a sprite, an
// image, a binary, a post effect, an attack, a bullet type, a base ...) reaches it as a positive
// 32-bit integer: 20 bits of slot index and 11 bits of generation; 0 means none. A slot's
// generation changes when its object is retired, and every handle also carries the kind it was
// made for, so a handle of a destroyed object (stale), one of another kind (foreign), a number a
// script made up and 0 where an object is required are all refused with the one script error
// "[] Script Error: invalid <kind> handle(<n>)" before anything is followed to memory. A native
// that also requires an owner (a player's own geometry, an object's own animation) refuses a
// live handle of another owner with the same error (reportInvalid).
//
// Who owns the table. Every handle lives in a ScriptHandleTable, and each kind names its table:
// - the process table, scriptHandles(), unless the kind says otherwise. It holds the kinds of
//   the libraries below the engines and of the engines that play no match over the network and
//   record no replay (the script-only and field engines). The object's owner retires the handle
//   when the object goes, and the table outlives every engine;
// - an engine's own table (an instance of the same class, made with the engine and gone with
//   it) for kinds whose numbers must be the same on every machine that plays the match: the
//   versus engine's attacks, geometries, animations, bullet types and motions. Replays and
//   network peers draw different views, and the sprites made only where a view is drawn would
//   shift the numbers of a table shared with them. Such a kind resolves its table from the
//   calling machine (ScriptHandleKind::table); the engine retires its handles itself.
// Natives take handles as ScriptHandleArg / ScriptHandleOrNull parameters, or read the number
// and look it up in the kind's table themselves: scriptHandleObject finds that table from the
// machine, and code that holds the table (scriptHandles(), its engine's) calls its get. No other
// table of handles exists.
class ScriptHandleTable;

struct ScriptHandleKind {
  const char16_t* name;  // in the error text; kinds are told apart by address, not by name
  // The table of this kind's handles for the calling machine; null: the process table.
  ScriptResolver<ScriptHandleTable> table = nullptr;
};

class ScriptHandleTable {
 public:
  static constexpr uint32_t kIndexBits = 20;
  static constexpr uint32_t kMaxSlots = (1u << kIndexBits) - 1;  // slot 0 is never used
  static constexpr uint32_t kGenerationLimit = 1u << 11;

  // A new handle for the object. More than kMaxSlots live handles is a level-0 error ("too
  // many script handles") and gives 0.
  int32_t add(const ScriptHandleKind& kind, void* object);
  // Retires the handle: from now on it is stale. Nothing for 0 or a handle not live.
  void remove(int32_t handle);
  // The object of a live handle of that kind, else null, without a message.
  void* find(int32_t handle, const ScriptHandleKind& kind) const;
  // As find, but anything other than a live handle of that kind (0 included) is the script
  // error "[] Script Error: invalid %ls handle(%d)" with the kind's name.
  void* get(int32_t handle, const ScriptHandleKind& kind) const;
  uint32_t liveCount() const { return live_; }

  // The handle of an object that keeps its own (an `int32_t handle` member, 0 until the first
  // request); 0 for null. The object's owner retires it when the object goes.
  template <class T>
  int32_t handleOf(const ScriptHandleKind& kind, T* object) {
    if (object == nullptr) return 0;
    if (object->handle == 0) object->handle = add(kind, object);
    return object->handle;
  }

  static void reportInvalid(int32_t handle, const ScriptHandleKind& kind);

 private:
  struct Slot {
    void* object = nullptr;
    const ScriptHandleKind* kind = nullptr;
    uint32_t generation = 1;
  };
  std::vector<Slot> slots_{Slot{}};
  // Retired slots are reused oldest first, so a stale handle stays stale as long as possible.
  std::vector<uint32_t> free_;
  std::size_t freeHead_ = 0;
  uint32_t live_ = 0;
};

// The process table (see above). Game thread only.
ScriptHandleTable& scriptHandles();

// The table of the kind's handles for the machine: the kind's own resolver's, else the process
// table. Null where the kind's table does not exist for the machine.
ScriptHandleTable* scriptHandleTableOf(HSQUIRRELVM vm, const ScriptHandleKind& kind);

// The handle of an object of a process-table kind (ScriptHandleTable::handleOf).
template <class T>
int32_t scriptHandleOf(const ScriptHandleKind& kind, T* object) {
  return scriptHandles().handleOf(kind, object);
}

// The object of a live handle of that kind in the kind's table for the machine; anything else
// (0 included) is the invalid-handle error and null.
void* scriptHandleGet(HSQUIRRELVM vm, int32_t handle, const ScriptHandleKind& kind);
template <class T>
T* scriptHandleObject(HSQUIRRELVM vm, int32_t handle, const ScriptHandleKind& kind) {
  return static_cast<T*>(scriptHandleGet(vm, handle, kind));
}

// Native parameter types for handles: the native receives the object (never null) or, for
// ScriptHandleOrNull, the object or null when the script passed null or 0. Anything else is
// the invalid-handle error and the native is not called.
template <class T, const ScriptHandleKind& K>
struct ScriptHandleArg {
  T* object;
  T* operator->() const { return object; }
  operator T*() const { return object; }
};

template <class T, const ScriptHandleKind& K>
struct ScriptHandleOrNull {
  T* object;
  T* operator->() const { return object; }
  operator T*() const { return object; }
};

namespace ScriptNative {

// Reads an integer handle, taking the script's null as 0.
bool readHandle(const ScriptStack& s, int32_t n, int32_t& out);

template <class T, const ScriptHandleKind& K>
struct Argument<ScriptHandleArg<T, K>> {
  using Stored = T*;
  static bool read(const ScriptStack& s, int32_t n, Stored& out) {
    int32_t handle = 0;
    if (!readHandle(s, n, handle)) {
      return false;
    }
    out = scriptHandleObject<T>(s.vm, handle, K);
    return out != nullptr;
  }
  static ScriptHandleArg<T, K> get(Stored value) { return {value}; }
};

template <class T, const ScriptHandleKind& K>
struct Argument<ScriptHandleOrNull<T, K>> {
  using Stored = T*;
  static bool read(const ScriptStack& s, int32_t n, Stored& out) {
    int32_t handle = 0;
    if (!readHandle(s, n, handle)) {
      return false;
    }
    if (handle == 0) {
      out = nullptr;
      return true;
    }
    out = scriptHandleObject<T>(s.vm, handle, K);
    return out != nullptr;
  }
  static ScriptHandleOrNull<T, K> get(Stored value) { return {value}; }
};

}  // namespace ScriptNative
