/*
 * Tests the frame-level entry points of the decoder: header parsing, frame info with and without
 * Xing and VBRI tags, the effect of output options, subband counts, frame lengths, ID3v2 tag
 * length and sync search. Each test makes a fresh context with NewDecoder and feeds it
 * hand-written bytes. FirstFrame builds a zero-filled first frame and puts a tag where
 * DmpaGetFrameInfo looks for it: after the header, the CRC and any Layer III side information.
 * Failing cases check the context's error code instead of the output struct.
 */
#include "sound/mpeg/DmpaScan.h"

#include "MpegTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using mpegtest::NewDecoder;

// One header row: four header bytes, the expected return value and error code. The fields default
// to zero, so failing rows give only the first three values.
struct HeaderCase {
  uint8_t bytes[4];
  int result;
  int error;  // when result is 0
  int version = 0, layer = 0, crc = 0, bitrateIndex = 0, sampleIndex = 0, padding = 0, mode = 0,
      modeExtension = 0;
};

// Worked row: 0xFB is MPEG-1 with layer field 01, which is Layer III, and the protection bit set,
// so crc is 0. 0x90 is bitrate index 9 with sample index 0. 0x64 is mode 01 (joint) with extension
// 2. In 0xE3 the version bits are 00, which is MPEG-2.5, and 0xEB differs only in bit 3.
const HeaderCase kHeaders[] = {
    {{0xFF, 0xFB, 0x90, 0x64}, 1, 0, 1, 3, 0, 9, 0, 0, 1, 2},   // MPEG-1 III 128k 44.1 joint
    {{0xFF, 0xFA, 0x92, 0xC0}, 1, 0, 1, 3, 1, 9, 0, 1, 3, 0},   // with CRC and padding, mono
    {{0xFF, 0xFD, 0xA4, 0x00}, 1, 0, 1, 2, 0, 10, 1, 0, 0, 0},  // MPEG-1 II 48k
    {{0xFF, 0xFF, 0xE8, 0x40}, 1, 0, 1, 1, 0, 14, 2, 0, 1, 0},  // MPEG-1 I 32k
    {{0xFF, 0xF3, 0x84, 0xC4}, 1, 0, 2, 3, 0, 8, 1, 0, 3, 0},   // MPEG-2 III 24k
    {{0xFF, 0xE3, 0x18, 0xC4}, 1, 0, 3, 3, 0, 1, 2, 0, 3, 0},   // MPEG-2.5 III 8k
    {{0xFF, 0xEB, 0x18, 0xC4}, 1, 0, 3, 3, 0, 1, 2, 0, 3, 0},   // 2.5: bit 3 not examined
    {{0xFE, 0xFB, 0x90, 0x64}, 0, 3},                           // no 0xFF
    {{0xFF, 0xDB, 0x90, 0x64}, 0, 3},                           // top bits not 0xF/0xE
    {{0xFF, 0xFB, 0x00, 0x64}, 0, 4},                           // free format
    {{0xFF, 0xFB, 0xF0, 0x64}, 0, 4},                           // bitrate index 15
    {{0xFF, 0xFB, 0x9C, 0x64}, 0, 4},                           // sampling index 3
    {{0xFF, 0xF9, 0x90, 0x64}, 0, 4},                           // layer field 0
};

TEST(DmpaStream, ParseHeader) {
  for (const auto& c : kHeaders) {
    auto ctx = NewDecoder();
    _DMPAHEADER h{};
    // Prints the second and third bytes in hex, so a failing row can be identified.
    SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[1]) << " " << int(c.bytes[2]));
    ASSERT_EQ(DmpaParseHeader(&h, c.bytes, ctx.get()), c.result);
    if (!c.result) {
      EXPECT_EQ(ctx->error, c.error);
      continue;
    }
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.crc, c.crc);
    EXPECT_EQ(h.bitrateIndex, c.bitrateIndex);
    EXPECT_EQ(h.sampleIndex, c.sampleIndex);
    EXPECT_EQ(h.padding, c.padding);
    EXPECT_EQ(h.mode, c.mode);
    EXPECT_EQ(h.modeExtension, c.modeExtension);
  }
}

