/*
 * Gives scripts six natives over loaded binaries. Each native finds the calling engine through the
 * VM, takes that engine's binary list and accepts a handle only when that list owns it; any other
 * handle is reported as invalid and the native returns 0. Loading resolves the path against the
 * calling script's directory when one is known. The entries sit in a static table whose order sets
 * the order of registration.
 */
#include "host/binary/BinaryNatives.h"

#include "foundation/omb/ombLog.h"
#include "host/binary/BinManager.h"
#include "host/engine/Engine.h"
#include "script/ScriptContext.h"
#include "script/ScriptNative.h"

namespace {

using BinaryArg = ScriptHandleArg<Binary, kBinaryHandle>;

// Null when the VM belongs to no engine, which makes own reject every handle and binaryLoad log
// its error.
BinManager* callerList(HSQUIRRELVM vm) {
  Engine* engine = Engine::fromVm(vm);
  return engine != nullptr ? engine->binaryList() : nullptr;
}

// The binary when it belongs to the caller's list; otherwise the invalid-handle error.
Binary* own(HSQUIRRELVM vm, Binary* binary) {
  // Ownership is checked against the caller's own list, so a handle from another engine's list or
  // a released binary is refused even if its memory still exists.
  BinManager* list = callerList(vm);
  if (list != nullptr && list->owns(binary)) return binary;
  ScriptHandleTable::reportInvalid(binary->handle, kBinaryHandle);
  return nullptr;
}

// Returns 0 after logging when there is no list; otherwise the new binary's handle, with a null
// directory when no script context is found for the VM.
int32_t binaryLoad(HSQUIRRELVM vm, const char16_t* path) {
  BinManager* list = callerList(vm);
  if (list == nullptr) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] no binary list", "binaryLoad");
    return 0;
  }
  const ScriptContext* context = scriptFindContext(vm);
  // The path is passed with the script's own directory, so relative paths in a script resolve from
  // where that script lives.
  return list->create(path, context != nullptr ? context->dir : nullptr)->handle;
}

void binaryDestroy(HSQUIRRELVM vm, BinaryArg binary) {
  // Releases through the binary's owner, which own has just confirmed is the caller's list.
  if (Binary* b = own(vm, binary)) b->owner->release(b);
}

int32_t binaryReadU8(HSQUIRRELVM vm, BinaryArg binary, int32_t offset) {
  Binary* b = own(vm, binary);
  // An invalid handle gives 0, the same value as a read outside the block or a stored zero, so the
  // result alone does not tell these apart.
  return b != nullptr ? b->readU8(offset) : 0;
}

int32_t binaryReadI32(HSQUIRRELVM vm, BinaryArg binary, int32_t offset) {
  Binary* b = own(vm, binary);
  return b != nullptr ? b->readI32(offset) : 0;
}

int32_t binaryWriteU8(HSQUIRRELVM vm, BinaryArg binary, int32_t offset, int32_t value) {
  Binary* b = own(vm, binary);
  return b != nullptr ? b->writeU8(offset, value) : 0;
}

int32_t binaryWriteI32(HSQUIRRELVM vm, BinaryArg binary, int32_t offset, int32_t value) {
  Binary* b = own(vm, binary);
  return b != nullptr ? b->writeI32(offset, value) : 0;
}

}  // namespace

std::span<const ScriptNativeEntry> binaryNatives() {
  // Static storage keeps the array alive after the function returns, which the returned span
  // relies on.
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"binaryLoad", &binaryLoad),
      scriptNative(u"binaryDestroy", &binaryDestroy),
      scriptNative(u"binaryReadU8", &binaryReadU8),
      scriptNative(u"binaryReadI32", &binaryReadI32),
      scriptNative(u"binaryWriteU8", &binaryWriteU8),
      scriptNative(u"binaryWriteI32", &binaryWriteI32),
  };
  return natives;
}

// Registers the same table that binaryNatives returns, in that order.
void registerBinaryApi(const ScriptObject& table) { registerNatives(table, binaryNatives()); }
