/*
 * Runs a match of up to two players. setupResources builds, in order, the script tables, replay
 * recording or playback, system resources, players and their controllers, cameras, views and
 * guides. Each update advances one frame: either the whole simulation, or a quiescence in which
 * only the owning player, cameras and guides step. Scripts only request a quiescence; update turns
 * the request into owner and frame count. drawScene draws one full view or two half views.
 * stateHash folds the simulated state into one value.
 */
#include "engines/rond/RondEngine.h"

#include "engines/rond/Brain.h"
#include "engines/rond/Camera.h"
#include "engines/rond/NativeTables.h"
#include "foundation/bytes/StateHash.h"
#include "foundation/dbtl/DCp932Text.h"
#include "foundation/omb/file/ombPath.h"
#include "foundation/omb/ombLog.h"
#include "host/config/Config.h"
#include "host/engine/EngineSprite1.h"
#include "host/globals/GlobalNatives.h"
#include "host/system/System.h"
#include "model/effect/L3DEffectManager.h"
#include "model/load/Da3dObject.h"
#include "net/controller/ControllerInput.h"
#include "net/controller/ControllerReplay.h"
#include "net/controller/ReplayFile.h"
#include "render/L3DRenderer.h"
#include "render/device/L3DDevice.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"
#include "sound/se/LSeManager.h"

#include <utility>

