// The image module over a picture read through its hooks with the files that come with it: the
// information file ("aib") and the four layer images ("_r", "_g", "_b", "_a"), all made of the
// input. A picture whose information reads is loaded into a buffer of exactly the size the
// module asked for, so any write past it is caught; the checks hold the module to its record:
// a size from the picture, the information file's fields only behind its magic and version,
// and a gamma the load can use.
//
// Input: byte 0 the pixel format and pitch padding; byte 1 the picture's size; byte 2 which
// layers exist, byte 3 which of them are broken (another size, or the input's bytes as they
// are); byte 4 how the information file is made (absent, whole, cut after a number of bytes, or
// the input's bytes as they are); then 32 bytes of information fields (flags, the two values,
// gamma mode, gamma, alpha mode and spare); the rest are the pictures' pixels.
//
// The files lie in a folder of their own, removed with everything in it after every input and
// when the process ends.

#include "foundation/omb/file/ombFile.h"
#include "foundation/omb/ombCore.h"
#include "foundation/omb/ombLog.h"
#include "image/omb/ombImage.h"
#include "image/omb/ombImageFormat.h"

#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void discard(int32_t, const char16_t*) {}

constexpr const char* kLayerNames[4] = {"_r", "_g", "_b", "_a"};

struct Folder {
  Folder() {
    ombCoreInit();
    ombLogSetOutput(&discard);
    ombImageInit();
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/image-aib-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr);
    path = pattern;
  }
  ~Folder() {
    clear();
    ::rmdir(path.c_str());
  }
  void clear() const {
    std::remove((path + "/pic.png").c_str());
    std::remove((path + "/pic.aib").c_str());
    for (const char* layer : kLayerNames) {
      std::remove((path + "/pic" + layer + ".png").c_str());
      std::remove((path + "/pic" + layer).c_str());
    }
  }
  std::string path;
};

const Folder& folder() {
  static const Folder instance;
  return instance;
}

// Removes the input's files however the input ends.
struct ClearOnExit {
  ~ClearOnExit() { folder().clear(); }
};

void Append(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// An 8-bit RGBA picture (grey when `grey`) of the pixel bytes, repeated. Only plain values live
// in this frame, so libpng's jump out of it skips nothing.
std::vector<uint8_t> Png(uint32_t width, uint32_t height, bool grey, const uint8_t* pixels,
                         size_t count) {
  static uint8_t storage[16 * 16 * 4];
  png_bytep rows[16];
  const uint32_t channels = grey ? 1 : 4;
  for (size_t i = 0; i < sizeof storage; ++i)
    storage[i] = count != 0 ? pixels[i % count] : uint8_t(i * 7);
  for (uint32_t y = 0; y < height; ++y) rows[y] = storage + y * width * channels;
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, &Append, nullptr);
  png_set_IHDR(png, info, width, height, 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  require(out != nullptr);
  require(std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size());
  require(std::fclose(out) == 0);
}

void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 5 + 32;
  if (size < kHeader) return 0;
  const Folder& f = folder();
  ClearOnExit clearOnExit;
  const uint32_t format = data[0] % 11;
  const uint32_t padding = (data[0] >> 4) & 3;
  const uint32_t width = 1 + data[1] % 16;
  const uint32_t height = 1 + (data[1] >> 4);
  const uint8_t layers = data[2];
  const uint8_t broken = data[3];
  const uint8_t aibMode = data[4];
  const uint8_t* fields = data + 5;
  const uint8_t* pixels = data + kHeader;
  const size_t pixelCount = size - kHeader;

  Write(f.path + "/pic.png", Png(width, height, false, pixels, pixelCount));
  if (aibMode % 4 != 0) {
    std::vector<uint8_t> aib;
    if (aibMode % 4 == 3) {
      aib.assign(pixels, pixels + pixelCount);
    } else {
      PutBe32(aib, 0x41414942);  // "AAIB"
      PutBe32(aib, 0);
      aib.insert(aib.end(), fields, fields + 28);
      if (aibMode % 4 == 2) aib.resize((aibMode >> 2) % aib.size());
    }
    Write(f.path + "/pic.aib", aib);
  }
  for (int l = 0; l < 4; ++l) {
    if ((layers & (1 << l)) == 0) continue;
    // With and without the ".png" the module tries first.
    const std::string name =
        f.path + "/pic" + kLayerNames[l] + ((layers & (16 << l)) ? "" : ".png");
    const bool grey = l == 3 && (broken & 0x40) != 0;
    if ((broken & (1 << l)) == 0) {
      Write(name,
            Png(width, height, grey, pixels + l, pixelCount > size_t(l) ? pixelCount - l : 0));
    } else if ((broken & (16 << l)) == 0) {
      Write(name, Png(1 + width % 16, height, grey, pixels, pixelCount));
    } else {
      Write(name, std::vector<uint8_t>(pixels, pixels + pixelCount));
    }
  }

  const std::string narrow = f.path + "/pic.png";
  const std::u16string path(narrow.begin(), narrow.end());
  OMB_FILE* file = ombFileOpen(OMB_FILE_MODE_READ, path.c_str(), 0);
  require(file != nullptr);
  OMB_IMAGE_INFO info{};
  if (ombImageGetInfo(&info, file) == OMB_OK) {
    require(info.width == width && info.height == height);
    require(info.source == OMB_IMAGE_SOURCE_HOOK && info.layers == nullptr);
    require((info.flags & OMB_IMAGE_FLAG_DEFAULT) != 0);
    if (aibMode % 4 == 0) require(info.values[0] == -1 && info.values[1] == -1);
    const uint64_t rowBytes = ombImageFormatRowBytes(format, info.width) + padding;
    const uint64_t rows = ombImageFormatRows(format, info.height);
    std::vector<uint8_t> buffer(rowBytes * rows);
    ombImageLoad(&info, file, uint32_t(rowBytes), format, buffer.data(), uint32_t(rows));
  } else {
    // Only a broken information file refuses the whole picture, which libpng wrote whole.
    require(aibMode % 4 != 0);
  }
  std::free(info.layers);
  ombFileClose(file);
  return 0;
}
