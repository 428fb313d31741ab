/*
 * Makes and reads the WAVE files the decoding tests compare against. scratchPath hands out paths
 * in a folder of the process's own, runSox produces files there, readWaveFile takes the "fmt " and
 * "data" chunks out of a RIFF file, and writeWaveFile puts a cut-down pair of chunks back.
 * samplesOf and readRawSamples turn little-endian bytes into 16-bit samples. headerOver keeps
 * pointers into the caller's vectors, so those vectors must outlive the header and must not be
 * resized while it is prepared.
 */
#include "AcmWaveFixture.h"

#include "testsupport/FileBytes.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace wavefixture {

namespace {

std::vector<uint8_t> readAll(const std::string& path) { return readFileBytes(path); }

// The top byte is widened to 32 bits before its shift, so a byte of 0x80 or above does not shift
// into the sign bit of an int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

// One folder per test process, removed when the process ends, so parallel test runs never share
// a file and nothing piles up in the build tree.
struct ScratchFolder {
  ScratchFolder()
      : path(std::filesystem::path(TEST_BINARY_DIR) /
             ("sound-scratch-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

std::string scratchPath(const std::string& name) {
  // A function-local static, built on the first call and destroyed at process exit, when its
  // destructor removes the folder and everything in it.
  static const ScratchFolder folder;
  return (folder.path / name).string();
}

bool runSox(const std::string& arguments) {
  // -D turns off sox's dithering and -V1 limits its messages to failures. The command goes through
  // the shell, so paths with spaces would split.
  const std::string command = "sox -D -V1 " + arguments;
  return std::system(command.c_str()) == 0;
}

std::optional<WaveFile> readWaveFile(const std::string& path) {
  const std::vector<uint8_t> bytes = readAll(path);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  WaveFile wave;
  bool haveFormat = false, haveData = false;
  // Chunks are walked in order from just past "WAVE". A later chunk with the same id replaces the
  // earlier one.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = le32(bytes.data() + at + 4);
    const size_t begin = at + 8;
    // A chunk that claims more bytes than the file holds is clamped to the bytes present.
    const size_t end = begin + std::min<size_t>(size, bytes.size() - begin);
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
      wave.format.assign(bytes.begin() + begin, bytes.begin() + end);
      haveFormat = true;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      wave.data.assign(bytes.begin() + begin, bytes.begin() + end);
      haveData = true;
    }
    // RIFF pads odd-sized chunks with one byte. The step uses the declared size, so a clamped
    // chunk ends the walk.
    at = begin + size + (size & 1);
  }
  if (!haveFormat || !haveData) return std::nullopt;
  return wave;
}

bool writeWaveFile(const std::string& path, const WaveFile& wave) {
  auto le32bytes = [](uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
  };
  const auto chunk = [&](const char* id, const std::vector<uint8_t>& body) {
    std::string c = std::string(id, 4) + le32bytes(uint32_t(body.size()));
    c.append(body.begin(), body.end());
    // The pad byte is written but not counted in the chunk's size.
    if (body.size() & 1) c.push_back('\0');
    return c;
  };
  const std::string body = "WAVE" + chunk("fmt ", wave.format) + chunk("data", wave.data);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The RIFF size counts everything after itself: "WAVE" and both chunks with their pad bytes.
  out << "RIFF" << le32bytes(uint32_t(body.size())) << body;
  return bool(out.flush());
}

acm::ACMSTREAMHEADER headerOver(std::vector<uint8_t>& source, std::vector<uint8_t>& destination) {
  acm::ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = source.data();
  header.cbSrcLength = uint32_t(source.size());
  header.pbDst = destination.data();
  header.cbDstLength = uint32_t(destination.size());
  return header;
}

std::vector<int16_t> samplesOf(const std::vector<uint8_t>& data) {
  std::vector<int16_t> samples(data.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Low byte first. An odd trailing byte is dropped because the count is size / 2.
    samples[i] = int16_t(data[2 * i] | data[2 * i + 1] << 8);
  }
  return samples;
}

std::vector<int16_t> readRawSamples(const std::string& path) { return samplesOf(readAll(path)); }

}  // namespace wavefixture
