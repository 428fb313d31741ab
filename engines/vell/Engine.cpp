/*
 * Runs the field engine: a root script base plus camera and second bases, the map, objects and
 * bullets, controllers, sound groups, effects and the ordering of a frame's drawing. setup must
 * come first, taking the directory, the args buffer, the key strings and the model cache.
 * setupResources then interns se/ and sys/, builds the native tables, registers effect data and
 * calls loadResources, which starts root "main", camera "main" and second "main2". resetMap builds
 * a map, and releaseMap and releaseResources tear state down in dependency order. update advances
 * a frame, drawScene renders it and stateHash digests it.
 */
#include "engines/vell/Engine.h"

#include "engines/vell/bullet/BulletManager.h"
#include "engines/vell/map/Map.h"
#include "engines/vell/natives/NativeTables.h"
#include "engines/vell/objects/ObjectManager.h"
#include "foundation/bytes/StateHash.h"
#include "foundation/dbtl/DCp932Text.h"
#include "foundation/lerr/lerr.h"
#include "host/engine/CallingEngine.h"
#include "host/system/System.h"
#include "model/effect/L3DEffectManager.h"
#include "net/controller/Controller.h"
#include "render/L3DRenderer.h"
#include "render/LResManager.h"
#include "render/post/PostEffect.h"
#include "script/ScriptError.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"
#include "script/ScriptValueSerial.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace vell {

// One name per ScriptKeys slot, in slot order; setup turns entry i into the script string at
// keys_.values[i], so a new key needs its name at the matching index and a matching kCount.
const char16_t* const ScriptKeys::kNames[ScriptKeys::kCount] = {u"notifies",
                                                                u"centerX",
                                                                u"centerY",
                                                                u"centerRange",
                                                                u"centerBias",
                                                                u"power",
                                                                u"frameStart",
                                                                u"frameEnd",
                                                                u"frameDead",
                                                                u"event",
                                                                u"status",
                                                                u"intr",
                                                                u"pos",
                                                                u"rot",
                                                                u"rotAxis",
                                                                u"rotAngle",
                                                                u"rots",
                                                                u"rotXZ",
                                                                u"posrot",
                                                                u"count",
                                                                u"type",
                                                                u"timeout",
                                                                u"owner",
                                                                u"ownerTrack",
                                                                u"trackRotLimit",
                                                                u"collAttackMask",
                                                                u"target",
                                                                u"targetOffset",
                                                                u"targetOffsetFix",
                                                                u"lockonBias",
                                                                u"system",
                                                                u"life",
                                                                u"scale",
                                                                u"slideAngle",
                                                                u"slipAngle",
                                                                u"slipFall",
                                                                u"dir",
                                                                u"reflect",
                                                                u"no",
                                                                u"options",
                                                                u"args",
                                                                u"marker"};

namespace {

// Everything filed in the object space (objects' cylinders, attacks) is a SpaceItem.
constexpr uint32_t kSpaceLinkOffset = offsetof(SpaceItem, link);

}  // namespace

// The object space is given the byte offset of link inside SpaceItem so it can reach the link
// embedded in each filed item.
Engine::Engine() : space_(kSpaceLinkOffset) {}

// Root base first, then every resource, then the cached key strings, any args buffer
// setupResources never consumed, the native tables and the remaining script values; the model
// cache goes last.
Engine::~Engine() {
  Base::release();
  releaseResources();
  for (ScriptObject& key : keys_.values) key = ScriptObject();
  // argsBuffer_ is still non-null here only when setupResources never ran to take it.
  freeScriptValueBuffer(std::exchange(argsBuffer_, nullptr));
  releaseTables();
  damageNotices_ = ScriptObject();
  args = ScriptObject();
  share = ScriptObject();
  cache_.reset();
}

void Engine::releaseTables() {
  objectTable_ = ScriptObject();
  mapTable_ = ScriptObject();
  cameraTable_ = ScriptObject();
  globalTable_ = ScriptObject();
  rootTable_ = ScriptObject();
}

