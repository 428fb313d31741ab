/*
 * Implements the generation-checked handle table. add takes a retired slot, oldest first, or
 * appends a new one. remove bumps the slot's generation and queues the slot for reuse. find and
 * get accept a handle only if its index, kind and generation all match. The free functions pick a
 * kind's table from the VM and report lookups that fail.
 */
#include "script/ScriptHandle.h"

#include "script/ScriptError.h"

namespace {

uint32_t indexOf(int32_t handle) {
  // The low 20 bits are the slot index, and kMaxSlots doubles as their mask: handle (3 << 20) | 5
  // gives index 5 and generation 3.
  return static_cast<uint32_t>(handle) & ScriptHandleTable::kMaxSlots;
}

uint32_t generationOf(int32_t handle) {
  return static_cast<uint32_t>(handle) >> ScriptHandleTable::kIndexBits;
}

}  // namespace

int32_t ScriptHandleTable::add(const ScriptHandleKind& kind, void* object) {
  uint32_t index = 0;
  if (freeHead_ < free_.size()) {
    index = free_[freeHead_++];
    // Once every queued index has been taken, the vector is emptied so used entries do not pile up
    // at its front.
    if (freeHead_ == free_.size()) {
      free_.clear();
      freeHead_ = 0;
    }
  } else if (slots_.size() <= kMaxSlots) {
    index = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{});
  } else {
    scriptError(u"[%ls] Script Error: too many script handles");
    return 0;
  }
  Slot& slot = slots_[index];
  slot.object = object;
  slot.kind = &kind;
  ++live_;
  return static_cast<int32_t>((slot.generation << kIndexBits) | index);
}

void ScriptHandleTable::remove(int32_t handle) {
  if (handle <= 0) {
    return;
  }
  const uint32_t index = indexOf(handle);
  if (index == 0 || index >= slots_.size()) {
    return;
  }
  Slot& slot = slots_[index];
  if (slot.kind == nullptr || slot.generation != generationOf(handle)) {
    return;
  }
  slot.object = nullptr;
  slot.kind = nullptr;
  // The generation wraps from 2047 back to 1, never 0, so a handle is never 0 and stays positive
  // in 31 bits.
  slot.generation = slot.generation + 1 == kGenerationLimit ? 1 : slot.generation + 1;
  --live_;
  free_.push_back(index);
}

void* ScriptHandleTable::find(int32_t handle, const ScriptHandleKind& kind) const {
  if (handle <= 0) {
    return nullptr;
  }
  const uint32_t index = indexOf(handle);
  if (index == 0 || index >= slots_.size()) {
    return nullptr;
  }
  const Slot& slot = slots_[index];
  if (slot.kind != &kind || slot.generation != generationOf(handle)) {
    return nullptr;
  }
  return slot.object;
}

void* ScriptHandleTable::get(int32_t handle, const ScriptHandleKind& kind) const {
  void* object = find(handle, kind);
  if (object == nullptr) {
    reportInvalid(handle, kind);
  }
  return object;
}

void ScriptHandleTable::reportInvalid(int32_t handle, const ScriptHandleKind& kind) {
  scriptError(u"[%ls] Script Error: invalid %ls handle(%d)", kind.name, handle);
}

ScriptHandleTable& scriptHandles() {
  static ScriptHandleTable table;
  return table;
}

ScriptHandleTable* scriptHandleTableOf(HSQUIRRELVM vm, const ScriptHandleKind& kind) {
  return kind.table != nullptr ? kind.table(vm) : &scriptHandles();
}

void* scriptHandleGet(HSQUIRRELVM vm, int32_t handle, const ScriptHandleKind& kind) {
  // A kind whose resolver finds no table for this machine gets the same invalid-handle error.
  if (ScriptHandleTable* table = scriptHandleTableOf(vm, kind)) return table->get(handle, kind);
  ScriptHandleTable::reportInvalid(handle, kind);
  return nullptr;
}

bool ScriptNative::readHandle(const ScriptStack& s, int32_t n, int32_t& out) {
  if (n >= 1 && n <= s.top && s.getType(n) == OT_NULL) {
    out = 0;
    return true;
  }
  return s.readInteger(n, out);
}