namespace rond {

namespace {

// The SE list text is cut to this many UTF-16 units, the closing empty name included.
constexpr uint32_t kSeListUnits = 256;

// The last component of a directory, a trailing '/' removed first.
std::u16string lastComponent(const char16_t* directory) {
  // A null directory counts as empty. For example, "a/b/" gives "b", and a name with no separator
  // is returned whole.
  std::u16string d = directory != nullptr ? directory : u"";
  while (!d.empty() && (d.back() == u'/' || d.back() == u'\\')) d.pop_back();
  const size_t slash = d.find_last_of(u"/\\");
  return slash == std::u16string::npos ? d : d.substr(slash + 1);
}

// One entry is the name, then a zero unit, then the type unit. For example, "x" with type 1
// becomes x, 0, 1.
void appendEntry(std::u16string& text, const std::u16string& name, char16_t type) {
  text += name;
  text += char16_t(0);
  text += type;
}

}  // namespace

Engine::Engine() = default;

Engine::~Engine() {
  // Teardown runs in a fixed order: script tables, system resources, guides, cameras, score tip
  // definitions, players, bullets, then both replay files.
  for (ScriptObject& table : tables_) table = ScriptObject();
  releaseSystemResources();
  for (auto& guide : playerGuides_) guide.reset();
  systemGuide_.reset();
  for (auto& camera : cameras_) camera.reset();
  scoreTips_.setDefinitionCount(0);
  for (auto& player : players_) player.reset();
  bullets_.reset();
  replayIn_.reset();
  replayOut_.reset();
}

void Engine::setup(System* system, const EngineSetup& record) {
  ::Engine::setup(system);
  setup_ = record;
}

const char16_t* Engine::internDirectory(const char16_t* path) {
  // A null path is interned as the empty string.
  return scriptManager()->internDirectory(path != nullptr ? path : u"");
}

L3DRenderer* Engine::renderer() const {
  // Each accessor yields null without a system; callers such as loadEffects and drawView then skip
  // their device work.
  return system() != nullptr ? system()->renderer() : nullptr;
}
L3DEffectManager* Engine::effectManager() const {
  return system() != nullptr ? system()->effectManager() : nullptr;
}
LSeManager* Engine::seManager() const {
  return system() != nullptr ? system()->seManager() : nullptr;
}

// Entries come in this order: system common, system + directory name, then the player's common,
// named and voice lists (voice has type 2), then the stage list. For example, SE directory "se/"
// and directory "st/forest" with no player and no stage give "se/systemCommon" and
// "se/systemforest", both type 1.
std::u16string Engine::seListText(const char16_t* directory, const char16_t* playerDirectory,
                                  bool stage) const {
  const std::u16string se = seDirectory_ != nullptr ? seDirectory_ : u"";
  const std::u16string name = lastComponent(directory);
  std::u16string text;
  appendEntry(text, se + u"systemCommon", 1);
  appendEntry(text, se + u"system" + name, 1);
  if (playerDirectory != nullptr) {
    const std::u16string player = lastComponent(playerDirectory);
    appendEntry(text, se + u"player" + player + u"Common", 1);
    appendEntry(text, se + u"player" + player + name, 1);
    appendEntry(text, se + u"player" + player + u"Voice", 2);
  }
  if (stage) appendEntry(text, se + u"stage" + name, 1);
  // The list is cut at the buffer's size and always ends with its empty name.
  if (text.size() > kSeListUnits - 1) text.resize(kSeListUnits - 1);
  text += char16_t(0);
  return text;
}

bool Engine::viewScriptsRunEverywhere() const {
  // Requires both players present, both slots drawn, and no active session.
  return players_[0] && players_[1] && setup_.drawTargets[0] && setup_.drawTargets[1] &&
         !session().active();
}

void Engine::createTables() {
  ScriptManager* scripts = scriptManager();
  // The common table is made first and gets the common natives. Every other table, kCameraTable up
  // to kTables, is then made from it.
  tables_[kCommonTable] = scripts->newTable(nullptr);
  registerNatives(tables_[kCommonTable], commonNatives());
  for (int t = kCameraTable; t < kTables; ++t) {
    tables_[t] = scripts->newTable(&tables_[kCommonTable]);
  }
  registerNatives(tables_[kCameraTable], cameraNatives());
  registerNatives(tables_[kBrainTable], brainNatives());
  registerNatives(tables_[kSystemTable], systemNatives());
  registerNatives(tables_[kGuideTable], guideNatives());
  registerNatives(tables_[kPlayerTable], playerNatives());
  registerNatives(tables_[kStageTable], stageNatives());
}

void Engine::setupResources() {
  ::Engine::setupResources();
  // The directories are interned before the tables exist. loadEffects and loadSystemResources
  // below read systemDirectory_ and seDirectory_.
  systemDirectory_ = internDirectory(setup_.systemDirectory.c_str());
  seDirectory_ = internDirectory(setup_.seDirectory.c_str());
  if (!setup_.drawSave.empty()) {
    setScreenshots(internDirectory(setup_.drawSave.c_str()), uint32_t(setup_.drawSaveSpan));
  }
  createTables();

  // Without a config the version is 0, for both the saved header and the replay check.
  const int32_t version = system()->config() != nullptr ? system()->config()->gameVersion : 0;
  // A save path takes precedence, so recording and playback never run together. The saved header
  // carries the version and the current seed.
  if (!setup_.inputHistorySave.empty()) {
    replayOut_ = std::make_unique<File>();
    replayCreate(*replayOut_, scriptManager()->internString(setup_.inputHistorySave.c_str()),
                 ReplayHeader{uint32_t(version), seed()});
  } else if (!setup_.inputHistoryReplay.empty()) {
    replayIn_ = std::make_unique<File>();
    const ReplayHeader header =
        replayOpen(*replayIn_, scriptManager()->internString(setup_.inputHistoryReplay.c_str()));
    // A version mismatch only logs; the replay is still used and its seed taken.
    if (int32_t(header.version) != version) {
      ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] リプレイデータのバージョンが異なります",
                   "rond::Engine::setupResources");
    }
    // The random state starts from the recorded seed, so the replayed frames draw the same
    // numbers.
    seedRandom(header.seed);
  }

  loadEffects();
  loadSystemResources();
  bullets_ = std::make_unique<BulletManager>(this);
  stage_.reset(this, setup_.stageDirectory.c_str());

  // Controllers record flags only when a replay is being saved.
  const uint32_t recordKind = replayOut_ ? Controller::kRecordFlags : Controller::kRecordNone;
  for (int32_t slot = 0; slot < 2; ++slot) {
    // Slots fill from 0, and an empty player name stops the loop. So a player in slot 1 needs one
    // in slot 0.
    if (setup_.players[slot].empty()) break;
    std::unique_ptr<Controller> controller = makeController(slot, replayIn_.get(), recordKind);
    players_[slot] = std::make_unique<Player>();
    players_[slot]->init(stage_.startAngle[slot], this, slot, setup_.players[slot].c_str(),
                         std::move(controller), stage_.startPosition[slot]);
  }
  // The replay file is closed and released once the controllers exist.
  if (replayIn_) replayClose(*replayIn_);
  replayIn_.reset();
  // Brain controllers start only after every player has been created.
  for (auto& player : players_) {
    if (player && player->controller() != nullptr &&
        player->controller()->getType() == Controller::kTypeBrain) {
      static_cast<ControllerBrain*>(player->controller())->start();
    }
  }

  // A drawn slot gets a set-up player camera; an undrawn slot gets a camera of the none kind.
  for (int32_t slot = 0; slot < 2; ++slot) {
    if (!players_[slot]) continue;
    if (setup_.drawTargets[slot]) {
      auto camera = std::make_unique<CameraPlayer>();
      camera->init(this, slot);
      camera->setup();
      cameras_[slot] = std::move(camera);
    } else {
      cameras_[slot] = std::make_unique<CameraNone>();
      cameras_[slot]->init(this, slot);
    }
  }

  int32_t views = 0;
  for (int32_t slot = 0; slot < 2; ++slot) {
    // views_ lists the drawn slots in slot order, and drawType_ is their count. For example, only
    // slot 1 drawn gives views_[0] = 1 and drawType_ = 1.
    if (players_[slot] && setup_.drawTargets[slot]) views_[views++] = slot;
  }
  drawType_ = views;

  // One guide without a slot, plus one player guide per view, indexed by view side.
  systemGuide_ = std::make_unique<Guide>(this, kNoSlot);
  systemGuide_->start();
  for (int32_t side = 0; side < views; ++side) {
    playerGuides_[side] = std::make_unique<Guide>(this, views_[side]);
    playerGuides_[side]->start();
  }
}

