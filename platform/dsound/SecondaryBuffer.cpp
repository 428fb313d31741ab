/*
 * A software-mixed secondary sound buffer built on a shared Mixer. create checks the description
 * and builds the SampleStore; the constructor attaches the buffer's Voice to the mixer and the
 * destructor detaches it. Methods that read or change the voice's playback state take the mixer's
 * lock, because the mixer reads the voice while mixing. Lock hands out pointers straight into the
 * sample bytes and records each region so Unlock can match it. Duplicates share the store but get
 * their own voice, and the Notify object forwards to its owning buffer.
 */
#include "platform/dsound/SecondaryBuffer.h"

#include "platform/dsound/Mixer.h"

#include <algorithm>
#include <cstring>

namespace dsound {

namespace {

// Any flag outside this set makes create fail.
constexpr uint32_t kKnownFlags = DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE |
                                 DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME |
                                 DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS |
                                 DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCDEFER;

constexpr uint32_t kLocations = DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE | DSBCAPS_LOCDEFER;

}  // namespace

HRESULT SecondaryBuffer::create(std::shared_ptr<Mixer> mixer, const DSBUFFERDESC& d,
                                IDirectSoundBuffer** buffer) {
  if ((d.dwFlags & ~kKnownFlags) != 0) return DSERR_INVALIDPARAM;
  // These are the location bits. Any two together, such as LOCHARDWARE with LOCSOFTWARE, fail the
  // check below.
  const uint32_t location = d.dwFlags & kLocations;
  if (location != 0 && location != DSBCAPS_LOCHARDWARE && location != DSBCAPS_LOCSOFTWARE &&
      location != DSBCAPS_LOCDEFER) {
    return DSERR_INVALIDPARAM;
  }
  // Everything is mixed in software, and no 3D processing exists.
  if (d.dwFlags & (DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D)) return DSERR_CONTROLUNAVAIL;
  if (!d.lpwfxFormat) return DSERR_INVALIDPARAM;
  if (!isPlayableFormat(*d.lpwfxFormat)) return DSERR_BADFORMAT;
  // The size must lie within the API limits and hold at least one whole frame of nBlockAlign
  // bytes.
  if (d.dwBufferBytes < DSBSIZE_MIN || d.dwBufferBytes > DSBSIZE_MAX ||
      d.dwBufferBytes < d.lpwfxFormat->nBlockAlign) {
    return DSERR_INVALIDPARAM;
  }
  WAVEFORMATEX format = *d.lpwfxFormat;
  // Only the fixed WAVEFORMATEX fields are kept, so cbSize 0 says no extra bytes follow; GetFormat
  // copies out at most this record.
  format.cbSize = 0;
  auto samples = std::make_shared<SampleStore>(format, d.dwBufferBytes);
  *buffer = new SecondaryBuffer(std::move(mixer), std::move(samples), d.dwFlags);
  return DS_OK;
}

SecondaryBuffer::SecondaryBuffer(std::shared_ptr<Mixer> mixer, std::shared_ptr<SampleStore> samples,
                                 uint32_t flags)
    : mixer_(std::move(mixer)), flags_(flags), voice_(std::move(samples)) {
  // The mixer's lock guards its voice list as well as every voice field.
  std::lock_guard<std::mutex> guard(mixer_->lock());
  mixer_->attachVoice(&voice_);
}

SecondaryBuffer::~SecondaryBuffer() {
  std::lock_guard<std::mutex> guard(mixer_->lock());
  mixer_->detachVoice(&voice_);
}

HRESULT SecondaryBuffer::duplicate(IDirectSoundBuffer** duplicate) {
  // The copy shares the sample store, so data written through either buffer is heard by both.
  // Position, play state, notifications and open locks start fresh; only volume and frequency are
  // copied below.
  auto* copy = new SecondaryBuffer(mixer_, voice_.samples(), flags_);
  std::lock_guard<std::mutex> guard(mixer_->lock());
  copy->voice_.setVolume(voice_.volume());
  copy->voice_.setFrequency(voice_.frequency());
  *duplicate = copy;
  return DS_OK;
}

HRESULT SecondaryBuffer::GetCaps(DSBCAPS* caps) {
  if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
  // Every buffer reports the software location, and LOCDEFER is replaced by it.
  caps->dwFlags = (flags_ & ~DSBCAPS_LOCDEFER) | DSBCAPS_LOCSOFTWARE;
  caps->dwBufferBytes = size();
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

HRESULT SecondaryBuffer::GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) {
  std::lock_guard<std::mutex> guard(mixer_->lock());
  const uint32_t align = voice_.samples()->format.nBlockAlign;
  // Byte cursors come from the voice's frame position; for example, frame 100 of 16-bit stereo
  // (align 4) gives 400.
  const uint32_t read = voice_.positionFrame() * align;
  if (!voice_.playing()) {
    if (playCursor) *playCursor = read;
    if (writeCursor) *writeCursor = read;
    return DS_OK;
  }
  // When this is zero, the position falls back to the one-period lead estimate below.
  const uint32_t unplayed = mixer_->unplayedFrames(voice_);
  if (unplayed != 0) {
    // An audio device plays behind the mixer: the play cursor is what it has played, the write
    // cursor where the mixer reads next (what lies between is mixed already).
    const uint64_t lag = std::min<uint64_t>(uint64_t(unplayed) * align, size() - align);
    // The lag is capped one frame short of the buffer. Example: size 8000, align 4, read 400 and
    // 300 unplayed frames give a lag of 1200; a looping buffer reports (400 + 8000 - 1200) % 8000
    // = 7200, while one played once clamps to 0.
    const uint64_t play =
        voice_.looping() ? (read + size() - lag) % size() : (read > lag ? read - lag : 0);
    if (playCursor) *playCursor = uint32_t(play);
    if (writeCursor) *writeCursor = read;
    return DS_OK;
  }
  if (playCursor) *playCursor = read;
  // While playing, the mixer may already have read up to one period past the play cursor.
  if (writeCursor)
    *writeCursor = uint32_t((read + uint64_t(mixer_->leadFrames()) * align) % size());
  return DS_OK;
}

HRESULT SecondaryBuffer::GetFormat(WAVEFORMATEX* format, uint32_t sizeAllocated,
                                   uint32_t* sizeWritten) {
  return copyFormat(voice_.samples()->format, format, sizeAllocated, sizeWritten);
}

HRESULT SecondaryBuffer::GetVolume(int32_t* volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> guard(mixer_->lock());
  *volume = voice_.volume();
  return DS_OK;
}

HRESULT SecondaryBuffer::GetFrequency(uint32_t* frequency) {
  if (!frequency) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> guard(mixer_->lock());
  *frequency =
      voice_.frequency() != 0 ? voice_.frequency() : voice_.samples()->format.nSamplesPerSec;
  return DS_OK;
}

HRESULT SecondaryBuffer::GetStatus(uint32_t* status) {
  if (!status) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(mixer_->lock());
  *status = 0;
  if (voice_.playing()) {
    *status |= DSBSTATUS_PLAYING;
    if (voice_.looping()) *status |= DSBSTATUS_LOOPING;
  }
  if (voice_.lost()) *status |= DSBSTATUS_BUFFERLOST;
  return DS_OK;
}

HRESULT SecondaryBuffer::Lock(uint32_t offset, uint32_t bytes, void** audio1, uint32_t* bytes1,
                              void** audio2, uint32_t* bytes2, uint32_t flags) {
  if (!audio1 || !bytes1) return DSERR_INVALIDPARAM;
  if (flags & ~(DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER)) return DSERR_INVALIDPARAM;
  if (flags & DSBLOCK_FROMWRITECURSOR) {
    uint32_t play = 0;
    // With FROMWRITECURSOR, the caller's offset is replaced by the current write cursor.
    GetCurrentPosition(&play, &offset);
  }
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = size();
  std::lock_guard<std::mutex> guard(mixer_->lock());
  if (voice_.lost()) return DSERR_BUFFERLOST;
  // This is checked after ENTIREBUFFER so that flag always yields a full-size lock. Zero bytes,
  // too many bytes or a start past the end all fail.
  if (offset >= size() || bytes == 0 || bytes > size()) return DSERR_INVALIDPARAM;
  // A region running past the end continues at the start of the buffer; without a second
  // pointer to receive that part, the lock stops at the end.
  uint8_t* base = voice_.samples()->bytes.data();
  // Example: size 1000, offset 900 and 300 bytes give a first part of 100 bytes at 900 and a
  // second part of 200 bytes from 0.
  LockedRegion r{base + offset, std::min(bytes, size() - offset), nullptr, 0};
  if (audio2 && r.firstBytes < bytes) {
    r.second = base;
    r.secondBytes = bytes - r.firstBytes;
  }
  *audio1 = r.first;
  *bytes1 = r.firstBytes;
  if (audio2) *audio2 = r.second;
  if (bytes2) *bytes2 = r.secondBytes;
  // The region is recorded so Unlock can check its pointers against a region actually handed out.
  // Several locks may be open at once.
  locks_.push_back(r);
  return DS_OK;
}

HRESULT SecondaryBuffer::Unlock(void* audio1, uint32_t bytes1, void* audio2, uint32_t bytes2) {
  std::lock_guard<std::mutex> guard(mixer_->lock());
  // An unlock may report fewer bytes than were locked, but the pointers must match. Without a
  // second pointer, the second byte count must be zero.
  const auto it = std::find_if(locks_.begin(), locks_.end(), [&](const LockedRegion& r) {
    return r.first == audio1 && bytes1 <= r.firstBytes &&
           (audio2 == nullptr ? bytes2 == 0 : audio2 == r.second && bytes2 <= r.secondBytes);
  });
  if (it == locks_.end()) return DSERR_INVALIDPARAM;
  // Each recorded region matches one Unlock, so unlocking the same region again fails.
  locks_.erase(it);
  return DS_OK;
}

HRESULT SecondaryBuffer::Play(uint32_t reserved, uint32_t priority, uint32_t flags) {
  constexpr uint32_t kTerminate =
      DSBPLAY_TERMINATEBY_TIME | DSBPLAY_TERMINATEBY_DISTANCE | DSBPLAY_TERMINATEBY_PRIORITY;
  constexpr uint32_t kKnown =
      DSBPLAY_LOOPING | DSBPLAY_LOCHARDWARE | DSBPLAY_LOCSOFTWARE | kTerminate;
  if (reserved != 0 || (flags & ~kKnown)) return DSERR_INVALIDPARAM;
  // Priorities and voice management belong to buffers whose placement is deferred to play time.
  const bool deferred = flags_ & DSBCAPS_LOCDEFER;
  // Buffers without LOCDEFER accept no priority, no termination flags and no LOCSOFTWARE.
  if (!deferred && (priority != 0 || (flags & (kTerminate | DSBPLAY_LOCSOFTWARE)))) {
    return DSERR_INVALIDPARAM;
  }
  // Hardware playback is refused even for deferred buffers.
  if (flags & DSBPLAY_LOCHARDWARE) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> guard(mixer_->lock());
  if (voice_.lost()) return DSERR_BUFFERLOST;
  if (!mixer_->open()) return DSERR_NODRIVER;
  // Software voices are never short, so a priority never has to end another voice; it is kept
  // as the buffer's play priority.
  priority_ = priority;
  // Play on a buffer already playing keeps its position and its mixedSinceStart count; only the
  // looping mode changes.
  voice_.start(flags & DSBPLAY_LOOPING);
  mixer_->startVoice(&voice_);
  return DS_OK;
}

HRESULT SecondaryBuffer::SetCurrentPosition(uint32_t position) {
  std::lock_guard<std::mutex> guard(mixer_->lock());
  if (position >= size()) return DSERR_INVALIDPARAM;
  // The byte position is rounded down to a frame (401 with align 4 gives frame 100). A
  // notification at that frame fires on the next mix.
  voice_.setPositionFrame(position / voice_.samples()->format.nBlockAlign);
  return DS_OK;
}

// A secondary buffer keeps the format it was created with.
HRESULT SecondaryBuffer::SetFormat(const WAVEFORMATEX*) { return DSERR_INVALIDCALL; }

HRESULT SecondaryBuffer::SetVolume(int32_t volume) {
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(mixer_->lock());
  voice_.setVolume(volume);
  return DS_OK;
}

HRESULT SecondaryBuffer::SetFrequency(uint32_t frequency) {
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  // ORIGINAL is stored unchanged, and GetFrequency and the voice read a stored 0 as the format's
  // own rate.
  if (frequency != DSBFREQUENCY_ORIGINAL &&
      (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) {
    return DSERR_INVALIDPARAM;
  }
  std::lock_guard<std::mutex> guard(mixer_->lock());
  voice_.setFrequency(frequency);
  return DS_OK;
}

HRESULT SecondaryBuffer::Stop() {
  std::lock_guard<std::mutex> guard(mixer_->lock());
  voice_.stop();  // the mixer drops stopped voices at its next period
  return DS_OK;
}

HRESULT SecondaryBuffer::Restore() {
  std::lock_guard<std::mutex> guard(mixer_->lock());
  // This only clears the lost flag. Position and play state are untouched, so a buffer stopped by
  // Voice::lose stays stopped until Play.
  voice_.restore();
  return DS_OK;
}

HRESULT SecondaryBuffer::Notify::QueryInterface(const IID& iid, void** object) {
  // The notify interface answers QueryInterface with the buffer's identity.
  return owner_.QueryInterface(iid, object);
}

HRESULT SecondaryBuffer::Notify::SetNotificationPositions(uint32_t count,
                                                          const DSBPOSITIONNOTIFY* positions) {
  if (count != 0 && !positions) return DSERR_INVALIDPARAM;
  for (uint32_t i = 0; i < count; ++i) {
    // Each entry needs an event and either an offset inside the buffer or the stop marker. One bad
    // entry rejects the whole set before anything changes.
    if (!positions[i].hEventNotify ||
        (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= owner_.size())) {
      return DSERR_INVALIDPARAM;
    }
  }
  std::lock_guard<std::mutex> guard(owner_.mixer_->lock());
  // Positions are fixed while the buffer plays.
  if (owner_.voice_.playing()) return DSERR_INVALIDCALL;
  owner_.mixer_->forgetSignals(&owner_.voice_);
  owner_.voice_.setNotifications(positions, count);
  return DS_OK;
}

}  // namespace dsound
