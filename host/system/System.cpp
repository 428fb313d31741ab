/*
 * Runs the application object. init brings up the network session, the main window, the device,
 * sound, the renderer, the input trackers, the music player and the stored parameters, in that
 * order, and the destructor releases them in its own fixed order. CreateSeManager records the
 * sound-effect manager it builds in seManager_, and resetRenderer reads that pointer after each
 * new renderer's Create to reapply the volumes. Engines arrive as owned raw pointers through
 * queueEngine; runEngines runs and deletes each one and rebuilds the renderer in between. The
 * parameters are read once in init and written back by saveParameters through a durable replace.
 */
#include "host/system/System.h"

#include "foundation/dbtl/DFile.h"
#include "foundation/file/File.h"
#include "foundation/lerr/LExceptGame.h"
#include "foundation/lfm/lfmPack.h"
#include "foundation/omb/file/ombFile.h"
#include "foundation/omb/file/ombFileModule.h"
#include "foundation/omb/file/ombPath.h"
#include "foundation/omb/ombLog.h"
#include "foundation/omb/ombMsw.h"
#include "foundation/omb/ombMswAppData.h"
#include "host/config/Config.h"
#include "host/config/ConfigNetHost.h"
#include "host/engine/Engine.h"
#include "host/engine/EnginePostEffect.h"
#include "model/L3DHandles.h"
#include "model/effect/L3DEffectManager.h"
#include "model/load/Da3dObject.h"
#include "model/object/L3DObjectInstance.h"
#include "net/session/Net.h"
#include "platform/kernel/DurableReplace.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/RecursiveMutex.h"
#include "platform/text/Utf8.h"
#include "platform/window/Window.h"
#include "render/device/l3dInit.h"
#include "script/ScriptManager.h"
#include "sound/se/LSeManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// kRepeatWindow and kQuickWindow are passed to each button tracker's create in init.
constexpr const char* kInitTag = "System::init";
constexpr uint32_t kRepeatWindow = 20;
constexpr uint32_t kQuickWindow = 10;

void ioError(const char* tag) {
  ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] ファイル操作でエラーが発生しました。", tag);
}

// The first call, made without a buffer, gives the native length; the string is sized to it. The
// second call writes into the string and is given one more unit, for the terminator that data()
// provides past the end.
std::string nativePath(const std::u16string& path) {
  // The expansion reads the application's sub-directory, which the file lock guards.
  platform::RecursiveMutexHold hold(ombFileLock());
  std::u16string native(ombPathToNative(nullptr, 0, path.c_str()), u'\0');
  ombPathToNative(native.data(), static_cast<uint32_t>(native.size() + 1), path.c_str());
  return platform::utf16ToUtf8(native);
}

}  // namespace

// The sound-effect manager behind the renderer's interface.
class System::SeManager : public L3DSeManagerLink {
 public:
  // Clears the owner's pointer only while it still points here, so a manager recorded later by
  // CreateSeManager is not lost.
  ~SeManager() override {
    if (owner != nullptr && owner->seManager_ == this) owner->seManager_ = nullptr;
  }
  bool HasActiveVoice() const override { return manager->_GetActiveVoices() != nullptr; }
  void StopFirstActiveVoice() override { manager->_StopVoice(manager->_GetActiveVoices()); }

  System* owner = nullptr;
  std::unique_ptr<LSeManager> manager;
};

// System implements both L3DWindow and L3DPack, and the device is handed this object as each.
System::System(int32_t pack) : pack_(pack), device_(this, this) {}

std::u16string System::parameterFilePath() { return ombMswAppDataFileName(u"prm"); }

// Removes leftovers of both saved files: the settings file and the parameter file.
void System::removeSaveLeftovers() {
  platform::removeReplaceLeftovers(platform::utf16ToUtf8(ombMswIniFileName()));
  platform::removeReplaceLeftovers(nativePath(parameterFilePath()));
}

