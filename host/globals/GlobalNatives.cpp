/*
 * Implements the script natives that all engines share, reaching the calling engine through the
 * machine's context and the System through that engine. The parameter natives read and write the
 * System's integer and string arrays in place: an index outside an array reads 0 or an empty
 * string and writes nothing. The screen size and game version come from the System's config, and
 * the session queries come from the engine's session, each with a fixed answer when there is none.
 * Each engine-queueing native takes its engine name from its own registered name. It runs that
 * engine's set-up reader on the table and queues the engine made from the result.
 */
#include "host/globals/GlobalNatives.h"

#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "foundation/omb/ombLog.h"
#include "host/config/Config.h"
#include "host/engine/CallingEngine.h"
#include "host/engine/Engine.h"
#include "host/engine/EngineFactory.h"
#include "host/engine/EngineSession.h"
#include "host/system/System.h"
#include "script/ScriptNative.h"
#include "sound/se/LSeManager.h"

#include <cmath>
#include <string>
#include <string_view>

namespace {

// Slots of a parameter array: a negative index or one at or beyond the count is outside.
template <class Array>
bool inside(const Array& array, int32_t index) {
  // The sign test runs first, so -1 is refused before the size_t cast could turn it into a huge
  // index; with 5 slots, index 5 fails the second test.
  return index >= 0 && size_t(index) < array.size();
}

// A reference to the System's own record, so writes through it change the parameters every later
// call sees.
SystemParameters& parameters(HSQUIRRELVM vm) { return callerSystem(vm).parameters(); }

int32_t globalGetIntegerParameterCount(HSQUIRRELVM vm) {
  return int32_t(parameters(vm).integers.size());
}

void globalSetIntegerParameterCount(HSQUIRRELVM vm, int32_t count) {
  // A negative count clamps to 0 before the unsigned cast, so -1 empties the array instead of
  // becoming 4294967295 slots.
  callerSystem(vm).resizeIntegerParameters(uint32_t(count < 0 ? 0 : count));
}

int32_t globalGetIntegerParameterValue(HSQUIRRELVM vm, int32_t index) {
  const auto& integers = parameters(vm).integers;
  return inside(integers, index) ? integers[size_t(index)] : 0;
}

void globalSetIntegerParameterValue(HSQUIRRELVM vm, int32_t index, int32_t value) {
  auto& integers = parameters(vm).integers;
  if (inside(integers, index)) integers[size_t(index)] = value;
}

void globalSetIntegerParameterFlag(HSQUIRRELVM vm, int32_t index, int32_t bits) {
  auto& integers = parameters(vm).integers;
  // Bits are ORed into the slot: 4 with bits 3 becomes 7, and unsetting bits 2 from 7 below gives
  // 5.
  if (inside(integers, index)) integers[size_t(index)] |= bits;
}

void globalUnsetIntegerParameterFlag(HSQUIRRELVM vm, int32_t index, int32_t bits) {
  auto& integers = parameters(vm).integers;
  if (inside(integers, index)) integers[size_t(index)] &= ~bits;
}

void globalSetStringParameterCount(HSQUIRRELVM vm, int32_t count) {
  callerSystem(vm).resizeStringParameters(uint32_t(count < 0 ? 0 : count));
}

const char16_t* globalGetStringParameterValue(HSQUIRRELVM vm, int32_t index) {
  const auto& strings = parameters(vm).strings;
  // The stored text ends at its first terminator, as the parameter file keeps it.
  return inside(strings, index) ? strings[size_t(index)].c_str() : u"";
}

void globalSetStringParameterValue(HSQUIRRELVM vm, int32_t index, const char16_t* text) {
  auto& strings = parameters(vm).strings;
  if (inside(strings, index)) strings[size_t(index)] = text;
}

ScriptObject globalGetScreenSize(HSQUIRRELVM vm) {
  const Config* config = callerSystem(vm).config();
  ScriptObject table = ScriptObject::newTable(vm);
  // Without a config both width and height read 0, but the table is still returned.
  table.setIntegerSlot(u"width", config != nullptr ? config->display.width : 0);
  table.setIntegerSlot(u"height", config != nullptr ? config->display.height : 0);
  return table;
}

int32_t globalGetGameVersion(HSQUIRRELVM vm) {
  const Config* config = callerSystem(vm).config();
  return config != nullptr ? config->gameVersion : 0;
}

bool globalIsDadEvoz(HSQUIRRELVM vm) { return callerEngine(vm).session().active(); }

int32_t globalGetDadEvozCount(HSQUIRRELVM vm) {
  const EngineSession& session = callerEngine(vm).session();
  // Without a session the count is 1 and, below, the id is -1.
  return session.active() ? session.playerCount() : 1;
}

int32_t globalGetDadEvozId(HSQUIRRELVM vm) {
  const EngineSession& session = callerEngine(vm).session();
  return session.active() ? session.playerIndex() : -1;
}

// The player's connect path as a number: 1 when that player reached the host over the NAT path,
// 0 otherwise and without a session.
int32_t globalGetDadEvozConnect(HSQUIRRELVM vm, int32_t player) {
  const EngineSession& session = callerEngine(vm).session();
  // The && stops the player lookup from running when there is no session.
  return session.active() && session.connected(player) ? 1 : 0;
}

bool globalIsDadEvozReady(HSQUIRRELVM vm) {
  const EngineSession& session = callerEngine(vm).session();
  // With no session this is always true, so a script waiting for readiness goes on at once.
  return !session.active() || session.isReady();
}

// The natives that queue the next engine, each named after the engine it hands its table to:
// "globalPrepareNext<Name>Engine" queues the engine registered as <name> in lower case.
constexpr const char16_t* kQueueingNatives[] = {
    u"globalPrepareNextSimpleEngine",
    u"globalPrepareNextBasicEngine",
    u"globalPrepareNextRondEngine",
    u"globalPrepareNextVellEngine",
};

// Cuts the prefix and suffix and lower-cases the rest: "globalPrepareNextRondEngine" has 27
// characters, and 27 - 17 - 6 leaves the 4 of "Rond", which becomes "rond".
std::u16string engineNameOf(std::u16string_view native) {
  constexpr std::u16string_view kPrefix = u"globalPrepareNext";
  constexpr std::u16string_view kSuffix = u"Engine";
  std::u16string name(
      native.substr(kPrefix.size(), native.size() - kPrefix.size() - kSuffix.size()));
  for (char16_t& c : name) {
    // Only A to Z change; any other character is kept as it is.
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return name;
}

// The engine's set-up reader reads the table, then the engine is made and queued. An engine
// that is not registered reads nothing and is reported by engineCreate.
template <size_t kNative>
void globalPrepareNextEngine(HSQUIRRELVM vm, ScriptObject table) {
  const std::u16string name = engineNameOf(kQueueingNatives[kNative]);
  EngineStart start;
  // When no reader is registered, start keeps its default values and the table is not read.
  if (EngineSetupReader read = engineSetupReader(name)) read(vm, table, start);
  System& system = callerSystem(vm);
  // A null result from engineCreate queues nothing, so any earlier queued engine stays.
  if (Engine* engine = engineCreate(name, system, start)) system.queueEngine(engine);
}

}  // namespace

Engine& callerEngine(HSQUIRRELVM vm) { return callingEngine<Engine>(vm); }

// Dereferences the engine's System pointer, so the calling engine must have been set up with a
// System.
System& callerSystem(HSQUIRRELVM vm) { return *callerEngine(vm).system(); }

void globalRequestExit(HSQUIRRELVM vm) { callerEngine(vm).requestExit(); }

void globalResetFrameController(HSQUIRRELVM vm) { callerEngine(vm).requestReset(); }

float randomUnitFloat(uint32_t word) {
  // Word 0x80000000 gives 0.5. Words from 0xFFFFFF80 upward round to 1.0 in single precision, so
  // the next line replaces them with 0.99999994.
  const float value = float(word) * 2.3283064e-10f;  // 2^-32
  return value < 1.0f ? value : std::nextafter(1.0f, 0.0f);
}

float globalGetRandomValue(HSQUIRRELVM vm) {
  // Each call takes the next word of the engine's seeded generator, so the values follow that
  // engine's seed in call order.
  return randomUnitFloat(ombRandomGetU32(callerEngine(vm).seededRandom()));
}

bool globalIsTaskEnable(HSQUIRRELVM vm) { return callerEngine(vm).taskEnabled(); }

void globalSetAudioVolume(HSQUIRRELVM vm, int32_t type, float volume) {
  // The System keeps three volumes, one per type of the sound-effect manager. Any other type is
  // the manager's range error, raised before anything is written past them.
  if (type < 0 || type >= int32_t(BgmSystem::kVolumeCount)) {
    // The check runs before the System is looked up. The type is formatted as unsigned, so -1 is
    // printed as 4294967295.
    lerrFatal(lerrText(u"[LSeManager::configureTypeSetting] 範囲外(%u)").c_str(), uint32_t(type));
  }
  System& system = callerSystem(vm);
  // The System keeps the volume even when there is no sound-effect manager; a manager that exists
  // gets the same value as well.
  system.setVolume(uint32_t(type), volume);
  if (LSeManager* se = system.seManager()) se->configureTypeSetting(uint32_t(type), volume);
}

bool globalIsDebugBuild() { return false; }

std::span<const ScriptNativeEntry> globalApiNatives() {
  // Built once, on the first call, and the same array is returned after that. The index of each
  // queueing template also picks its name from kQueueingNatives, so entries 0 to 3 stay paired.
  static const ScriptNativeEntry natives[] = {
      scriptNative(u"globalGetIntegerParameterCount", &globalGetIntegerParameterCount),
      scriptNative(u"globalSetIntegerParameterCount", &globalSetIntegerParameterCount),
      scriptNative(u"globalGetIntegerParameterValue", &globalGetIntegerParameterValue),
      scriptNative(u"globalSetIntegerParameterValue", &globalSetIntegerParameterValue),
      scriptNative(u"globalSetIntegerParameterFlag", &globalSetIntegerParameterFlag),
      scriptNative(u"globalUnsetIntegerParameterFlag", &globalUnsetIntegerParameterFlag),
      scriptNative(u"globalSetStringParameterCount", &globalSetStringParameterCount),
      scriptNative(u"globalGetStringParameterValue", &globalGetStringParameterValue),
      scriptNative(u"globalSetStringParameterValue", &globalSetStringParameterValue),
      scriptNative(u"globalIsDebugBuild", &globalIsDebugBuild),
      scriptNative(u"globalGetScreenSize", &globalGetScreenSize),
      scriptNative(u"globalIsDadEvoz", &globalIsDadEvoz),
      scriptNative(u"globalGetDadEvozCount", &globalGetDadEvozCount),
      scriptNative(u"globalGetDadEvozId", &globalGetDadEvozId),
      scriptNative(u"globalGetDadEvozConnect", &globalGetDadEvozConnect),
      scriptNative(u"globalIsDadEvozReady", &globalIsDadEvozReady),
      scriptNative(u"globalGetGameVersion", &globalGetGameVersion),
      scriptNative(kQueueingNatives[0], &globalPrepareNextEngine<0>),
      scriptNative(kQueueingNatives[1], &globalPrepareNextEngine<1>),
      scriptNative(kQueueingNatives[2], &globalPrepareNextEngine<2>),
      scriptNative(kQueueingNatives[3], &globalPrepareNextEngine<3>),
  };
  return natives;
}

// Binds every entry of globalApiNatives into the given table.
void registerGlobalApi(const ScriptObject& table) { registerNatives(table, globalApiNatives()); }
