/*
 * Implements DEvent over a heap DEventObject that wraps a platform::Event. An unnamed event
 * belongs to one DEvent and is deleted by its Close. A named event is shared through a
 * process-wide name table under a mutex: Create joins an existing entry and raises its holder
 * count, and Close drops one holder, removing and deleting the entry at zero. Set, Reset, Pulse
 * and Wait forward to the platform event and fail when no event is held.
 */
#include "foundation/dbtl/DEvent.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace dbtl {

namespace detail {

struct DEventObject {
  DEventObject(platform::EventReset reset, platform::EventInitial initial)
      : event(reset, initial) {}
  platform::Event event;
  std::string name;  // empty for a private event
  // Counts the DEvent objects sharing a named event; a private event keeps 1 and is deleted
  // without looking at it.
  uint32_t holders = 1;
};

}  // namespace detail

namespace {

// Named events of the process. An entry lives while any DEvent holds it.
struct NamedEvents {
  std::mutex lock;
  // The transparent comparator lets find take the string_view of the caller's name without
  // building a std::string.
  std::map<std::string, detail::DEventObject*, std::less<>> byName;
};

NamedEvents& namedEvents() {
  // A function-local static, built on first use.
  static NamedEvents table;
  return table;
}

}  // namespace

DEvent::~DEvent() { Close(); }

bool DEvent::Create(platform::EventInitial initial, platform::EventReset reset, const char* name,
                    const void* /*security*/) {
  if (m_handle) {
    return false;
  }
  if (!name) {
    m_handle = new detail::DEventObject(reset, initial);
    return true;
  }
  NamedEvents& named = namedEvents();
  std::lock_guard<std::mutex> hold(named.lock);
  auto found = named.byName.find(std::string_view(name));
  // Joining an existing name ignores this call's reset and initial arguments: the first creator's
  // settings hold.
  if (found != named.byName.end()) {
    ++found->second->holders;
    m_handle = found->second;
    return true;
  }
  auto object = std::make_unique<detail::DEventObject>(reset, initial);
  object->name = name;
  // The object stays owned by the unique_ptr until emplace succeeds, so a throwing insert frees
  // it.
  named.byName.emplace(object->name, object.get());
  m_handle = object.release();
  return true;
}

bool DEvent::Close() {
  // The handle is cleared first, so a second Close (or the destructor after Close) finds nothing
  // and returns true.
  detail::DEventObject* object = m_handle;
  m_handle = nullptr;
  if (!object) {
    return true;
  }
  if (object->name.empty()) {
    delete object;
    return true;
  }
  NamedEvents& named = namedEvents();
  std::lock_guard<std::mutex> hold(named.lock);
  // Decremented under the same lock Create increments under, so a concurrent Create cannot join an
  // entry that is being deleted.
  if (--object->holders == 0) {
    named.byName.erase(object->name);
    delete object;
  }
  return true;
}

// Wait(0) does not block; Poll is true for a timeout and also for kWaitFailed, since both differ
// from kWaitSignalled.
bool DEvent::Poll() { return Wait(0) != kWaitSignalled; }

uint32_t DEvent::Wait(uint32_t milliseconds) {
  if (!m_handle) {
    return kWaitFailed;
  }
  static_assert(kInfinite == platform::Event::kInfinite &&
                kWaitTimedOut == platform::Event::kTimedOut &&
                kWaitSignalled == platform::Event::kSignalled);
  return m_handle->event.wait(milliseconds);
}

bool DEvent::Unlock() { return Set(); }

bool DEvent::Set() {
  if (!m_handle) {
    return false;
  }
  m_handle->event.set();
  return true;
}

bool DEvent::Reset() {
  if (!m_handle) {
    return false;
  }
  m_handle->event.reset();
  return true;
}

bool DEvent::Pulse() {
  if (!m_handle) {
    return false;
  }
  m_handle->event.pulse();
  return true;
}

std::size_t DEvent::_Waiting() const { return m_handle ? m_handle->event.waiting() : 0; }

platform::Event* DEvent::_GetEvent() const { return m_handle ? &m_handle->event : nullptr; }

}  // namespace dbtl
