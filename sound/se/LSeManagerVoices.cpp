/*
 * Play gives a sound one of its voices, starts it and puts it at the head of the active list
 * m_active; a voice whose sound has the slave or stop flag and that is given a key is also chained
 * under that key in m_keys. Update walks the active list, stops the voices whose set no longer
 * plays and moves slave voices, then commits the listener's deferred settings. _StopVoice undoes
 * both links and gives back the group reference that Play took, and it returns at once for a voice
 * that is not active. DetachOwner cuts a key's voices off from their source and stops those with
 * the stop flag.
 */
#include "foundation/lerr/lerr.h"
#include "foundation/lerr/lerrText.h"
#include "sound/group/SeGroupFile.h"
#include "sound/se/LSeManager.h"

#include <cstring>

// Playing, stopping and following voices; the active list and the owner keys.

namespace {

// The key table's index is a signed 32-bit word with -1 for none.
constexpr uint64_t kKeyLimit = 0xFFFFFFFEull;

}  // namespace

// Only the velocity is scaled: with a factor of 0.5, a velocity of (2, 0, 0) is sent as (1, 0, 0).
void LSeManager::_ApplyPosition(_VOICEINFO& voice) {
  const float* p = voice.position;
  const float* v = voice.velocity;
  voice.set->SetPosition(p[0], p[1], p[2]);
  voice.set->SetVelocity(v[0] * m_velocityFactor, v[1] * m_velocityFactor, v[2] * m_velocityFactor);
}

void LSeManager::Play(uint32_t number, _GROUPINFO* group, const void* key,
                      const LSePositionSource* source) {
  _SEINFO* sound = _FindSound(group, number);
  // A sound whose load left it no voices returns here, before the group's reference count is
  // touched.
  if (sound == nullptr || sound->voices.empty()) return;

  // The chosen voice's age is reset to 0 below, so age counts the plays of this sound since that
  // voice last started.
  for (_VOICEINFO& v : sound->voices) ++v.age;
  // Taken before a busy voice is stopped, because that stop gives back its own reference and could
  // otherwise bring the group to 0 and destroy it.
  ++group->references;  // for the voice started here, given back when it stops
  _VOICEINFO* voice = nullptr;
  for (_VOICEINFO& v : sound->voices) {
    if ((v.state & _VOICEINFO::ACTIVE) == 0) {
      voice = &v;
      break;
    }
  }
  // All voices are busy, so the one with the highest age is taken; on a tie the first one wins.
  // With ages 4 and 2 after the increment, voice 0 is stolen.
  if (voice == nullptr) {
    voice = &sound->voices[0];
    for (_VOICEINFO& v : sound->voices) {
      if (v.age > voice->age) voice = &v;
    }
    _StopVoice(voice);
  }

  voice->state |= _VOICEINFO::ACTIVE;
  voice->age = 0;
  voice->source = source;
  if (sound->flags & kSeFlag3d) {
    if (source != nullptr) {
      std::memcpy(voice->position, source->position, sizeof voice->position);
      std::memcpy(voice->velocity, source->velocity, sizeof voice->velocity);
    } else {
      std::memset(voice->position, 0, sizeof voice->position);
      std::memset(voice->velocity, 0, sizeof voice->velocity);
    }
    _ApplyPosition(*voice);
  }
  // The volume comes from the group's type, which LoadGroup checked against m_typeVolumes.
  voice->set->Play(m_typeVolumes[group->type]);

  voice->prev = nullptr;
  voice->next = m_active;
  if (m_active != nullptr) m_active->prev = voice;
  m_active = voice;

  // Only these sounds with a non-null key are chained under an owner; other voices stay out of
  // m_keys.
  if ((sound->flags & (kSeFlagSlave | kSeFlagStop)) != 0 && key != nullptr) _LinkKey(*voice, key);
}

