/*
 * Builds one layer III frame for the decoder tests. Each granule and channel's scale factors and
 * count1 quadruples are coded first into a separate main data bit stream, which yields the bit
 * counts that the side information needs as part2_3_length. The header and side information follow
 * in a second writer, and the main data is appended directly behind them. The result is
 * zero-padded to the length the decoder's own DmpaFrameLength reports. The two line helpers map a
 * band position to an index in coding order using the decoder's band boundary tables, so tests can
 * place values in L3Channel::values.
 */
#include "Layer3Writer.h"

#include "sound/mpeg/DmpaLayer3.h"
#include "sound/mpeg/DmpaLayers.h"

#include "MpegTestSupport.h"

#include <gtest/gtest.h>

namespace mpegtest {

namespace {

// Maps block types 1 and 3 to 0 (long bands), pure short blocks to 1 and mixed blocks to 2; this
// is the kind passed to DmpaL3LsfPartitions and it selects the band layout below.
int BlockKind(const L3Channel& c) { return c.blockType == 2 ? (c.mixed ? 2 : 1) : 0; }

// The scale factors of one channel in the order they are coded, with their widths.
void PutScaleFactors(BitWriter& w, const L3Frame& f, const L3Channel& c, bool intensityRight,
                     int* bits) {
  // Every field goes through here, so *bits ends up as the channel's part2 length, and the check
  // fails the test when a scale factor is too wide for its field.
  auto put = [&](int value, int width) {
    EXPECT_LT(value, 1 << width) << "scale factor does not fit its field";
    w.Put(static_cast<uint32_t>(value), width);
    *bits += width;
  };
  const int kind = BlockKind(c);
  if (f.version == 1) {
    int slen1, slen2;
    DmpaL3Slen(c.scalefacCompress, &slen1, &slen2);
    if (kind == 0) {
      for (int band = 0; band < 21; ++band) put(c.longSf[band], band < 11 ? slen1 : slen2);
      return;
    }
    // A mixed block sends 8 long bands at slen1 and then short bands 3-11; a pure short block
    // sends short bands 0-11. For a pure short block with slen1 2 and slen2 3 this is 6*3*2 +
    // 6*3*3 = 90 bits.
    if (kind == 2)
      for (int band = 0; band < 8; ++band) put(c.longSf[band], slen1);
    for (int band = kind == 2 ? 3 : 0; band < 12; ++band)
      for (int win = 0; win < 3; ++win) put(c.shortSf[band][win], band < 6 ? slen1 : slen2);
    return;
  }
  // Four partitions, each with a width and a count of factors. Long bands are filled first (21 for
  // long blocks, 6 for mixed, none for pure short). The remaining counts walk the short bands with
  // all three windows of a band before the next band.
  int slen[4], count[4];
  DmpaL3LsfPartitions(c.scalefacCompress, intensityRight, kind, slen, count);
  const int longBands = kind == 0 ? 21 : kind == 2 ? 6 : 0;
  int band = 0, win = 0;
  for (int p = 0; p < 4; ++p) {
    for (int n = 0; n < count[p]; ++n) {
      if (band < longBands) {
        put(c.longSf[band++], slen[p]);
        continue;
      }
      // A mixed block's short bands start at 3: after its six long factors, band is 6, which gives
      // short band 3, window 0.
      put(c.shortSf[band - longBands + (kind == 2 ? 3 : 0)][win], slen[p]);
      if (++win == 3) {
        win = 0;
        ++band;
      }
    }
  }
}

// Every line in count1 quadruples of table B, up to the last non-zero quadruple.
void PutLines(BitWriter& w, const L3Channel& c, int* bits) {
  int end = 576;
  while (end > 0 && c.values[end - 1] == 0) --end;
  for (int q = 0; q < (end + 3) / 4; ++q) {
    const int* v = c.values + 4 * q;
    uint32_t code = 0;
    for (int k = 0; k < 4; ++k) {
      EXPECT_LE(std::abs(v[k]), 1) << "the writer codes -1, 0 and 1 only";
      code = code << 1 | (v[k] != 0);
    }
    w.Put(~code & 15, 4);  // table B codes each magnitude bit inverted
    *bits += 4;
    for (int k = 0; k < 4; ++k)
      if (v[k]) {
        // Sign bits follow the 4-bit codeword, one per non-zero line in order, with 1 for
        // negative.
        w.Put(v[k] < 0, 1);
        ++*bits;
      }
  }
}

}  // namespace

std::vector<uint8_t> BuildLayer3Frame(const L3Frame& f) {
  const bool mpeg1 = f.version == 1;
  const int channels = f.mode == 3 ? 1 : 2;
  const int granules = mpeg1 ? 2 : 1;
  // Intensity needs joint stereo with bit 0 of the mode extension, and it changes the partitions
  // of the right channel only.
  const bool intensity = f.mode == 1 && (f.modeExtension & 1);
  // Main data first: it gives the part2_3_lengths of the side information.
  BitWriter main;
  int length[2][2] = {};
  for (int gr = 0; gr < granules; ++gr)
    for (int ch = 0; ch < channels; ++ch) {
      PutScaleFactors(main, f, f.gr[gr][ch], intensity && ch == 1, &length[gr][ch]);
      PutLines(main, f.gr[gr][ch], &length[gr][ch]);
    }
  BitWriter w;
  // Version 3 sends 0xFFE, the others 0xFFF; with the next bit (1 only for MPEG-1) this selects
  // the version.
  w.Put(f.version == 3 ? 0xFFE : 0xFFF, 12);
  w.Put(mpeg1 ? 1 : 0, 1);
  w.Put(1, 2);  // layer III
  w.Put(1, 1);  // no CRC
  w.Put(static_cast<uint32_t>(f.bitrateIndex), 4);
  w.Put(static_cast<uint32_t>(f.sampleIndex), 2);
  w.Put(0, 2);  // no padding, private bit
  w.Put(static_cast<uint32_t>(f.mode), 2);
  w.Put(static_cast<uint32_t>(f.modeExtension), 2);
  w.Put(0, 4);
  w.Put(0, mpeg1 ? 9 : 8);  // main_data_begin
  // Private bits of the side information: for MPEG-1, 5 bits with one channel and 3 with two; for
  // MPEG-2/2.5, one bit per channel.
  w.Put(0, mpeg1 ? (channels == 1 ? 5 : 3) : channels);
  if (mpeg1) w.Put(0, 4 * channels);  // no scale factor sharing between granules
  for (int gr = 0; gr < granules; ++gr)
    for (int ch = 0; ch < channels; ++ch) {
      const L3Channel& c = f.gr[gr][ch];
      w.Put(static_cast<uint32_t>(length[gr][ch]), 12);
      w.Put(0, 9);  // big_values: every line is in the count1 region
      w.Put(static_cast<uint32_t>(c.globalGain), 8);
      w.Put(static_cast<uint32_t>(c.scalefacCompress), mpeg1 ? 4 : 9);
      w.Put(c.blockType != 0, 1);
      if (c.blockType != 0) {
        w.Put(static_cast<uint32_t>(c.blockType), 2);
        w.Put(c.mixed, 1);
        w.Put(0, 10);  // table_select of the two regions
        for (int win = 0; win < 3; ++win) w.Put(static_cast<uint32_t>(c.subblockGain[win]), 3);
      } else {
        w.Put(0, 15);  // table_select of the three regions
        w.Put(0, 7);   // region0_count, region1_count
      }
      if (mpeg1) w.Put(c.preflag, 1);
      w.Put(c.scalefacScale, 1);
      w.Put(1, 1);  // count1 table B
    }
  // Only version, layer and bitrate are set, so the length is computed without a padding byte,
  // matching the zero padding bit written above.
  _DMPAHEADER h{};
  h.version = f.version;
  h.layer = 3;
  h.bitrateIndex = f.bitrateIndex;
  const size_t frameBytes =
      static_cast<size_t>(DmpaFrameLength(h, DmpaSampleRate(f.version, f.sampleIndex)));
  std::vector<uint8_t> bytes = w.bytes();
  bytes.insert(bytes.end(), main.bytes().begin(), main.bytes().end());
  EXPECT_LE(bytes.size(), frameBytes) << "frame overfull";
  // An overfull frame is reported by the check above, and then resize cuts it to the frame length.
  bytes.resize(frameBytes, 0);
  return bytes;
}

int Layer3LongLine(int version, int sampleIndex, int band, int k) {
  return DmpaL3LongBounds(version, sampleIndex)[band] + k;
}

int Layer3ShortLine(int version, int sampleIndex, int band, int window, int k) {
  const int16_t* bound = DmpaL3ShortBounds(version, sampleIndex);
  // A short band's three windows are coded back to back: with bounds 4 and 8, window 2 and k 1,
  // this gives 3*4 + 2*4 + 1 = 21.
  return 3 * bound[band] + window * (bound[band + 1] - bound[band]) + k;
}

}  // namespace mpegtest