// Must precede setupResources: it interns the raw directory (an empty string when dir is null),
// takes ownership of argsBuffer while freeing any earlier one, and creates the key strings on the
// engine's own machine.
void Engine::setup(System* system, const char16_t* dir, OMB_ARRAY* argsBuffer) {
  ::Engine::setup(system);
  keys_.common = keys();
  const HSQUIRRELVM vm = scriptManager()->vm.vm;
  for (uint32_t i = 0; i < ScriptKeys::kCount; ++i) {
    keys_.values[i] = ScriptObject::newString(ScriptKeys::kNames[i], vm);
  }
  setupDirectory_ = scriptManager()->internDirectory(dir != nullptr ? dir : u"");
  freeScriptValueBuffer(std::exchange(argsBuffer_, argsBuffer));
  cache_ = std::make_unique<ModelCache>(*scriptManager(), modelServices());
}

// Derives every directory from the setup directory, e.g. "data/" gives "data/se/" for sounds and
// "data/sys/" for the root base. The args buffer is deserialized once and cleared, so a repeated
// call keeps the args it already set.
void Engine::setupResources() {
  ::Engine::setupResources();
  ScriptManager& names = *scriptManager();
  baseDirectory_ = names.internDirectory(setupDirectory_);
  soundDirectory_ = names.internDirectory((std::u16string(baseDirectory_) + u"se/").c_str());
  Base::init(this, kBaseRoot,
             names.internDirectory((std::u16string(baseDirectory_) + u"sys/").c_str()));
  if (argsBuffer_ != nullptr) setArgsFromBuffer(std::exchange(argsBuffer_, nullptr));

  // Old tables are dropped before new ones are built; rootTable_ has no parent and the global,
  // camera, map and object tables are each created over it.
  releaseTables();
  rootTable_ = names.newTable(nullptr);
  registerNatives(rootTable_, rootNatives());
  globalTable_ = names.newTable(&rootTable_);
  registerNatives(globalTable_, globalNatives());
  cameraTable_ = names.newTable(&rootTable_);
  registerNatives(cameraTable_, cameraNatives());
  mapTable_ = names.newTable(&rootTable_);
  registerNatives(mapTable_, mapNatives());
  objectTable_ = names.newTable(&rootTable_);
  registerNatives(objectTable_, objectNatives());

  // Effect data is set up only when the system has both an effect manager and a renderer;
  // otherwise effectDataName_ is left unchanged.
  if (System* sys = system();
      sys != nullptr && sys->effectManager() != nullptr && sys->renderer() != nullptr) {
    L3DEffectManager* effects = sys->effectManager();
    // SetProp and LoadData take narrow strings, so the UTF-16 paths are converted to CP932 first.
    const std::string def =
        dbtl::DCp932FromUtf16(std::u16string(baseDirectory_) + u"effect/effdef");
    const std::string data =
        dbtl::DCp932FromUtf16(std::u16string(baseDirectory_) + u"effect/effdata");
    effects->SetProp(sys->GetPack(), def.c_str());
    // The renderer outlives the engines: a later field engine finds the name registered.
    L3DNnidTable& table = sys->renderer()->GetNnidTable();
    // The "system" entry is looked up before being added, so repeated set-ups reuse one entry
    // instead of registering duplicates.
    L3D_RENDERER_NNID* nnid = LResManager::_FindNnid("system", table);
    if (nnid == nullptr) nnid = LResManager::AddNnid(table, "system");
    // The entry's pointer serves as the name that effectData() later passes to FindData.
    effectDataName_ = reinterpret_cast<uintptr_t>(nnid);
    effects->LoadData(effectDataName_, sys->GetPack(), data.c_str());
  }
  cache_->setServices(modelServices());
  loadResources();
}

// Releases everything first, so it can rerun. Both sound groups load only with an SE manager, as
// ids 1 and 2, named from the root base's directory (sys/) with files from se/. Each slot gets a
// ControllerNone until replaceController swaps it.
void Engine::loadResources() {
  releaseResources();
  setupSubresources();
  const L3DModelServices services = modelServices();
  if (services.seManager != nullptr) {
    seGroup_ = da3dLoadSeGroup(services, directory, u"se", 1, soundDirectory_);
    voiceGroup_ = da3dLoadSeGroup(services, directory, u"voice", 2, soundDirectory_);
  }
  for (std::unique_ptr<Controller>& c : controllers_) {
    c = std::make_unique<ControllerNone>(Controller::kRecordNone);
  }
  // The root base is started before camera_ and second_ are rebuilt, on the global table.
  Base::run(u"main", globalTable_);

  ScriptManager& names = *scriptManager();
  camera_ = std::make_unique<CameraRecord>();
  camera_->base.init(this, kBaseCamera,
                     names.internDirectory((std::u16string(baseDirectory_) + u"camera/").c_str()));
  camera_->camera.reset();
  camera_->base.run(u"main", cameraTable_);

  // A kBaseSecond base runs with the root as the engine's current base (CurrentBaseScope), though
  // it has its own thread and script "main2" from the root's directory.
  second_ = std::make_unique<Base>();
  second_->init(this, kBaseSecond, directory);
  second_->run(u"main2", globalTable_);
}