void System::init(Config* config) {
  config_ = config;
  scripts_ = std::make_unique<ScriptManager>();
  netHost_ = std::make_unique<ConfigNetHost>(*config);
  // netSetup may give null. session_ then stays the NoSession it starts with, and networked below
  // is false.
  if (Net* net = netSetup(*netHost_)) session_ = std::make_unique<NetEngineSession>(net);
  const bool networked = session_->active();

  OMB_MSW_WINDOW_DESC description;
  description.flags = OMB_MSW_WINDOW_KEY_HOOK;
  description.icon = 107;
  description.title = config->title;
  description.width = config->display.width;
  description.height = config->display.height;
  // Every mode other than the window mode opens full screen.
  description.fullScreen = config->display.mode != CONFIG_MODE_WINDOW;
  if (!createMainWindow(description)) {
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] メインウインドウが作成できませんでした。", kInitTag);
  }
  void* handle = window_->window->handle();
  ombMswSetOwnerWindow(handle);
  // The session's waits keep the window answering.
  netHost_->setWindowPump([this] {
    if (window_ == nullptr) return true;
    ombMswWindowUpdate(window_);
    return !window_->quitRequested;
  });

  uint32_t adapter = config->display.adapter;
  // The configured Direct3D ordinal becomes an index into the 3D library's adapter list.
  translateAdapter(adapter);
  uint32_t bits = 0, width = 0, height = 0;
  // In the window mode the bits, width and height stay 0.
  switch (config->display.mode) {
    case CONFIG_MODE_FULL32:
    case CONFIG_MODE_FULL16:
      bits = config->display.mode == CONFIG_MODE_FULL32 ? 32 : 16;
      width = uint32_t(config->display.width);
      height = uint32_t(config->display.height);
      break;
    case CONFIG_MODE_WINDOW:
      break;
    default:
      ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] 内部エラー(MSW->QZ 3D変換 1)", kInitTag);
  }
  uint32_t options = L3DDEV_CREATE_MIPMAP;
  if (config->display.mode == CONFIG_MODE_WINDOW) options |= L3DDEV_CREATE_WINDOW;
  if (config->display.flags & CONFIG_DISPLAY_COMPRESS) options |= L3DDEV_CREATE_COMPRESS;
  // The no-flip flag and a networked session both ask the device for immediate presentation.
  if ((config->display.flags & CONFIG_DISPLAY_NO_FLIP) || networked)
    options |= L3DDEV_CREATE_IMMEDIATE;
  device_.Create(adapter, handle, bits, width, height, uint32_t(config->display.multisample),
                 options);
  sound_.Create(handle);
  // Every volume starts at 1. resetRenderer applies them to the sound-effect types just after.
  for (float& volume : volumes_) volume = 1.0f;
  resetRenderer();

  input_ = std::make_unique<InputManager>();
  input_->init(config->input, handle, networked ? InputSession::Network : InputSession::None,
               scripts_.get());
  // With a network session, slot 0's controller feeds localInput_, which the session reads, and
  // each slot's source comes from the session. Without one, each slot takes its own controller.
  // Slots that have no source get no tracker.
  for (uint32_t slot = 0; slot < SYSTEM_PLAYERS; ++slot) {
    InputSource source;
    bool has = false;
    if (networked) {
      if (slot == 0) {
        input_->getControllerSource(0, localInput_);
        session_->setLocalInput(&localInput_);
      }
      has = session_->playerInput(slot, source);
    } else {
      has = input_->getControllerSource(slot, source);
    }
    if (has && !trackers_[slot].create(source, kRepeatWindow, kQuickWindow)) {
      ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] 内部エラー(can't create input engine)", kInitTag);
    }
  }
  bgm_ = std::make_unique<BgmPlayer>(this);
  loadParameters();
  // Set last: saveParameters writes nothing unless init got this far.
  flags_ |= SYSTEM_FLAG_INITIALISED;
}