std::unique_ptr<Controller> Engine::makeController(int32_t slot, File* replay,
                                                   uint32_t recordKind) {
  // Priority is replay, then input device, then a brain (only when flagged and named), else the
  // none controller.
  if (replay != nullptr) return std::make_unique<ControllerReplay>(*replay);
  const EngineSetup::ControllerEntry& entry = setup_.controllers[slot];
  if (entry.device != nullptr) return std::make_unique<ControllerInput>(recordKind, entry.device);
  if (entry.hasBrain && !entry.brain.empty()) {
    return std::make_unique<ControllerBrain>(recordKind, this, entry.brain.c_str(),
                                             entry.brainLevel, slot);
  }
  return std::make_unique<ControllerNone>(recordKind);
}

void Engine::releaseSystemResources() {
  // Each step is guarded, so this runs again safely from loadSystemResources and from the
  // destructor.
  parameters_.clear();
  if (systemThread_ != nullptr) ScriptThread::destroy(std::exchange(systemThread_, nullptr));
  if (LSeManager* se = seManager(); se != nullptr && systemCommon_ != nullptr) {
    se->UnloadGroup(systemCommon_);
  }
  systemCommon_ = nullptr;
  if (spritesMade_) {
    sprite1::systemDestroy(&sprites_);
    spritesMade_ = false;
  }
}

void Engine::loadSystemResources() {
  // A full reload: score tip definitions and old system resources go first, then the subresources
  // are rebuilt.
  scoreTips_.setDefinitionCount(0);
  releaseSystemResources();
  singleView_ = false;
  releaseSubresources();
  setupSubresources();
  // Sprites and sound need the devices; a headless run without them simulates alike.
  if (renderer() != nullptr) {
    sprite1::systemCreate(&sprites_, engineSprite1Config(*system()));
    spritesMade_ = true;
  }
  // The common SE group needs an SE manager.
  if (seManager() != nullptr) {
    systemCommon_ = da3dLoadSeGroup(modelServices(), seDirectory_, u"systemCommon", 1, nullptr);
  }
  // The system script "main" is loaded relative to the system directory, on a thread of the system
  // table.
  systemThread_ = new ScriptThread(scriptManager(), tables_[kSystemTable]);
  systemThread_->loadRelative(systemDirectory_, u"main", static_cast<::Engine*>(this), this);
}