void Engine::releaseResources() {
  releaseMap();
  if (camera_) camera_->base.release();
  camera_.reset();
  for (std::unique_ptr<Controller>& c : controllers_) {
    if (c) c->release();
    c.reset();
  }
  if (second_) second_->release();
  second_.reset();
  releaseSubresources();
  // Groups are unloaded only when a system with an SE manager exists, but both pointers are nulled
  // regardless, so loadResources never sees stale groups.
  LSeManager* se = system() != nullptr ? system()->seManager() : nullptr;
  if (se != nullptr) {
    if (voiceGroup_ != nullptr) se->UnloadGroup(voiceGroup_);
    if (seGroup_ != nullptr) se->UnloadGroup(seGroup_);
  }
  voiceGroup_ = nullptr;
  seGroup_ = nullptr;
  if (cache_) cache_->purge();
  decals_.clear();
}

void Engine::releaseMap() {
  // The bullets let their owners and targets go while the objects still live; the objects hand
  // their dynamic attacks back before the bullet manager goes; objects leave their triangles and
  // the collision maps before the map frees them.
  if (bullets_) bullets_->removeAll(RemoveNotify::No);
  if (objects_) objects_->destroyAll();
  bullets_.reset();
  objects_.reset();
  if (map_) {
    map_->unloadAll();
    map_->base.release();
    map_.reset();
  }
  // Damage notices belong to the map's objects and go with them.
  damageNotices_ = ScriptObject();
  // The map's post effects go with it: the water, the registered effects, zoom blur and shimmer.
  if (PostEffect* post = postEffect()) {
    post->clearWater();
    post->clearEffects();
  }
  if (System* sys = system()) {
    if (L3DEffectManager* effects = sys->effectManager()) {
      effects->StopAll();
      // The effects' sound events lose the groups of the engine and of the map that goes.
      if (L3D_EFFECT_DATA* data = effectData()) effects->SetDataSeGroups(data, LSeGroupList{});
    }
  }
  // The object space is torn down only once the bullets and objects that filed items in it are
  // gone.
  space_.teardown();
}

// Null when no effect data was registered (name 0), there is no system, or it has no effect
// manager.
L3D_EFFECT_DATA* Engine::effectData() const {
  if (effectDataName_ == 0 || system() == nullptr) return nullptr;
  L3DEffectManager* effects = system()->effectManager();
  return effects != nullptr ? effects->FindData(effectDataName_).Get() : nullptr;
}

// Builds bullets, objects and map in that order, the reverse of releaseMap; any current map is
// released first, so calling it twice replaces rather than stacks maps.
Map* Engine::resetMap(const char16_t* mapName, const char16_t* dataName) {
  releaseMap();
  bullets_ = std::make_unique<BulletManager>(*this);
  objects_ = std::make_unique<ObjectManager>();
  objects_->setup(*this);
  map_ = std::make_unique<Map>();
  map_->setup(*this, mapName, dataName);
  // The effects' sound events 0 to 3 play in the engine's and the map's groups.
  if (L3D_EFFECT_DATA* data = effectData()) {
    if (L3DEffectManager* effects = system()->effectManager()) {
      LSeGroupList groups;
      // Slots 0 and 1 are the engine's se and voice groups, 2 and 3 the map's; the engine's two
      // are null when loadResources found no SE manager.
      groups.count = 4;
      groups.groups.Create(4);
      groups.groups[0] = seGroup_;
      groups.groups[1] = voiceGroup_;
      groups.groups[2] = map_->seGroup;
      groups.groups[3] = map_->voiceGroup;
      effects->SetDataSeGroups(data, groups);
    }
  }
  return map_.get();
}

