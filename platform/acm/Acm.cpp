/*
 * Implements the compression manager's calls: suggesting a PCM format, opening a stream with a
 * converter chosen by source format tag, size queries, header preparation, conversion,
 * unpreparation and closing. A stream handle is a pointer to a heap `AcmStream`, and every call
 * first checks it against a process-wide set guarded by a mutex. The calls must come in order:
 * open, prepare a header, convert one or more times, unprepare, close. Headers are tracked by
 * address, together with the buffers and lengths recorded when they were prepared, and conversion
 * refuses any header not prepared on that stream.
 */
#include "platform/acm/Acm.h"

#include "platform/acm/Converter.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <vector>

namespace acm {

// A header as it was prepared: a conversion may use shorter lengths than these but never other
// buffers, and unpreparing needs the header as it was.
struct PreparedHeader {
  // Identifies the caller's header by its address, so two header structs that share the same
  // buffers are still separate entries.
  const ACMSTREAMHEADER* header;
  uint8_t* source;
  uint32_t sourceLength;
  uint8_t* destination;
  uint32_t destinationLength;
};

// The object a handle points at; it owns its converter, and its prepared list records every header
// currently prepared on it.
struct AcmStream {
  std::unique_ptr<Converter> converter;
  std::vector<PreparedHeader> prepared;
};

namespace {

// Handles are checked against the streams that are open, so a closed or made-up handle is an
// error code and never a wild pointer.
struct OpenStreams {
  std::mutex lock;
  std::set<AcmStream*> streams;
};

// Built on first use and shared by every thread; the set and its mutex live for the whole process.
OpenStreams& openStreams() {
  static OpenStreams s;
  return s;
}

// Only tests membership; the lock is released on return.
bool isOpen(HACMSTREAM stream) {
  OpenStreams& s = openStreams();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.streams.count(stream) != 0;
}

// A PCM source may be given as the 16-byte record without `cbSize`, so only `kPcmFormatBytes` are
// read; other tags pass the record followed by its `cbSize` extra bytes.
std::span<const uint8_t> formatBytes(const WAVEFORMATEX* format) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(format);
  if (format->wFormatTag == WAVE_FORMAT_PCM) return {bytes, kPcmFormatBytes};
  return {bytes, sizeof(WAVEFORMATEX) + format->cbSize};
}

// Works on a copy, so converters see a defined `cbSize` of zero for PCM even when the caller's
// struct ends before that field.
WAVEFORMATEX destinationRecord(const WAVEFORMATEX* destination) {
  WAVEFORMATEX d = *destination;
  if (d.wFormatTag == WAVE_FORMAT_PCM) d.cbSize = 0;  // may be the 16-byte record
  return d;
}

// Null when no factory is registered for the tag or when the factory rejects the pair.
std::unique_ptr<Converter> makeConverter(const WAVEFORMATEX* source,
                                         const WAVEFORMATEX& destination) {
  const ConverterFactory factory = findConverter(source->wFormatTag);
  return factory ? factory(formatBytes(source), destination) : nullptr;
}

// Linear search by address; the returned pointer points into the vector and is valid only until
// that vector changes.
PreparedHeader* findPrepared(AcmStream* stream, const ACMSTREAMHEADER* header) {
  for (PreparedHeader& p : stream->prepared) {
    if (p.header == header) return &p;
  }
  return nullptr;
}

}  // namespace

MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          uint32_t destinationBytes, uint32_t flags) {
  constexpr uint32_t kKnown = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                              ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
  // Only the built-in converters are offered, so any driver handle is refused.
  if (driver) return MMSYSERR_INVALHANDLE;
  if (flags & ~kKnown) return MMSYSERR_INVALFLAG;
  if (!source || !destination || destinationBytes < kPcmFormatBytes) return MMSYSERR_INVALPARAM;

  // Only PCM is ever suggested; the flags name the fields of the destination that the caller
  // has fixed, and the rest follow the source.
  if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && destination->wFormatTag != WAVE_FORMAT_PCM) {
    return ACMERR_NOTPOSSIBLE;
  }
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  pcm.nChannels =
      (flags & ACM_FORMATSUGGESTF_NCHANNELS) ? destination->nChannels : source->nChannels;
  pcm.nSamplesPerSec = (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? destination->nSamplesPerSec
                                                                   : source->nSamplesPerSec;
  if (flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) {
    pcm.wBitsPerSample = destination->wBitsPerSample;
  } else {
    // A compressed source has no meaningful sample width for PCM, so 16 bits is the default.
    pcm.wBitsPerSample = source->wFormatTag == WAVE_FORMAT_PCM ? source->wBitsPerSample : 16;
  }
  // For example, 2 channels at 16 bits give `nBlockAlign` 4, and at 44100 Hz `nAvgBytesPerSec`
  // 176400.
  pcm.nBlockAlign = uint16_t(uint32_t(pcm.nChannels) * pcm.wBitsPerSample / 8);
  pcm.nAvgBytesPerSec = uint32_t(uint64_t(pcm.nSamplesPerSec) * pcm.nBlockAlign);
  // Rejects a byte rate that does not fit in 32 bits, then opens a trial converter to prove the
  // pair can be converted; the trial converter is discarded at once.
  if (pcm.nAvgBytesPerSec != uint64_t(pcm.nSamplesPerSec) * pcm.nBlockAlign ||
      !makeConverter(source, pcm)) {
    return ACMERR_NOTPOSSIBLE;
  }
  // Copies at most `destinationBytes`, so a 16-byte buffer receives the record without `cbSize`,
  // which is zero in any case.
  std::copy_n(reinterpret_cast<const uint8_t*>(&pcm),
              std::min<size_t>(destinationBytes, sizeof pcm),
              reinterpret_cast<uint8_t*>(destination));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, const WAVEFILTER* filter,
                       uintptr_t callback, uintptr_t instance, uint32_t flags) {
  (void)callback;
  (void)instance;
  constexpr uint32_t kKnown =
      ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_ASYNC | ACM_STREAMOPENF_NONREALTIME;
  // Clearing the handle first leaves it null on every failure path.
  if (stream) *stream = nullptr;
  if (driver) return MMSYSERR_INVALHANDLE;
  if (flags & ~kKnown) return MMSYSERR_INVALFLAG;
  if (!source || !destination) return MMSYSERR_INVALPARAM;
  // Only a query may pass a null handle pointer.
  if (!stream && !(flags & ACM_STREAMOPENF_QUERY)) return MMSYSERR_INVALPARAM;
  if (filter) return MMSYSERR_NOTSUPPORTED;
  // Every conversion finishes inside acmStreamConvert, so asynchronous streams are not offered.
  if (flags & ACM_STREAMOPENF_ASYNC) return ACMERR_NOTPOSSIBLE;

  auto converter = makeConverter(source, destinationRecord(destination));
  if (!converter) return ACMERR_NOTPOSSIBLE;
  // A query proves the conversion is possible; the converter is freed and no stream is opened.
  if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;

  // The stream is owned by the unique pointer until it is registered, and is released to the
  // caller only after the insert.
  auto opened = std::make_unique<AcmStream>();
  opened->converter = std::move(converter);
  OpenStreams& s = openStreams();
  std::lock_guard<std::mutex> guard(s.lock);
  s.streams.insert(opened.get());
  *stream = opened.release();
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags) {
  if (!isOpen(stream)) return MMSYSERR_INVALHANDLE;
  if (flags & ~ACM_STREAMSIZEF_DESTINATION) return MMSYSERR_INVALFLAG;
  if (!output) return MMSYSERR_INVALPARAM;
  // Flags of 0 mean the Source basis; a result beyond 32 bits comes back as nullopt and is
  // reported as not possible.
  const auto size = stream->converter->size(
      input, flags == ACM_STREAMSIZEF_DESTINATION ? SizeBasis::Destination : SizeBasis::Source);
  if (!size) return ACMERR_NOTPOSSIBLE;
  *output = *size;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
  if (!isOpen(stream)) return MMSYSERR_INVALHANDLE;
  if (flags != 0) return MMSYSERR_INVALFLAG;
  if (!header || header->cbStruct != sizeof(ACMSTREAMHEADER) || !header->pbSrc || !header->pbDst ||
      header->cbSrcLength == 0 || header->cbDstLength == 0) {
    return MMSYSERR_INVALPARAM;
  }
  // Preparing again with identical buffers and lengths succeeds and leaves the recorded state
  // unchanged; any difference is refused.
  if (const PreparedHeader* p = findPrepared(stream, header)) {
    const bool same = p->source == header->pbSrc && p->sourceLength == header->cbSrcLength &&
                      p->destination == header->pbDst &&
                      p->destinationLength == header->cbDstLength;
    return same ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
  }
  stream->prepared.push_back(
      {header, header->pbSrc, header->cbSrcLength, header->pbDst, header->cbDstLength});
  // Assigning rather than OR-ing clears any done bit left from earlier use of the struct.
  header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
  constexpr uint32_t kKnown =
      ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
  if (!isOpen(stream)) return MMSYSERR_INVALHANDLE;
  if (flags & ~kKnown) return MMSYSERR_INVALFLAG;
  if (!header || header->cbStruct != sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  const PreparedHeader* p = findPrepared(stream, header);
  // Both the list entry and the status bit are required.
  if (!p || !(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // The lengths may shrink between conversions (a last, shorter block); the buffers may not
  // move or grow past what was prepared.
  if (header->pbSrc != p->source || header->pbDst != p->destination ||
      header->cbSrcLength > p->sourceLength || header->cbDstLength > p->destinationLength) {
    return MMSYSERR_INVALPARAM;
  }
  // The converter consumes whole source blocks, so the used source length can fall short of
  // `cbSrcLength`; the caller resubmits the remainder.
  const Converter::Result r = stream->converter->convert({header->pbSrc, header->cbSrcLength},
                                                         {header->pbDst, header->cbDstLength});
  header->cbSrcLengthUsed = r.sourceUsed;
  header->cbDstLengthUsed = r.destinationUsed;
  // The prepared bit stays set, so the same header can be converted again.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
  if (!isOpen(stream)) return MMSYSERR_INVALHANDLE;
  if (flags != 0) return MMSYSERR_INVALFLAG;
  if (!header || header->cbStruct != sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  const PreparedHeader* p = findPrepared(stream, header);
  if (!p) return ACMERR_UNPREPARED;
  // Unlike conversion, the lengths must match the prepared ones exactly, so a caller that
  // shortened them must restore them first.
  if (header->pbSrc != p->source || header->cbSrcLength != p->sourceLength ||
      header->pbDst != p->destination || header->cbDstLength != p->destinationLength) {
    return MMSYSERR_INVALPARAM;
  }
  // The index is taken from `p` before erasing, and `p` is not used afterwards.
  stream->prepared.erase(stream->prepared.begin() + (p - stream->prepared.data()));
  header->fdwStatus &= ~(ACMSTREAMHEADER_STATUSF_PREPARED | ACMSTREAMHEADER_STATUSF_DONE);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, uint32_t flags) {
  if (flags != 0) return MMSYSERR_INVALFLAG;
  OpenStreams& s = openStreams();
  std::lock_guard<std::mutex> guard(s.lock);
  // Checking and erasing under one lock means two closes of the same handle cannot both reach the
  // delete.
  if (s.streams.erase(stream) == 0) return MMSYSERR_INVALHANDLE;
  // Headers still prepared lose their preparation with the stream; nothing of the caller's
  // buffers is owned here.
  delete stream;
  return MMSYSERR_NOERROR;
}

}  // namespace acm
