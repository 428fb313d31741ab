/*
 * Keeps one process-wide table from format tag to converter factory, seeded with the built-in PCM,
 * ADPCM, A-law and mu-law factories. Lookup, registration and removal all go through this table.
 */
#include "platform/acm/BlockCodec.h"
#include "platform/acm/Converter.h"
#include "platform/backend/Registry.h"

namespace acm {

namespace {

platform::Registry<ConverterFactory, uint16_t>& registry() {
  // Built on first use; the string names its entries in the registry's messages.
  static platform::Registry<ConverterFactory, uint16_t> r{
      "audio converter of format tag",
      {
          {WAVE_FORMAT_PCM, &makePcmConverter},
          {WAVE_FORMAT_ADPCM, &makeMsAdpcmConverter},
          {WAVE_FORMAT_ALAW, &makeALawConverter},
          {WAVE_FORMAT_MULAW, &makeMuLawConverter},
          {WAVE_FORMAT_IMA_ADPCM, &makeImaAdpcmConverter},
      }};
  return r;
}

}  // namespace

ConverterFactory findConverter(uint16_t formatTag) {
  // An unknown tag gives null.
  return registry().find(formatTag).value_or(nullptr);
}

bool registerConverter(uint16_t formatTag, ConverterFactory factory) {
  // A null factory is refused before the registry is touched.
  return factory != nullptr && registry().add(formatTag, factory);
}

void unregisterConverter(uint16_t formatTag) { registry().remove(formatTag); }

}  // namespace acm