// An out-of-range slot is ignored and the passed controller is destroyed on return; the old
// controller is released before it is replaced, and a null controller is allowed because update
// skips empty slots.
void Engine::replaceController(uint32_t slot, std::unique_ptr<Controller> controller) {
  if (slot >= kPlayers) return;
  if (controllers_[slot]) controllers_[slot]->release();
  controllers_[slot] = std::move(controller);
}

// The array is created lazily on first use. Array and value are pushed, sq_arrayappend pops the
// value and sq_pop removes the array, leaving the stack as it was on success.
void Engine::appendDamageNotice(const ScriptObject& value) {
  const HSQUIRRELVM vm = scriptManager()->vm.vm;
  if (damageNotices_.getVm() == nullptr || damageNotices_.isNull()) {
    damageNotices_ = ScriptObject::newArray(vm, 0);
  }
  // Both go on the engine's machine, whichever machine the value's handle came from.
  sq_pushobject(vm, damageNotices_.getObject());
  sq_pushobject(vm, value.getObject());
  const bool ok = SQ_SUCCEEDED(sq_arrayappend(vm, -2));
  sq_pop(vm, 1);
  if (!ok) scriptError(u"[%ls] Script Error: can't append array");
}

// Controllers refresh before any script resumes, so scripts read this frame's input. The root base
// resumes every frame, but the world and the camera and second bases only while tasks are enabled;
// the cache purge and frame_ count run every frame.
void Engine::update() {
  for (const std::unique_ptr<Controller>& c : controllers_) {
    if (c) c->refresh();
  }
  Base::resume();
  if (taskEnabled()) {
    if (map_) map_->update();
    if (objects_) objects_->update();
    if (bullets_) bullets_->update();
    // Emptied just before the hit pass, so notices appended from here on are this frame's alone.
    damageNotices_ = ScriptObject();
    if (objects_) objects_->hitPass(bullets_.get());
    if (camera_) camera_->base.resume();
    if (second_) second_->resume();
  }
  cache_->purge();
  frame_ += 1;
  ::Engine::update();
}

