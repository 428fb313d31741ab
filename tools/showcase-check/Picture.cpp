/*
 * Parses a saved BMP screenshot into RGB pixels stored top row first, and judges whether a pixel
 * shows a colour by brightness and angle. parsePicture reads the file and info headers, keeps only
 * 24- and 32-bit pictures that are uncompressed (or 32-bit bit fields), then copies each padded
 * row. Errors thrown inside parseCatching become the Parsed error with a byte offset.
 */
#include "Picture.h"

#include "foundation/bytes/ByteReader.h"

#include <cmath>

Parsed<Picture> parsePicture(std::span<const uint8_t> bytes) {
  return parseCatching<Picture>([&] {
    ByteReader in(bytes);
    if (in.u16le() != 0x4D42) throwParse("not a BMP file", 0);
    // Skips the file size and the reserved fields.
    in.skip(8);
    const uint32_t dataOffset = in.u32le();
    const uint32_t headerSize = in.u32le();
    const int32_t width = in.i32le();
    const int32_t height = in.i32le();
    // Skips the plane count.
    in.skip(2);
    const uint16_t bits = in.u16le();
    const uint32_t compression = in.u32le();
    if (in.failed()) throwParse("the BMP header is cut short", in.failOffset());
    if (headerSize < 40) throwParse("an unknown BMP header", 14);
    if (bits != 24 && bits != 32) throwParse("only 24 and 32 bits a pixel are read", 28);
    // Compression 3 (bit fields) with 32 bits is the usual B, G, R, X order.
    if (compression != 0 && !(compression == 3 && bits == 32)) throwParse("a compressed BMP", 30);
    // A negative height means the rows are stored top first.
    if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384) {
      throwParse("a BMP of no or too large a size", 18);
    }
    Picture p;
    p.width = uint32_t(width);
    p.height = uint32_t(height < 0 ? -height : height);
    const uint32_t step = bits / 8;
    // Rows are padded to a multiple of 4 bytes: a width of 3 at 24 bits is 9 bytes, read as 12.
    const uint64_t row = (uint64_t(p.width) * step + 3) / 4 * 4;
    if (!in.seek(dataOffset) || !in.fits(p.height, row))
      throwParse("the BMP's pixels are cut short", dataOffset);
    p.pixels.resize(std::size_t(p.width) * p.height);
    for (uint32_t y = 0; y < p.height; ++y) {
      ByteReader line = in.sub(std::size_t(row));
      // With a positive height the bottom row comes first, so stored row y lands at height-1-y.
      const uint32_t target = height < 0 ? y : p.height - 1 - y;
      for (uint32_t x = 0; x < p.width; ++x) {
        const std::span<const uint8_t> px = line.take(step);
        // Bytes are stored B, G, R; at 32 bits the fourth byte is passed over.
        p.pixels[std::size_t(target) * p.width + x] = Rgb{px[2], px[1], px[0]};
      }
    }
    return p;
  });
}

bool showsColour(const Rgb& pixel, const Rgb& colour) {
  const double pr = pixel.r, pg = pixel.g, pb = pixel.b;
  const double cr = colour.r, cg = colour.g, cb = colour.b;
  if (pr + pg + pb < 60.0) return false;
  const double dot = pr * cr + pg * cg + pb * cb;
  const double lengths = std::sqrt((pr * pr + pg * pg + pb * pb) * (cr * cr + cg * cg + cb * cb));
  // The lengths check makes a black colour never match.
  return lengths > 0.0 && dot / lengths >= 0.97;
}
