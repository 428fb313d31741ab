/*
 * Finds, loads and runs compiled scripts on script threads. A thread links itself into its
 * manager's thread list, makes a root table that delegates to the parent table, and points the
 * machine's foreign pointer at its context. load reads the .cnut closure, records the script's
 * directory, engine and self in the context, runs the closure, may call init, and sets
 * startPending. The first resume then calls work, and later resumes wake a suspended machine.
 */
#include "script/ScriptThread.h"

#include "foundation/file/File.h"
#include "foundation/omb/file/ombFile.h"
#include "foundation/omb/file/ombPath.h"
#include "script/ScriptManager.h"
#include "script/ScriptStackTop.h"

#include <cstdint>

namespace {

// Runs a builder with the bounded-output convention (it returns the full length) until the
// text fits: script paths are never cut.
template <class Build>
std::u16string buildWhole(Build build) {
  std::u16string text(128, u'\0');
  uint32_t length = build(text.data(), static_cast<uint32_t>(text.size()));
  // Example: a 200-unit result returns 200, which is not below 128, so the buffer grows to 201
  // units, the builder runs again, and the resize trims the text to 200.
  if (length >= text.size()) {
    text.assign(std::size_t{length} + 1, u'\0');
    length = build(text.data(), static_cast<uint32_t>(text.size()));
  }
  text.resize(length);
  return text;
}

ScriptObject callIfPresent(ScriptThread& thread, const char16_t* name) {
  // The lookup goes through the root table, so a function found only in the parent table is
  // reached through the delegate.
  const ScriptObject function = thread.vm.getRootTable().findSlot(name);
  // A missing function is not an error: the caller gets a null result.
  if (function.isNull()) {
    return ScriptObject::newNull(thread.vm.vm);
  }
  return thread.vm.prepareCall(function).run();
}

}  // namespace

std::u16string scriptResolvePath(const char16_t* directory, const char16_t* path) {
  // A script at the root has the directory "/": resolving against it would name the file
  // system's root instead of the game's.
  const bool root = !directory || directory[0] == 0 || (directory[0] == u'/' && directory[1] == 0);
  const char16_t* base = root ? u"" : directory;
  return buildWhole(
      [&](char16_t* out, uint32_t capacity) { return ombPathResolve(out, base, capacity, path); });
}

const char16_t* loadCompiledScript(const char16_t* path, ScriptThread* thread,
                                   ScriptObject& closure) {
  const std::u16string name = buildWhole([&](char16_t* out, uint32_t capacity) {
    // The name gets the cnut extension, and the directory is taken from this built name.
    return ombPathMake(capacity, out, nullptr, path, u"cnut");
  });
  char16_t directory[OMB_PATH_DIRECTORY_CAPACITY];
  ombPathGetDirectory(directory, name.c_str());
  // A missing or unopenable file returns null without a report and leaves the closure untouched.
  if (ombFileIsExist(OMB_FILE_MODE_READ, name.c_str()) != OMB_OK) {
    return nullptr;
  }
  File file;
  file.create(name.c_str(), OMB_FILE_MODE_READ, 0);
  if (!file.isOpen()) {
    return nullptr;
  }
  closure = ScriptObject::readClosure(file, thread->vm.vm);
  file.close();
  // The returned pointer comes from the manager, not from the local buffer, which ends with this
  // call.
  return thread->manager->internDirectory(directory);
}

ScriptThread::ScriptThread(ScriptManager* owner, const ScriptObject& parentTable) : manager(owner) {
  vm.newThread(*owner);
  // The thread is linked even when newThread gives no machine, so the destructor's unlink always
  // has a matching link.
  ombListAppend(&owner->threads, &link);
  context.thread = this;
  if (!vm.vm) {
    return;
  }
  // Natives on this machine reach the context's owner field through the foreign pointer.
  sq_setforeignptr(vm.vm, &context.owner);
  ScriptStackTop top(vm.vm);
  sq_newtable(vm.vm);
  sq_pushobject(vm.vm, parentTable.getObject());
  // A fresh table that delegates to parentTable becomes the root: slots the script creates stay in
  // this thread's table, while lookups fall back to the parent.
  sq_setdelegate(vm.vm, -2);
  sq_setroottable(vm.vm);
}

ScriptThread::~ScriptThread() {
  // The thread is unlinked before its machine is released.
  ombListRemove(&manager->threads, &link);
  vm.release();
}

ScriptObject ScriptThread::load(const char16_t* path, void* engine, void* self, bool callInit) {
  ScriptObject closure;
  const char16_t* directory = loadCompiledScript(path, this, closure);
  // Also null when the file exists but its closure could not be read.
  if (!directory || closure.isNull()) {
    return ScriptObject();
  }
  // The context is filled before the closure runs, so natives called by the script body see this
  // script's directory, engine and self.
  context.dir = directory;
  context.engine = engine;
  context.self = self;
  startPending = true;
  // The body's own result is discarded; only init's result, or null, is returned.
  vm.prepareCall(closure).run();
  if (!callInit) {
    return ScriptObject::newNull(vm.vm);
  }
  return callIfPresent(*this, u"init");
}

ScriptObject ScriptThread::loadRelative(const char16_t* baseDirectory, const char16_t* name,
                                        void* engine, void* self) {
  // The name is resolved against the caller's directory, and a root or empty directory resolves
  // from the game root.
  return loadWithInit(scriptResolvePath(baseDirectory, name).c_str(), engine, self);
}

ScriptObject ScriptThread::resume() {
  // The first resume after a load calls work instead of waking the machine; the flag is cleared
  // first, so a work that suspends is later resumed through wakeUp.
  if (startPending) {
    startPending = false;
    return callIfPresent(*this, u"work");
  }
  if (vm.isSuspended()) {
    return vm.wakeUp();
  }
  // A thread that is neither pending nor suspended gives null.
  return ScriptObject::newNull(vm.vm);
}