// For example, ordinals 0 and 2 share identifier X and adapter is 2, so same is 1. If the
// library's list is X, Y, X, the first X uses up same and the second gives index 2. If the list is
// X, X, the second gives index 1.
void System::translateAdapter(uint32_t& adapter) const {
  d3d9::IDirect3D9* d3d = l3dGetDirect3D();
  d3d9::D3DADAPTER_IDENTIFIER9 wanted{};
  bool found = false;
  // A negative result is a failure, and adapter is then left unchanged.
  if (d3d != nullptr && d3d->GetAdapterIdentifier(adapter, 0, &wanted) >= 0) {
    // The 3D library lists only usable adapters, so the ordinal becomes the place among the
    // entries of the same device identifier.
    uint32_t same = 0;
    for (uint32_t ordinal = 0; ordinal < adapter; ++ordinal) {
      d3d9::D3DADAPTER_IDENTIFIER9 other{};
      if (d3d->GetAdapterIdentifier(ordinal, 0, &other) >= 0 &&
          std::memcmp(&other.DeviceIdentifier, &wanted.DeviceIdentifier,
                      sizeof wanted.DeviceIdentifier) == 0) {
        ++same;
      }
    }
    const L3D_ADAPTER_LIST& list = l3dGetAdapterList();
    for (uint32_t i = 0; i < list.count; ++i) {
      if (std::memcmp(&list.adapters.Get()[i].identifier.DeviceIdentifier, &wanted.DeviceIdentifier,
                      sizeof wanted.DeviceIdentifier) != 0) {
        continue;
      }
      if (same == 0) {
        adapter = i;
        found = true;
        break;
      }
      --same;
    }
  }
  // When no entry matches, adapter keeps its old value and the error is logged.
  if (!found) ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] 内部エラー(MSW->QZ 3D変換 0)", kInitTag);
}

// The music is stopped and the old renderer destroyed before the new one is built. The new
// renderer's settings are read from the pack's sys/renderer.csa.
void System::resetRenderer() {
  if (bgm_) bgm_->stop();
  renderer_.reset();
  renderer_ = std::make_unique<L3DRenderer>(this);
  dbtl::DFile file;
  lfmOpenPackData(pack_, file, "sys/renderer.csa");
  renderer_->Create(dbtl::rcptr<L3DDevice>::Borrow(&device_),
                    sound_.IsCreated() ? dbtl::rcptr<dbtl::DsndManager>::Borrow(&sound_)
                                       : dbtl::rcptr<dbtl::DsndManager>(),
                    file);
  if (seManager_ != nullptr) {
    LSeManager& se = *seManager_->manager;
    se.ReserveTypeSettings();
    // Reapplies each stored volume, by type index, to the sound-effect manager recorded for the
    // new renderer.
    for (uint32_t type = 0; type < BgmSystem::kVolumeCount; ++type) {
      se.configureTypeSetting(type, volumes_[type]);
    }
  }
  file.Close();
}

// Records the new manager as seManager_. The owner back-pointer lets its destructor clear that
// record.
dbtl::rcptr<L3DSeManagerLink> System::CreateSeManager(const dbtl::rcptr<dbtl::DsndManager>& sound,
                                                      float velocityFactor) {
  dbtl::rcptr<SeManager> link;
  link.Create(1);
  link->owner = this;
  link->manager = std::make_unique<LSeManager>(sound, velocityFactor);
  seManager_ = link.Get();
  return dbtl::rcptr<L3DSeManagerLink>(link);
}

dbtl::rcptr<L3DEffectManagerLink> System::CreateEffectManager(
    const dbtl::rcptr<L3DRenderer>& renderer) {
  dbtl::rcptr<L3DEffectManager> manager;
  manager.Create(1);
  manager->Create(renderer.Get());
  // An effect manager built while no sound-effect manager is recorded gets none.
  if (seManager_ != nullptr) manager->SetSeManager(seManager_->manager.get());
  return dbtl::rcptr<L3DEffectManagerLink>(manager);
}

L3DEffectManager* System::effectManager() const {
  if (renderer_ == nullptr) return nullptr;
  // The dynamic_cast gives null when the renderer's effect manager is of another type.
  return dynamic_cast<L3DEffectManager*>(renderer_->GetEffectManager().Get());
}