void Engine::loadEffects() {
  L3DEffectManager* effects = effectManager();
  L3DRenderer* r = renderer();
  // Needs both an effect manager and a renderer; otherwise no effects are loaded.
  if (effects == nullptr || r == nullptr) return;
  char16_t path[128];
  ombPathMake(128, path, systemDirectory_, u"effect/effdef", nullptr);
  std::string name = dbtl::DCp932FromUtf16(path);
  // The path is converted to CP932 and cut to 127 bytes.
  if (name.size() > 127) name.resize(127);
  effects->SetProp(system()->GetPack(), name.c_str());
  ombPathMake(128, path, systemDirectory_, u"effect/effdata", nullptr);
  name = dbtl::DCp932FromUtf16(path);
  if (name.size() > 127) name.resize(127);
  L3D_EFFECT_DATA* data = effects->LoadData(reinterpret_cast<uintptr_t>(r->GetSystemNnid()),
                                            system()->GetPack(), name.c_str());
  // The stage directory's SE list is loaded and handed to the effect data, then unloaded from the
  // SE manager.
  if (data != nullptr) {
    LSeGroupList list;
    const std::u16string text = seListText(setup_.stageDirectory.c_str(), nullptr, false);
    da3dLoadSeGroupList(modelServices(), text.c_str(), list);
    effects->SetDataSeGroups(data, list);
    if (LSeManager* se = seManager()) se->UnloadGroups(list);
  }
}

void Engine::updateCameras() {
  for (auto& camera : cameras_) {
    if (camera) camera->update();
  }
}

void Engine::resumeGuides() {
  for (auto& guide : playerGuides_) {
    if (guide) guide->resume();
  }
  if (systemGuide_) systemGuide_->resume();
}

void Engine::notifyPlayersOfRelease(Object* object) {
  for (auto& player : players_) {
    if (player) player->notifyRelease(object);
  }
}

void Engine::removeBulletSide(int32_t slot) {
  if (bullets_) bullets_->removeSide(slot);
}

void Engine::retireGeometryHandles(Geometry& geometry) {
  // Removes the geometry's own handle and each entry's handle, so a script holding them gets the
  // invalid-handle error.
  handles_.remove(geometry.handle);
  for (const auto& entry : geometry.entries) handles_.remove(entry->handle);
}

void Engine::requestQuiescence(int32_t slot, int32_t frames) {
  // Ignored while a quiescence runs. A later request before update overrides an earlier one.
  if (quiescenceActive()) return;
  requestedOwner_ = slot;
  requestedFrames_ = frames;
}

void Engine::clampMoves() {
  for (auto& player : players_) {
    // Each present player's applied move is clamped to the stage's move box.
    if (player) clampMove(player->appliedMove, player->extents, stage_.moveBox);
  }
}

// The order is: each player before-move, clamp, contact between the two, clamp again (contact may
// push a move out of the box), after-move, then an attack check in each direction.
void Engine::stepPlayers() {
  for (auto& player : players_) {
    if (player) player->stepBeforeMove();
  }
  clampMoves();
  if (players_[0] && players_[1]) {
    const FixedVec3 positions[2] = {players_[0]->position, players_[1]->position};
    FixedVec3 moves[2] = {players_[0]->appliedMove, players_[1]->appliedMove};
    const Extents extents[2] = {players_[0]->extents, players_[1]->extents};
    // The moves are replaced only when resolveContact reports a change.
    if (resolveContact(positions, moves, extents)) {
      players_[0]->appliedMove = moves[0];
      players_[1]->appliedMove = moves[1];
    }
  }
  clampMoves();
  for (auto& player : players_) {
    if (player) player->stepAfterMove();
  }
  for (int32_t slot = 0; slot < 2; ++slot) {
    Player* attacker = players_[slot].get();
    Player* victim = players_[1 - slot].get();
    // An attack is checked only with an active node and a non-zero sphere radius.
    if (attacker == nullptr || victim == nullptr || attacker->activeAttack == nullptr ||
        attacker->attackSpheres.radius == 0) {
      continue;
    }
    Player::checkAttack(*attacker, *victim);
  }
}

