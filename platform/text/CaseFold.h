#pragma once

namespace platform {

// The one case folding of the runtime's names: the framework's lower-casing, its case-blind
// compare and the look-up of native paths all fold with it, so that a name the framework lowers
// and the file on disk it stands for compare equal. A-Z and the full-width U+FF21-FF3A map to
// the unit 32 above; every other unit is its own folding.
constexpr char16_t foldCase(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= 0xFF21 && unit <= 0xFF3A)
             ? static_cast<char16_t>(unit + 32)
             : unit;
}

}  // namespace platform
