/*
 * Sets a destination's alpha to the source's alpha inverted, pixel by pixel, over the rectangle
 * both images share from (0, 0). Each public routine names one kind, and a mask of the kinds that
 * kind serves. MergeAlpha first checks both images against that mask. It then runs DimgCopyRect on
 * the path built for that kind.
 */
#include "image/copy/DimgMergeAlpha.h"

#include "image/DImageKind.h"
#include "image/PixelKind.h"
#include "image/copy/CopyDriver.h"

#include <initializer_list>

namespace {

// Source and destination have one pixel size and one place of the alpha; the routine of a kind
// serves every kind that shares them.
template <uint32_t D, uint32_t S>
struct InvertAlphaRule {
  // Decodes the whole source pixel but keeps only its alpha, for example 200 becomes 55. The
  // destination's colour bits are left alone.
  static void Apply(const uint8_t* src, uint8_t* dst, uint8_t /*constant*/) {
    DimgPixelKind<D>::WriteAlpha(static_cast<uint8_t>(255 - DimgPixelKind<S>::Decode(src).a), dst);
  }
};

// With D and S both K, DimgFamilyPath picks the invert rule only when kind K has an alpha field.
// Otherwise it picks DimgSkipPath, which walks the rows and writes nothing.
template <uint32_t K>
using InvertPath =
    DimgFamilyPath<InvertAlphaRule,
                   DimgSkipPath<DimgPixelKind<K>::kBytes, DimgPixelKind<K>::kBytes>, K, K>;

// Bit k set: the routine serves kind k.
constexpr uint32_t Kinds(std::initializer_list<uint32_t> kinds) {
  // Each listed kind sets one bit. For example, kinds 2 and 5 give 4 | 32 = 36. A repeated kind
  // changes nothing.
  uint32_t mask = 0;
  for (uint32_t k : kinds) {
    mask |= 1u << k;
  }
  return mask;
}

bool Serves(uint32_t kinds, const dbtl::DImage& image) {
  const uint32_t kind = image.GetKind();
  // DimgKindValid is tested first, so the shift is only taken for a valid kind. An image of any
  // unlisted kind makes the merge a no-op.
  return DimgKindValid(kind) && (kinds >> kind & 1u) != 0;
}

template <uint32_t K>
void MergeAlpha(uint32_t kinds, uint8_t* dstBits, const dbtl::DImage& dstImage,
                const uint8_t* srcBits, const dbtl::DImage& srcImage, uint32_t width,
                uint32_t height) {
  // Both images must belong to the mask. A mix such as one 32-bit and one 16-bit image copies
  // nothing.
  if (!Serves(kinds, dstImage) || !Serves(kinds, srcImage)) {
    return;
  }
  // DimgCopyRect clips width x height against both images and returns on an empty result. The
  // constant 0 goes unused by the invert rule.
  DimgCopyRect<InvertPath<K>>(dstBits, dstImage, 0, 0, srcBits, srcImage, 0, 0, width, height, 0);
}

}  // namespace

void DimgMergeAlpha32(uint8_t* dstBits, const dbtl::DImage& dstImage, const uint8_t* srcBits,
                      const dbtl::DImage& srcImage, uint32_t width, uint32_t height,
                      uint8_t /*byte*/) {
  MergeAlpha<DImageKindRGBA8>(Kinds({DImageKindRGBA8, DImageKindBGRA8}), dstBits, dstImage, srcBits,
                              srcImage, width, height);
}

void DimgMergeAlpha24(uint8_t* dstBits, const dbtl::DImage& dstImage, const uint8_t* srcBits,
                      const dbtl::DImage& srcImage, uint32_t width, uint32_t height,
                      uint8_t /*byte*/) {
  // DImageKindRGB8 alone fixes the path for all three kinds, so each of them gets whatever
  // InvertPath of that kind does.
  MergeAlpha<DImageKindRGB8>(Kinds({DImageKindRGB8, DImageKindBGR8, DImageKindYCrCb}), dstBits,
                             dstImage, srcBits, srcImage, width, height);
}

void DimgMergeAlpha1555(uint8_t* dstBits, const dbtl::DImage& dstImage, const uint8_t* srcBits,
                        const dbtl::DImage& srcImage, uint32_t width, uint32_t height,
                        uint8_t /*byte*/) {
  MergeAlpha<DImageKindA1R5G5B5>(Kinds({DImageKindA1R5G5B5}), dstBits, dstImage, srcBits, srcImage,
                                 width, height);
}

void DimgMergeAlpha4444(uint8_t* dstBits, const dbtl::DImage& dstImage, const uint8_t* srcBits,
                        const dbtl::DImage& srcImage, uint32_t width, uint32_t height,
                        uint8_t /*byte*/) {
  MergeAlpha<DImageKindA4R4G4B4>(Kinds({DImageKindA4R4G4B4}), dstBits, dstImage, srcBits, srcImage,
                                 width, height);
}

void DimgMergeAlpha565(uint8_t* dstBits, const dbtl::DImage& dstImage, const uint8_t* srcBits,
                       const dbtl::DImage& srcImage, uint32_t width, uint32_t height,
                       uint8_t /*byte*/) {
  MergeAlpha<DImageKindR5G6B5>(Kinds({DImageKindR5G6B5}), dstBits, dstImage, srcBits, srcImage,
                               width, height);
}