void Engine::stepBullets() {
  if (!bullets_) return;
  // Bullets move first, then those outside the bullet box are dropped, then hits on each player
  // are tested, then erosion runs.
  bullets_->update();
  bullets_->eraseOutOfBox(stage_.bulletBox);
  for (auto& player : players_) {
    if (player) bullets_->hitPlayer(*player);
  }
  bullets_->erodeBullets();
}

void Engine::quiescenceStep() {
  // Only the owner steps and is clamped; cameras and guides still run.
  Player* owner = player(quiescenceOwner_);
  if (owner != nullptr) owner->stepBeforeMove();
  clampMoves();
  if (owner != nullptr) owner->stepAfterMove();
  updateCameras();
  resumeGuides();
  // The count drops by one per call. For example, 3 frames gives 2, 1, 0, and the third call
  // clears the owner.
  if (--quiescenceLeft_ <= 0) {
    quiescenceOwner_ = kNoSlot;
    quiescenceLeft_ = 0;
  }
  // Requests are cleared each call, so a request made during a quiescence is dropped.
  requestedOwner_ = kNoSlot;
  requestedFrames_ = 0;
}

void Engine::update() {
  // The system script runs first, every frame, whatever branch follows.
  if (systemThread_ != nullptr) systemThread_->resume();
  if (!taskEnabled()) {
    for (auto& player : players_) {
      // With the task disabled, only the controllers refresh.
      if (player && player->controller() != nullptr) player->controller()->refresh();
    }
  } else if (!quiescenceActive() && requestedOwner_ != kNoSlot && requestedFrames_ > 0) {
    // A pending request with a positive frame count starts here. Every playing effect is held,
    // both step and draw, for the same number of frames.
    quiescenceOwner_ = requestedOwner_;
    quiescenceLeft_ = requestedFrames_;
    if (L3DEffectManager* effects = effectManager()) {
      for (L3D_EFFECT_WORKROOT* root = effects->GetPlaying(); root != nullptr; root = root->next) {
        root->holdFlags = L3D_EFFECT_HOLD_STEP | L3D_EFFECT_HOLD_DRAW;
        root->holdCount = uint32_t(requestedFrames_);
      }
    }
    quiescenceStep();
  } else {
    // A request with 0 or fewer frames is dropped.
    if (!quiescenceActive() && requestedOwner_ != kNoSlot) {
      requestedOwner_ = kNoSlot;
      requestedFrames_ = 0;
    }
    if (!quiescenceActive()) {
      stage_.step();
      stepPlayers();
      stepBullets();
      updateCameras();
      resumeGuides();
      scoreTips_.update();
    } else {
      quiescenceStep();
    }
  }
  ::Engine::update();
  // The frame counter advances after the base update and feeds stateHash.
  ++frame_;
  // On quit, each controller writes its replay data into the saved file before it is closed.
  if (quitRequested() && replayOut_ && replayOut_->isOpen()) {
    for (auto& player : players_) {
      if (player && player->controller() != nullptr) player->controller()->writeReplay(*replayOut_);
    }
    replayOut_->close();
  }
}

void Engine::drawScene() {
  // One full view of side 0 when there is one view, or two views with singleView_ set.
  if (drawType_ == 1 || (drawType_ == 2 && singleView_)) {
    drawView(1, 0);
  } else if (drawType_ == 2) {
    d3d9::IDirect3DDevice9* d3d = system()->device().GetDevice();
    if (d3d != nullptr) {
      d3d9::D3DVIEWPORT9 saved{};
      d3d->GetViewport(&saved);
      d3d9::D3DVIEWPORT9 half = saved;
      // Each half takes half the width, and the right one starts at X + half. For example, width
      // 1281 gives two halves of 640.
      half.Width = saved.Width >> 1;
      d3d->SetViewport(&half);
      drawView(2, 0);
      half.X = saved.X + half.Width;
      d3d->SetViewport(&half);
      drawView(2, 1);
      d3d->SetViewport(&saved);
    }
  }
  // The system guide and sprites are drawn over every view.
  if (systemGuide_) systemGuide_->draw();
  if (spritesMade_) sprite1::drawAll(&sprites_);
}