// Nothing is drawn without a renderer or a camera record; step reports each stage to drawWatcher_
// when one is set.
void Engine::drawScene() {
  System* sys = system();
  L3DRenderer* renderer = sys != nullptr ? sys->renderer() : nullptr;
  if (renderer == nullptr || !camera_) return;
  const Camera& cam = camera_->camera;
  auto step = [this](DrawStep s) {
    if (drawWatcher_) drawWatcher_(s);
  };
  const float* light = map_ ? map_->lightDirection : nullptr;
  const float* colour = map_ ? map_->lightColor : nullptr;
  const float* ambient = map_ ? map_->ambientColor : nullptr;
  auto drawBackAndMap = [&] {
    if (!map_) return;
    step(DrawStep::Background);
    map_->drawBackground();
    step(DrawStep::Map);
    map_->draw();
  };
  auto drawFirstObjects = [&] {
    if (!objects_ || !map_) return;
    step(DrawStep::FirstObjects);
    objects_->drawFirst(light, colour, ambient);
  };
  auto drawDecals = [&] {
    if (!map_) return;
    step(DrawStep::Decals);
    map_->drawDecals(&shadows_);
  };
  auto drawRestAndBullets = [&] {
    if (objects_ && map_) {
      step(DrawStep::RestObjects);
      objects_->drawRest(light, colour, ambient);
    }
    if (bullets_ && map_) {
      step(DrawStep::Bullets);
      bullets_->draw(light, colour, ambient);
    }
  };
  // With a Z-sort bit in the pass, the effects' depth-sorted elements are built on an animation
  // thread from where the pass's view is set (L3DEffectZsdBuild) and joined before the list is
  // drawn; the models' elements registered meanwhile go in before them, as when the effects
  // registered theirs at their step. Without one, the effects are drawn at once at their step.
  L3DEffectManager* effects = sys->effectManager();
  std::optional<L3DEffectZsdBuild> sortedEffects;
  auto beginEffects = [&] {
    // A sorted build starts only with an effect manager and non-zero drawFlags_; otherwise
    // drawEffects draws immediately.
    if (effects != nullptr && drawFlags_ != 0) sortedEffects.emplace(effects);
  };
  auto drawEffects = [&] {
    step(DrawStep::Effects);
    if (effects != nullptr && !sortedEffects) effects->Draw(false);
  };
  auto joinEffects = [&] {
    if (sortedEffects) sortedEffects->Join();
  };
  auto drawWater = [&] {
    if (!map_) return;
    step(DrawStep::Water);
    map_->drawWater();
  };
  auto drawSorted = [&] {
    step(DrawStep::SortedList);
    renderer->DrawZsd();
  };

  // Normal mode: one view for everything, with the effects build spanning from the view set-up to
  // the sorted list.
  if (!cam.mapMode) {
    drawFlags_ = frameFlags();
    step(DrawStep::View);
    renderer->SetViewProjection(cam.view, cam.projection);
    beginEffects();
    drawBackAndMap();
    drawFirstObjects();
    drawDecals();
    drawRestAndBullets();
    drawEffects();
    // The water registers nothing in the list and leaves its fog, the view and the effects
    // alone: the build may go on through it.
    drawWater();
    joinEffects();
    drawSorted();
    return;
  }
  // Map mode: the map and the objects that carry collision maps through the map camera with
  // only the map's sort bit, then the rest with the normal camera without it.
  const uint32_t saved = frameFlags();
  // Example: with saved = kMapSortBit | X, the map pass uses only kMapSortBit.
  drawFlags_ = saved & kMapSortBit;
  step(DrawStep::MapView);
  renderer->SetViewProjection(cam.mapView, cam.mapProjection);
  drawBackAndMap();
  drawFirstObjects();
  drawDecals();
  drawWater();
  drawSorted();
  // Since drawFlags_ is a subset of saved, this is saved without kMapSortBit: X in the example. If
  // saved held only the map bit, drawFlags_ becomes 0 and the effects are drawn immediately.
  drawFlags_ = (drawFlags_ | saved) & ~kMapSortBit;
  step(DrawStep::View);
  renderer->SetViewProjection(cam.view, cam.projection);
  // Only now: the map camera's list has been drawn, and the effects take the normal camera.
  beginEffects();
  drawRestAndBullets();
  drawEffects();
  joinEffects();
  drawSorted();
}

// Folds frame, random state, task flag, camera matrices and mode, map flags, events and groups,
// live objects and bullets into one value; always returns true. Absent random, camera or objects
// add nothing.
bool Engine::stateHash(uint64_t* hash) const {
  StateHash h;
  h.u32(frame_);
  if (const OMB_RANDOM* r = seededRandom()) {
    for (uint32_t word : r->x) h.u32(word);
    h.u32(r->i).u32(r->j);
  }
  h.u32(taskEnabled() ? 1 : 0);
  if (camera_) {
    const Camera& c = camera_->camera;
    for (const LMat* m : {&c.projection, &c.view, &c.mapProjection, &c.mapView}) {
      for (const auto& row : m->m) {
        for (float v : row) h.f32(v);
      }
    }
    h.u32(c.mapMode ? 1 : 0);
  }
  // Map presence is hashed as its own word, so no map differs from a map whose fields all hash as
  // zero.
  h.u32(map_ ? 1 : 0);
  if (map_) {
    h.u32(map_->flags).u32(map_->stampCursor);
    for (const MapEvent& e : map_->events()) h.u32(e.flags);
    for (const MapGroup& g : const_cast<Map&>(*map_).groups()) h.u32(g.flags);
  }
  if (objects_) {
    forEachObject(objects_->live(), [&](const Object& o) {
      h.i32(o.position.x).i32(o.position.y).i32(o.position.z).i32(o.angle);
      h.u32(o.status).u32(o.moveMode).u32(o.moveStatus).u32(o.flags);
    });
  }
  if (bullets_) bullets_->hash(h);
  *hash = h.value();
  return true;
}

Engine& fieldEngine(HSQUIRRELVM vm) { return callingEngine<Engine>(vm); }

::Engine* createEngine(System& system, EngineStart& start) {
  auto* engine = new Engine();
  // The args buffer moves out of start; the engine owns it until setupResources deserializes it or
  // the destructor frees it.
  engine->setup(&system, start.directory.c_str(), std::exchange(start.args, nullptr));
  return engine;
}

}  // namespace vell