void LSeManager::_LinkKey(_VOICEINFO& voice, const void* key) {
  size_t index = 0;
  while (index < m_keys.size() && m_keys[index].key != key) ++index;
  if (index == m_keys.size()) {
    if (m_keys.size() >= kKeyLimit) {
      lerrFatal("%s", lerrText(u"[LSeManager::Play] キーリストの最大数に達しました").c_str());
    }
    // The table grows 128 keys at a time.
    if (m_keys.size() == m_keys.capacity()) m_keys.reserve(m_keys.size() + 128);
    m_keys.push_back({key, nullptr});
  }
  _KEYINFO& entry = m_keys[index];
  voice.key = static_cast<int32_t>(index);
  voice.keyPrev = nullptr;
  voice.keyNext = entry.first;
  if (entry.first != nullptr) entry.first->keyPrev = &voice;
  entry.first = &voice;
}

// This expects the voice to be linked, because it indexes m_keys with voice.key.
void LSeManager::_UnlinkKey(_VOICEINFO& voice) {
  const auto index = static_cast<size_t>(voice.key);
  if (voice.keyPrev != nullptr)
    voice.keyPrev->keyNext = voice.keyNext;
  else
    m_keys[index].first = voice.keyNext;
  if (voice.keyNext != nullptr) voice.keyNext->keyPrev = voice.keyPrev;
  voice.keyPrev = voice.keyNext = nullptr;
  voice.key = -1;
  if (m_keys[index].first != nullptr) return;
  // The chain is empty: the last key takes the freed place, and its voices learn the index.
  const size_t last = m_keys.size() - 1;
  // Example: with keys [A, B, C], once B's chain is empty C moves to index 1, its voices get key
  // 1, and the table shrinks to two entries.
  if (index != last) {
    m_keys[index] = m_keys[last];
    for (_VOICEINFO* v = m_keys[index].first; v != nullptr; v = v->keyNext) {
      v->key = static_cast<int32_t>(index);
    }
  }
  m_keys.pop_back();
}

void LSeManager::_StopVoice(_VOICEINFO* voice) {
  if ((voice->state & _VOICEINFO::ACTIVE) == 0) return;
  // The voice is marked inactive first, so the _StopVoice calls that UnloadGroup makes for this
  // group return at once for it.
  voice->state &= ~_VOICEINFO::ACTIVE;
  for (uint32_t i = 0; i < voice->set->GetVoiceCount(); ++i) voice->set->_GetVoice(i)->Stop();
  voice->source = nullptr;
  if (voice->prev != nullptr)
    voice->prev->next = voice->next;
  else
    m_active = voice->next;
  if (voice->next != nullptr) voice->next->prev = voice->prev;
  voice->prev = voice->next = nullptr;
  if (voice->key >= 0) _UnlinkKey(*voice);
  // This comes last, because it may erase the group, which owns this voice.
  UnloadGroup(voice->sound->group);
}

void LSeManager::Update() {
  for (_VOICEINFO* voice = m_active; voice != nullptr;) {
    // The next pointer is saved before the stop, because _StopVoice clears voice->next.
    _VOICEINFO* next = voice->next;
    if (!voice->set->IsPlaying()) {
      _StopVoice(voice);
    } else if (voice->sound->flags & kSeFlagSlave) {
      if (voice->source != nullptr) {
        std::memcpy(voice->position, voice->source->position, sizeof voice->position);
        std::memcpy(voice->velocity, voice->source->velocity, sizeof voice->velocity);
      } else {
        // A slave voice with no source drifts by its unscaled velocity on every Update.
        for (int i = 0; i < 3; ++i) voice->position[i] += voice->velocity[i];
      }
      _ApplyPosition(*voice);
    }
    voice = next;
  }
  // The commit comes after every position has been set, so the changes reach the listener
  // together.
  if (m_manager) {
    if (dsound::IDirectSound3DListener* listener = m_manager->GetListener()) {
      listener->CommitDeferredSettings();
    }
  }
}

void LSeManager::DetachOwner(const void* key) {
  int64_t found = -1;
  for (size_t i = 0; i < m_keys.size(); ++i) {
    if (m_keys[i].key == key) found = static_cast<int64_t>(i);
  }
  // The loop below follows the saved keyNext pointers, because stopping the last voice can remove
  // this entry or move another key into its index.
  if (found < 0) return;
  for (_VOICEINFO* voice = m_keys[static_cast<size_t>(found)].first; voice != nullptr;) {
    _VOICEINFO* next = voice->keyNext;
    voice->source = nullptr;
    if (voice->sound->flags & kSeFlagStop) _StopVoice(voice);
    voice = next;
  }
}