void Engine::drawView(int32_t kind, int32_t side) {
  L3DRenderer* r = renderer();
  if (r == nullptr) return;
  LMat view;
  LMat projection;
  // The camera is looked up through views_, and identity matrices are used when it is missing.
  if (Camera* c = camera(views_[side])) {
    c->selectProjection(kind, view, projection);
  } else {
    view.SetIdentity();
    projection.SetIdentity();
  }
  r->SetViewProjection(view, projection);
  // During a quiescence the target is cleared before the models are drawn.
  if (quiescenceActive()) {
    if (d3d9::IDirect3DDevice9* d3d = system()->device().GetDevice()) {
      d3d->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000u, 0.0f, 0);
    }
  }
  // The effects' depth-sorted elements are built beside the models' draws; their elements and
  // any translucent model's go into the list in the same order as when built after them.
  L3DEffectZsdBuild effects(effectManager());
  // Each present player is drawn, followed by its shadow.
  for (auto& player : players_) {
    if (!player) continue;
    player->draw(stage_.lightDirection, stage_.lightColour, stage_.ambientColour);
    stage_.drawShadow(player->position);
  }
  if (bullets_) bullets_->draw(stage_.lightDirection, stage_.lightColour, stage_.ambientColour);
  scoreTips_.draw(stage_.lightDirection, stage_.lightColour, stage_.ambientColour);
  // The stage comes last of the models, alone under the fog; the black of a quiescence stays.
  if (!quiescenceActive()) {
    stage_.applyFog();
    stage_.draw();
    r->fog.enabled = 0;
  }
  // Effects go into the depth-sorted list, drawn back to front with the other translucent things.
  effects.Join();
  // The depth-sorted list, effects included, is drawn before this side's guide.
  r->DrawZsd();
  if (Guide* guide = playerGuide(side)) guide->draw();
}

bool Engine::stateHash(uint64_t* hash) const {
  StateHash h;
  // Fields are hashed in a fixed order, and the random state only when seeded.
  h.u32(frame_);
  if (const OMB_RANDOM* random = seededRandom()) {
    h.u32(random->i).u32(random->j);
    for (uint32_t word : random->x) h.u32(word);
  }
  h.i32(quiescenceOwner_).i32(quiescenceLeft_).u32(stage_.frame);
  auto vec = [&h](const FixedVec3& v) { h.i32(v.x).i32(v.y).i32(v.z); };
  for (const auto& player : players_) {
    if (!player) {
      // An empty slot hashes a single 0 marker, and a present one a 1 before its fields.
      h.u32(0);
      continue;
    }
    h.u32(1);
    vec(player->position);
    h.f32(player->rotation.x)
        .f32(player->rotation.y)
        .f32(player->rotation.z)
        .f32(player->rotation.w);
    h.i32(player->rotationAngle).i32(player->rotationTrack);
    vec(player->velocity);
    vec(player->target);
    vec(player->acceleration);
    vec(player->bias);
    h.u32(player->moveResult);
    vec(player->extents.saved);
    h.i32(player->extents.radius).i32(player->extents.top).i32(player->extents.bottom);
    h.u32(player->damageFlag).i32(player->damageAngleValue);
    h.u32(uint32_t(player->parameters.size()));
    for (const PlayerParameter& p : player->parameters) h.i32(p.value).i32(p.min).i32(p.max);
    // The active attack is hashed by its index in the list, -1 for none, so the value does not
    // depend on addresses.
    int32_t active = -1;
    for (size_t i = 0; i < player->attacks().size(); ++i) {
      if (player->attacks()[i].get() == player->activeAttack) active = int32_t(i);
    }
    h.i32(active);
  }
  // Only the values of the system parameters are hashed.
  for (const PlayerParameter& p : parameters_.system) h.i32(p.value);
  if (bullets_) bullets_->hash(h);
  scoreTips_.hash(h);
  *hash = h.value();
  return true;
}

::Engine* createEngine(System& system, EngineStart& start) {
  auto* engine = new Engine();
  // A setup of another type, or none, falls back to a default EngineSetup.
  const auto* setup = std::any_cast<EngineSetup>(&start.setup);
  engine->setup(&system, setup != nullptr ? *setup : EngineSetup{});
  return engine;
}

}  // namespace rond