// A first frame of 156 bytes with the given header and, optionally, a tag at the tag position.
std::vector<uint8_t> FirstFrame(const uint8_t header[4], const char* tag = nullptr,
                                uint32_t flags = 3, uint32_t frames = 0, uint32_t bytes = 0) {
  // 156 zero bytes leave room for the counts past the largest tag offset, which is 4 + 2 + 32 =
  // 38.
  std::vector<uint8_t> f(156, 0);
  std::memcpy(f.data(), header, 4);
  if (tag) {
    auto ctx = NewDecoder();
    _DMPAHEADER h{};
    DmpaParseHeader(&h, header, ctx.get());
    // Offset worked for 0xFB 0x90 0x64: no CRC, and MPEG-1 joint Layer III has 32 bytes of side
    // information, so the tag starts at 36.
    size_t at = 4 + (h.crc ? 2 : 0);
    if (h.layer == 3) at += h.version == 1 ? (h.mode == 3 ? 17 : 32) : (h.mode == 3 ? 9 : 17);
    std::memcpy(f.data() + at, tag, 4);
    // Writes v big-endian: the most significant byte goes to p.
    auto put = [&f](size_t p, uint32_t v) {
      for (int i = 0; i < 4; ++i) f[p + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // A Xing tag gets flags, then the frame count, then the byte count. Any other tag gets the
    // byte count at +10 and the frame count at +14.
    if (std::strcmp(tag, "Xing") == 0) {
      put(at + 4, flags);
      put(at + 8, frames);
      put(at + 12, bytes);
    } else {
      put(at + 10, bytes);
      put(at + 14, frames);
    }
  }
  return f;
}

// Expected DmpaGetFrameInfo output for one first frame. frameBytes, frameCount and byteCount stay
// 0 for untagged frames.
struct InfoCase {
  const char* name;
  uint8_t header[4];
  const char* tag;
  uint32_t flags;
  int result, error;
  int sampleRate = 0, channels = 0, bitrate = 0, shortest = 0, longest = 0, frameBytes = 0,
      pcmBytes = 0;
  uint32_t frameCount = 0, byteCount = 0;
};

const InfoCase kInfos[] = {
    {"l3 128k 44.1 joint",
     {0xFF, 0xFB, 0x90, 0x64},
     nullptr,
     0,
     1,
     0,
     44100,
     2,
     128000,
     417,
     418,
     0,
     4608,
     0,
     0},
    {"l3 mono 64k 32k",
     {0xFF, 0xFB, 0x58, 0xC0},
     nullptr,
     0,
     1,
     0,
     32000,
     1,
     64000,
     288,
     289,
     0,
     2304,
     0,
     0},
    {"l3 mpeg-2 24k 64k",
     {0xFF, 0xF3, 0x84, 0x44},
     nullptr,
     0,
     1,
     0,
     24000,
     2,
     64000,
     192,
     193,
     0,
     2304,
     0,
     0},
    {"l3 mpeg-2.5 8k 8k",
     {0xFF, 0xE3, 0x18, 0xC4},
     nullptr,
     0,
     1,
     0,
     8000,
     1,
     8000,
     72,
     73,
     0,
     1152,
     0,
     0},
    {"l2 192k 44.1",
     {0xFF, 0xFD, 0xA0, 0x04},
     nullptr,
     0,
     1,
     0,
     44100,
     2,
     192000,
     626,
     627,
     0,
     4608,
     0,
     0},
    {"l1 384k 44.1",
     {0xFF, 0xFF, 0xC0, 0x04},
     nullptr,
     0,
     1,
     0,
     44100,
     2,
     384000,
     416,
     420,
     0,
     1536,
     0,
     0},
    {"l3 xing",
     {0xFF, 0xFB, 0x92, 0x64},
     "Xing",
     3,
     1,
     0,
     44100,
     2,
     0,
     104,
     1045,
     418,
     4608,
     1000,
     400000},
    {"l3 xing frames only",
     {0xFF, 0xFB, 0x90, 0xC4},
     "Xing",
     1,
     1,
     0,
     44100,
     1,
     0,
     104,
     1045,
     417,
     2304,
     1000,
     400000},
    {"l3 xing without counts", {0xFF, 0xFB, 0x90, 0x64}, "Xing", 4, 0, 4},
    {"l3 vbri",
     {0xFF, 0xFB, 0x90, 0x64},
     "VBRI",
     0,
     1,
     0,
     44100,
     2,
     0,
     104,
     1045,
     417,
     4608,
     1000,
     400000},
    {"l1 xing",
     {0xFF, 0xFF, 0xC0, 0x04},
     "Xing",
     3,
     1,
     0,
     44100,
     2,
     0,
     32,
     488,
     416,
     1536,
     1000,
     400000},
};

TEST(DmpaStream, FrameInfo) {
  for (const auto& c : kInfos) {
    SCOPED_TRACE(c.name);
    auto ctx = NewDecoder();
    // Every row gets 1000 frames and 400000 bytes. Only rows whose tag carries them expect these
    // counts back.
    const auto bytes = FirstFrame(c.header, c.tag, c.flags, 1000, 400000);
    _DMPAFRAMEINFO info;
    ASSERT_EQ(DmpaGetFrameInfo(&info, ctx.get(), bytes.data(), bytes.size(), 0), c.result);
    if (!c.result) {
      EXPECT_EQ(ctx->error, c.error);
      continue;
    }
    EXPECT_EQ(info.sampleRate, c.sampleRate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.bitsPerSample, 16);
    EXPECT_EQ(info.bitrate, c.bitrate);
    EXPECT_EQ(info.shortestFrame, c.shortest);
    EXPECT_EQ(info.longestFrame, c.longest);
    EXPECT_EQ(info.frameBytes, c.frameBytes);
    EXPECT_EQ(info.pcmBytes, c.pcmBytes);
    EXPECT_EQ(info.frameCount, c.frameCount);
    EXPECT_EQ(info.byteCount, c.byteCount);
    EXPECT_EQ(ctx->codedRate, 0) << "first = 0 must not set the stream parameters";
  }
}

// With first = 1 the context keeps the coded rate and PCM size. Example: shift 2 with 8-bit output
// gives 1152 >> 2 = 288 samples × 2 channels × 1 byte = 576.
TEST(DmpaStream, FrameInfoFollowsOutputOptions) {
  const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
  const auto bytes = FirstFrame(header);
  struct {
    int shift;
    uint32_t flags;
    int rate, channels, bits, pcm;
  } cases[] = {{0, 0, 44100, 2, 16, 4608},
               {1, 0, 22050, 2, 16, 2304},
               {2, DMPA_OUT_8BIT, 11025, 2, 8, 576},
               {0, DMPA_OUT_MIX, 44100, 1, 16, 2304},
               {0, DMPA_OUT_SECOND | DMPA_OUT_8BIT, 44100, 1, 8, 1152}};
  for (const auto& c : cases) {
    auto ctx = NewDecoder();
    ctx->rateShift = c.shift;
    // DMPA_OUT_MIX and DMPA_OUT_SECOND each leave one output channel, which halves pcmBytes.
    ctx->outputFlags = c.flags;
    _DMPAFRAMEINFO info;
    ASSERT_EQ(DmpaGetFrameInfo(&info, ctx.get(), bytes.data(), bytes.size(), 1), 1);
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.bitsPerSample, c.bits);
    EXPECT_EQ(info.pcmBytes, c.pcm);
    EXPECT_EQ(ctx->codedRate, 44100);
    EXPECT_EQ(ctx->pcmBytes, c.pcm);
  }
}

// A cutoff at or above half the rate gives 31, never 32. A cutoff of 11025 at 44.1 kHz gives 16,
// each rate shift roughly halves the count, and a zero cutoff gives 0.
TEST(DmpaStream, SubbandCount) {
  struct {
    int rate, cutoff, shift, expected;
  } cases[] = {{44100, 44100, 0, 31}, {44100, 24000, 0, 31}, {44100, 11025, 0, 16},
               {44100, 44100, 1, 15}, {44100, 44100, 2, 8},  {22050, 5000, 0, 15},
               {8000, 8000, 0, 31},   {48000, 0, 0, 0}};
  for (const auto& c : cases) {
    auto ctx = NewDecoder();
    ctx->codedRate = c.rate;
    ctx->cutoff = c.cutoff;
    ctx->rateShift = c.shift;
    EXPECT_EQ(DmpaSubbandCount(ctx.get()), c.expected)
        << c.rate << " " << c.cutoff << " " << c.shift;
  }
}

TEST(DmpaStream, FrameLength) {
  struct {
    uint8_t header[4];
    int rate, expected;
  } cases[] = {{{0xFF, 0xFB, 0x90, 0x64}, 44100, 417}, {{0xFF, 0xFB, 0x92, 0x64}, 44100, 418},
               {{0xFF, 0xF3, 0x84, 0x44}, 24000, 192}, {{0xFF, 0xFF, 0xC2, 0x04}, 44100, 420},
               {{0xFF, 0xFD, 0xA2, 0x04}, 44100, 627}, {{0xFF, 0xE3, 0x1A, 0xC4}, 8000, 73}};
  for (const auto& c : cases) {
    auto ctx = NewDecoder();
    _DMPAHEADER h{};
    ASSERT_EQ(DmpaParseHeader(&h, c.header, ctx.get()), 1);
    EXPECT_EQ(DmpaFrameLength(h, c.rate), c.expected);
  }
}

TEST(DmpaScan, Id3v2Length) {
  // The size bytes hold 7 bits each: 0x02 0x01 is 2 × 128 + 1 = 257, plus the 10-byte header.
  const uint8_t tag[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x02, 0x01};
  EXPECT_EQ(DmpaId3v2Length(tag, sizeof tag), 10u + 257u);
  // Flag 0x10 adds a 10-byte footer: 10 + 5 + 10 = 25.
  const uint8_t footer[] = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 5};
  EXPECT_EQ(DmpaId3v2Length(footer, sizeof footer), 25u);
  // A size byte with its top bit set is rejected with 0, as are a frame header and a buffer
  // shorter than 10 bytes.
  const uint8_t notSafe[] = {'I', 'D', '3', 3, 0, 0, 0x80, 0, 0, 0};
  EXPECT_EQ(DmpaId3v2Length(notSafe, sizeof notSafe), 0u);
  const uint8_t frame[] = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(DmpaId3v2Length(frame, sizeof frame), 0u);
  EXPECT_EQ(DmpaId3v2Length(tag, 9), 0u);
}

// DmpaFindSync returns the first offset of 0xFF followed by a byte with its top three bits set, or
// -1 if there is none. 0xD0 fails that test. A sync starting in the last three positions is not
// examined, but offset 1020 is.
TEST(DmpaScan, FindSync) {
  std::vector<uint8_t> block(1024, 0);
  EXPECT_EQ(DmpaFindSync(block.data(), block.size()), -1);
  block[1021] = 0xFF;  // in the last three positions: not examined
  block[1022] = 0xFB;
  EXPECT_EQ(DmpaFindSync(block.data(), block.size()), -1);
  block[500] = 0xFF;
  block[501] = 0xD0;  // not a sync
  block[700] = 0xFF;
  block[701] = 0xE3;
  EXPECT_EQ(DmpaFindSync(block.data(), block.size()), 700);
  block[1020] = 0xFF;
  block[1021] = 0xF3;
  block[700] = 0;
  EXPECT_EQ(DmpaFindSync(block.data(), block.size()), 1020);
}

}  // namespace