dbtl::rcptr<L3DObjectInstance> System::CreateObjectInstance(L3DRenderer& renderer,
                                                            const dbtl::rcptr<L3DObjectData>& data,
                                                            const L3DTextureResolver& resolver) {
  // The managers of the renderer that asks, which need not be the one the System holds now
  // (a renderer being replaced still releases and may build its own).
  L3DModelServices services;
  services.renderer = &renderer;
  // A sound-effect link of another type leaves services.seManager unset.
  if (auto* se = dynamic_cast<SeManager*>(renderer.GetSeManager().Get())) {
    services.seManager = se->manager.get();
  }
  services.effects = dynamic_cast<L3DEffectManager*>(renderer.GetEffectManager().Get());
  services.random = &renderer.GetRandom();
  services.names = &renderer.GetNnidTable();
  services.pack = pack_;
  auto instance = l3dNewObject<L3DObjectInstance>();
  instance->Create(services, data, resolver);
  return instance;
}

void System::ReleaseInstance(L3DObjectInstance* instance) { l3dReleaseObjectInstance(instance); }

dbtl::rcptr<L3DTexture> System::LoadTexture(const char16_t* directory, const char16_t* name) {
  L3DModelServices services;
  // The current renderer, which is null before the first resetRenderer.
  services.renderer = renderer();
  services.pack = pack_;
  return da3dLoadTextureInDir(services, directory, name, 0);
}

bool System::LoadWaterModel(const char16_t* directory, const char16_t* name,
                            PostEffectWaterModel& model) {
  return engineReadWaterModel(*this, directory, name, model);
}

// Outputs are left untouched for any window other than the main one. The border comes from
// adjusting an empty rectangle for the current style. For example, a 816 x 639 frame with a 16 x
// 39 border gives 800 x 600; a negative difference gives 0.
void System::GetClientSize(d3d9::HWND window, uint32_t& width, uint32_t& height) const {
  if (window_ == nullptr || window_->window == nullptr || window != window_->window->handle()) {
    return;
  }
  const platform::window::WindowState state = window_->window->state();
  const platform::window::Rect border =
      platform::window::backend().adjustRect({0, 0, 0, 0}, state.fullScreen);
  const int32_t w = state.frame.width() - border.width();
  const int32_t h = state.frame.height() - border.height();
  width = w > 0 ? uint32_t(w) : 0;
  height = h > 0 ? uint32_t(h) : 0;
}

void System::runEngines() {
  while (next_ != nullptr) {
    // next_ is cleared before run, so an engine queued during run is the next one taken. current_
    // lets the destructor delete an engine whose run did not return.
    current_ = std::exchange(next_, nullptr);
    current_->run();
    delete std::exchange(current_, nullptr);
    // Each engine gets its own fresh renderer.
    resetRenderer();
  }
}

void System::setSession(std::unique_ptr<EngineSession> session) {
  // An empty pointer becomes a NoSession, so session() always has an object to return.
  session_ = session ? std::move(session) : std::make_unique<NoSession>();
}

LSeManager* System::seManager() const {
  return seManager_ != nullptr ? seManager_->manager.get() : nullptr;
}

void System::queueEngine(Engine* engine) {
  // Queuing the engine already queued does not delete it.
  if (next_ != engine) delete next_;
  next_ = engine;
}

void System::updateFrame() {
  ombMswWindowUpdate(window_);
  if (input_) input_->update();
  // The close request is consumed every frame. It ends the game only without an active session,
  // while a quit request always does.
  const bool close = std::exchange(window_->closeRequested, false);
  if ((close && !session_->active()) || window_->quitRequested) flags_ |= SYSTEM_FLAG_QUIT;
}

void System::signalNetReady() { session_->setReady(); }

void System::resizeIntegerParameters(uint32_t n) {
  // These only grow; new integers are 0 and new strings empty.
  if (n > parameters_.integers.size()) parameters_.integers.resize(n, 0);
}

void System::resizeStringParameters(uint32_t n) {
  if (n > parameters_.strings.size()) parameters_.strings.resize(n);
}

bool System::createMainWindow(const OMB_MSW_WINDOW_DESC& description) {
  // Any existing main window is destroyed first.
  destroyMainWindow();
  window_ = ombMswWindowCreate(&description);
  return window_ != nullptr;
}

void System::destroyMainWindow() { ombMswWindowDestroy(std::exchange(window_, nullptr)); }

