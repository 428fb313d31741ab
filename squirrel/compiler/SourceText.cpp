/*
 * Converts UTF-8 bytes to UTF-16 text and back. Neither direction fails: each malformed byte
 * sequence or unpaired surrogate becomes U+FFFD.
 */
#include "squirrel/compiler/SourceText.h"

#include <cstdint>

namespace sqcompiler {

// A leading UTF-8 byte order mark is dropped; lead bytes C0, C1 and F5 to FF, and stray
// continuation bytes, each give one U+FFFD.
std::u16string utf8ToUtf16(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    uint8_t lead = static_cast<uint8_t>(bytes[i]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    int extra = 0;
    uint32_t cp = 0;
    uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (; j < bytes.size() && j <= i + extra; ++j) {
      uint8_t c = static_cast<uint8_t>(bytes[j]);
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    bool complete = j == i + 1 + extra;
    // Overlong forms, values above U+10FFFF and encoded surrogates are refused; e.g. ED A0 80
    // decodes to 0xD800. A truncated sequence such as E2 82 followed by 'A' yields one U+FFFD and
    // resumes at 'A', because j stops at the first byte that is not a continuation.
    if (!complete || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += u'\uFFFD';
      i = complete ? j : (j > i + 1 ? j : i + 1);
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i = j;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Only a high surrogate followed by a low one combines into one code point; any other
    // surrogate is written as U+FFFD.
    if (c >= 0xD800 && c <= 0xDFFF) {
      bool paired =
          c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      c = paired ? 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00) : 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace sqcompiler
