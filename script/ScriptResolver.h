#pragma once

#include "squirrel/squirrel.h"

// What a native works on that its arguments do not name (the engine's sprite device set, its
// post effect, a sprite set of the versus engine, the handle table of a handle kind), found from
// the machine that runs the native. The library whose natives need the object names the
// resolver's type; whoever registers the natives (an engine, the host) gives the function. A
// resolver gives null where the machine has no such object, and the natives then do nothing.
template <class T>
using ScriptResolver = T* (*)(HSQUIRRELVM vm);

// A resolver handed over when a library's natives are registered, for libraries whose natives
// resolve alike in every table of the process. Natives that resolve differently per table take
// their resolver as a template argument instead (template <ScriptResolver<T> Of>).
template <class T>
class ScriptResolverSlot {
 public:
  void set(ScriptResolver<T> resolver) { resolver_ = resolver; }
  // The object for the machine; null before a resolver is set or where it finds none.
  T* operator()(HSQUIRRELVM vm) const { return resolver_ != nullptr ? resolver_(vm) : nullptr; }

 private:
  ScriptResolver<T> resolver_ = nullptr;
};