void System::loadParameters() {
  const std::u16string path = parameterFilePath();
  // A folder in the file's place can be neither read nor replaced at the end: the game's
  // progress would be lost, so the game does not start.
  if (platform::pathKind(nativePath(path)) == platform::PathKind::Directory) {
    ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] parameter file \"%ls\" is a directory", kInitTag,
                 path.c_str());
    ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] \"%ls\"を開けません。", "File::create", path.c_str());
    return;
  }
  // Any answer other than 1 is treated as a missing file, and the parameters keep their current
  // values.
  if (ombFileIsExist(0, path.c_str()) != 1) {
    ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] parameter file \"%ls\" isn't exist", kInitTag,
                 path.c_str());
    return;
  }
  ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] load paramete file \"%ls\"", kInitTag,
               path.c_str());
  File file;
  file.create(path.c_str(), 0, 0);
  const uint32_t size = file.getSize();
  std::vector<uint8_t> bytes(size);
  if (size != 0) file.read(bytes.data(), size);
  file.close();
  Parsed<SystemParameters> parsed = parseSystemParameters(bytes);
  // A file that fails to parse changes nothing; the log names the read step that ran short.
  if (!parsed) {
    ioError(systemParameterReadTag(parsed.error().code));
    return;
  }
  const SystemParameters& loaded = parsed.value();
  // The vectors only grow, so stored entries beyond the file's counts stay. For example, 10
  // integers with a file of 6 replace the first 6 and keep the last 4.
  resizeIntegerParameters(uint32_t(loaded.integers.size()));
  std::copy(loaded.integers.begin(), loaded.integers.end(), parameters_.integers.begin());
  resizeStringParameters(uint32_t(loaded.strings.size()));
  std::copy(loaded.strings.begin(), loaded.strings.end(), parameters_.strings.begin());
  parameters_.trailing = loaded.trailing;
}

bool System::writeParameters(const std::u16string& path) {
  const std::vector<uint8_t> bytes = writeSystemParameters(parameters_);
  const platform::ReplaceResult result = platform::replaceFileDurably(
      nativePath(path),
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Each stage of the replace that fails is logged under the tag of the matching file operation.
  switch (result) {
    case platform::ReplaceResult::Done:
      return true;
    case platform::ReplaceResult::Create:
      ombLogPrintf(OMB_LOG_ERROR, u"Error: [%s] \"%ls\"を開けません。", "File::create",
                   path.c_str());
      break;
    case platform::ReplaceResult::Write:
      ioError("File::writeString");
      break;
    case platform::ReplaceResult::Rename:
    case platform::ReplaceResult::Sync:
      ioError("File::close");
      break;
  }
  return false;
}

bool System::saveParameters() {
  // Before init completes, nothing is written, and the result is true.
  if ((flags_ & SYSTEM_FLAG_INITIALISED) == 0) return true;
  try {
    ombLogPrintf(OMB_LOG_MESSAGE, u"Message: [%s] save parameter file", "System::~System");
    return writeParameters(parameterFilePath());
  } catch (const LExceptGame&) {
    // Logged and queued where it was raised; the previous file stays, and no temporary one.
    return false;
  }
}

System::~System() {
  // Engines go first, while every service they may release into still exists. The parameters are
  // cleared without saving.
  delete std::exchange(next_, nullptr);
  delete std::exchange(current_, nullptr);
  parameters_ = {};
  bgm_.reset();
  ombMswSetOwnerWindow(nullptr);
  for (ButtonStateHolder& tracker : trackers_) tracker.release();
  input_.reset();
  renderer_.reset();
  sound_.Release();
  device_.Release();
  // The pump is cleared before the window it updates is destroyed.
  if (netHost_) netHost_->setWindowPump(nullptr);
  destroyMainWindow();
  try {
    // The shutdown delivers what is unsent; a failure there was logged and told to the lounge.
    session_->release();
  } catch (const LExceptGame&) {
  }
  // A NoSession replaces the released session, so session() still has an object during the rest of
  // the teardown.
  session_ = std::make_unique<NoSession>();
  netHost_.reset();
  scripts_.reset();
  flags_ = 0;
}
