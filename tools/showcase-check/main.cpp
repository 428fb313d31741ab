// showcase-check: the whole-frame and sound checks of the showcase's tests, on the screenshots
// and the mixed sound a run of the game saves.
//
//   showcase-check compare GOLDEN.bmp PICTURE.bmp [GOLDEN.bmp PICTURE.bmp...] TOLERANCE MAX_PERCENT
//       the pictures have one size, and at most MAX_PERCENT of the pixels differ from the
//       golden one by more than TOLERANCE (0-255) in a channel; the line of a pair for which
//       that fails ends in "(too many)"
//   showcase-check region PICTURE.bmp X0 Y0 X1 Y1 RRGGBB MIN_PIXELS
//       at least MIN_PIXELS pixels of the rectangle [X0, X1) x [Y0, Y1) (cut to the picture)
//       show the colour (light and fog aside; Picture.h says how)
//   showcase-check near PICTURE.bmp... X0 Y0 X1 Y1 RRGGBB TOLERANCE MIN_PIXELS
//       at least MIN_PIXELS pixels of the rectangle are the colour within TOLERANCE (0-255) in
//       every channel: what an unlit sprite of that colour shows
//   showcase-check where PICTURE.bmp X0 Y0 X1 Y1 RRGGBB [TOLERANCE]
//       prints "COUNT TOP MEAN_X MEAN_Y" for the pixels of the rectangle that show the colour
//       (as region does; with TOLERANCE, that are the colour within it in every channel, as
//       near counts them): how many, the topmost row one lies in and their mean place (-1 for
//       all three when none does)
//   showcase-check towards PICTURE.bmp X0 Y0 X1 Y1 BACK_RRGGBB RRGGBB MIN_PIXELS
//       at least MIN_PIXELS pixels of the rectangle have moved at least a quarter of the way
//       from the colour behind (BACK) towards the colour: what a translucent colour drawn over
//       BACK shows
//   showcase-check stripes PICTURE.bmp... X0 Y0 X1 Y1 BACK_RRGGBB COVER_RRGGBB MIN_RUN
//       no row of the rectangle holds MIN_RUN pixels side by side that are the colour behind
//       (BACK, within 24 in every channel) while a pixel one or two rows above and one or two
//       below each shows COVER drawn translucent over BACK (a colour on the way from BACK to
//       COVER, at least a quarter of it, within 32 of that way): thin lines of the floor
//       showing through a shadow that loses to the floor's depth values in some rows (and not
//       the floor seen between a figure of another colour and its shadow)
//   showcase-check notflat PICTURE.bmp
//       the picture is not one colour alone (as a frame of nothing but the clear colour is)
//   showcase-check onset SOUND.wav FROM TO LEVEL
//       prints the time in seconds of the first sample frame in [FROM, TO) seconds whose level
//       reaches LEVEL (a fraction of full scale), or "none"
//   showcase-check end SOUND.wav FROM TO LEVEL
//       prints the time in seconds just after the last sample frame in [FROM, TO) whose level
//       reaches LEVEL, or "none"
//   showcase-check onsets SOUND.wav LEVEL QUIET
//       prints, one a line, the time in seconds of every sample frame whose level reaches LEVEL
//       (a fraction of full scale) after at least QUIET seconds below it (the sound's start
//       counts as below): the starts of the sounds that rise above the rest of the mix
//   showcase-check peak SOUND.wav FROM TO
//       prints the largest level in [FROM, TO) seconds, as a fraction of full scale
//   showcase-check each < COMMANDS
//       runs the commands of standard input, one a line (a command above and its arguments,
//       separated by tabs), each as a run of its own would, and after each one's output prints a
//       line "== exit N" with its exit code; a picture named by several is read once
//   showcase-check notes PARAMETERS.prm
//       prints the string parameters of a game's parameter file (big-endian: the integer
//       count, the integers, the string count, each string as its UTF-16 unit count and units),
//       one a line; units outside ASCII print as '?'
//
// compare takes one pair of pictures or several, near and stripes one picture or several: each
// is checked in turn, a line or two for each, and with several a last line "holds on K of N
// pictures"; the check holds when it holds on every one.
//
// Exit codes: 0 the check holds (or the value was printed), 1 it fails (a line says why), 2 bad
// arguments or an unreadable file.

#include "foundation/bytes/ByteReader.h"

#include "../common/ReadInput.h"
#include "../common/TabFields.h"
#include "../common/Usage.h"
#include "Picture.h"
#include "Wave.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

std::optional<std::vector<uint8_t>> readFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!tools::readWholeFile(path, bytes, why)) return std::nullopt;
  return bytes;
}

// Reads a file and parses it; a failure is one line on standard error and no value.
template <typename T>
std::optional<T> load(const std::string& path, Parsed<T> (*parse)(std::span<const uint8_t>)) {
  const auto bytes = readFile(path);
  if (!bytes) {
    std::fprintf(stderr, "showcase-check: cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  Parsed<T> parsed = parse(*bytes);
  if (!parsed) {
    std::fprintf(stderr, "showcase-check: %s: %s at byte %zu\n", path.c_str(),
                 parsed.error().text.c_str(), parsed.error().offset);
    return std::nullopt;
  }
  return std::move(parsed.value());
}

// Each picture is read once: the commands `each` runs name the same few many times. The
// pictures stay where they were read (no copy for each check); null when a picture cannot be read.
const Picture* loadPicture(const std::string& path) {
  static std::map<std::string, Picture> read;
  if (const auto found = read.find(path); found != read.end()) return &found->second;
  auto picture = load(path, &parsePicture);
  if (!picture) return nullptr;
  return &read.emplace(path, std::move(*picture)).first->second;
}
std::optional<Wave> loadWave(const std::string& path) { return load(path, &parseWave); }

std::optional<long> integer(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0) return std::nullopt;
  return v;
}

std::optional<double> number(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != 0) return std::nullopt;
  return v;
}

std::optional<Rgb> colour(const std::string& text) {
  if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long v = std::strtoul(text.c_str(), nullptr, 16);
  return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// clang-format off
constexpr char kUsage[] =
    "usage: showcase-check compare GOLDEN PICTURE [GOLDEN PICTURE...] TOLERANCE MAX_PERCENT\n"
    "       showcase-check region PICTURE X0 Y0 X1 Y1 RRGGBB MIN_PIXELS\n"
    "       showcase-check near PICTURE... X0 Y0 X1 Y1 RRGGBB TOLERANCE MIN_PIXELS\n"
    "       showcase-check where PICTURE X0 Y0 X1 Y1 RRGGBB [TOLERANCE]\n"
    "       showcase-check towards PICTURE X0 Y0 X1 Y1 BACK_RRGGBB RRGGBB MIN_PIXELS\n"
    "       showcase-check stripes PICTURE... X0 Y0 X1 Y1 BACK_RRGGBB COVER_RRGGBB MIN_RUN\n"
    "       showcase-check notflat PICTURE\n"
    "       showcase-check onset SOUND FROM TO LEVEL\n"
    "       showcase-check end SOUND FROM TO LEVEL\n"
    "       showcase-check onsets SOUND LEVEL QUIET\n"
    "       showcase-check peak SOUND FROM TO\n"
    "       showcase-check each < COMMANDS\n"
    "       showcase-check notes PARAMETERS\n";
// clang-format on

int usage() { return tools::usageError(kUsage); }

int compare(const std::vector<std::string>& a) {
  const auto tolerance = integer(a[2]);
  const auto most = number(a[3]);
  if (!tolerance || !most) return usage();
  const auto golden = loadPicture(a[0]);
  const auto picture = loadPicture(a[1]);
  if (!golden || !picture) return 2;
  if (golden->width != picture->width || golden->height != picture->height) {
    std::printf("%s is %ux%u, the golden picture %ux%u\n", a[1].c_str(), picture->width,
                picture->height, golden->width, golden->height);
    return 1;
  }
  std::size_t differing = 0;
  for (std::size_t i = 0; i < golden->pixels.size(); ++i) {
    const Rgb& g = golden->pixels[i];
    const Rgb& p = picture->pixels[i];
    if (std::abs(g.r - p.r) > *tolerance || std::abs(g.g - p.g) > *tolerance ||
        std::abs(g.b - p.b) > *tolerance) {
      ++differing;
    }
  }
  const double percent = 100.0 * double(differing) / double(golden->pixels.size());
  const bool holds = percent <= *most;
  std::printf("%s: %.3f%% of the pixels differ by more than %ld%s\n", a[1].c_str(), percent,
              *tolerance, holds ? "" : " (too many)");
  return holds ? 0 : 1;
}

// A box [x0, x1) x [y0, y1) of a picture, from four arguments, cut to the picture.
struct Box {
  long x0, y0, x1, y1;
};

std::optional<Box> boxOf(const std::vector<std::string>& a) {
  std::optional<long> v[4];
  for (int i = 0; i < 4; ++i) v[i] = integer(a[1 + i]);
  if (!v[0] || !v[1] || !v[2] || !v[3]) return std::nullopt;
  return Box{*v[0], *v[1], *v[2], *v[3]};
}

// The pixels of the box (cut to the picture) for which `counts` holds.
template <typename Counts>
long countIn(const Picture& picture, Box& box, Counts counts) {
  box.x0 = std::clamp(box.x0, 0L, long(picture.width));
  box.x1 = std::clamp(box.x1, 0L, long(picture.width));
  box.y0 = std::clamp(box.y0, 0L, long(picture.height));
  box.y1 = std::clamp(box.y1, 0L, long(picture.height));
  long count = 0;
  for (long y = box.y0; y < box.y1; ++y) {
    for (long x = box.x0; x < box.x1; ++x) count += counts(picture.at(uint32_t(x), uint32_t(y)));
  }
  return count;
}

int region(const std::vector<std::string>& a) {
  auto box = boxOf(a);
  const auto wanted = colour(a[5]);
  const auto least = integer(a[6]);
  if (!box || !wanted || !least) return usage();
  const auto picture = loadPicture(a[0]);
  if (!picture) return 2;
  const long count = countIn(*picture, *box, [&](const Rgb& p) { return showsColour(p, *wanted); });
  std::printf("%s: %ld pixels of [%ld,%ld)x[%ld,%ld) show %s (at least %ld wanted)\n", a[0].c_str(),
              count, box->x0, box->x1, box->y0, box->y1, a[5].c_str(), *least);
  return count >= *least ? 0 : 1;
}

int where(const std::vector<std::string>& a) {
  auto box = boxOf(a);
  const auto wanted = colour(a[5]);
  const std::optional<long> tolerance = a.size() > 6 ? integer(a[6]) : std::optional<long>(-1);
  if (!box || !wanted || !tolerance || (a.size() > 6 && *tolerance < 0)) return usage();
  const auto shows = [&](const Rgb& p) {
    if (*tolerance < 0) return showsColour(p, *wanted);
    return std::abs(p.r - wanted->r) <= *tolerance && std::abs(p.g - wanted->g) <= *tolerance &&
           std::abs(p.b - wanted->b) <= *tolerance;
  };
  const auto picture = loadPicture(a[0]);
  if (!picture) return 2;
  const long x0 = std::clamp(box->x0, 0L, long(picture->width));
  const long x1 = std::clamp(box->x1, 0L, long(picture->width));
  const long y0 = std::clamp(box->y0, 0L, long(picture->height));
  const long y1 = std::clamp(box->y1, 0L, long(picture->height));
  long count = 0, top = -1;
  double sumX = 0.0, sumY = 0.0;
  for (long y = y0; y < y1; ++y) {
    for (long x = x0; x < x1; ++x) {
      if (!shows(picture->at(uint32_t(x), uint32_t(y)))) continue;
      if (top < 0) top = y;
      ++count;
      sumX += double(x);
      sumY += double(y);
    }
  }
  if (count == 0) {
    std::printf("0 -1 -1 -1\n");
  } else {
    std::printf("%ld %ld %.1f %.1f\n", count, top, sumX / double(count), sumY / double(count));
  }
  return 0;
}

int near(const std::vector<std::string>& a) {
  auto box = boxOf(a);
  const auto wanted = colour(a[5]);
  const auto tolerance = integer(a[6]);
  const auto least = integer(a[7]);
  if (!box || !wanted || !tolerance || !least) return usage();
  const auto picture = loadPicture(a[0]);
  if (!picture) return 2;
  const long count = countIn(*picture, *box, [&](const Rgb& p) {
    return std::abs(p.r - wanted->r) <= *tolerance && std::abs(p.g - wanted->g) <= *tolerance &&
           std::abs(p.b - wanted->b) <= *tolerance;
  });
  std::printf("%s: %ld pixels of [%ld,%ld)x[%ld,%ld) are %s within %ld (at least %ld wanted)\n",
              a[0].c_str(), count, box->x0, box->x1, box->y0, box->y1, a[5].c_str(), *tolerance,
              *least);
  return count >= *least ? 0 : 1;
}

int towards(const std::vector<std::string>& a) {
  auto box = boxOf(a);
  const auto back = colour(a[5]);
  const auto wanted = colour(a[6]);
  const auto least = integer(a[7]);
  if (!box || !back || !wanted || !least) return usage();
  const auto picture = loadPicture(a[0]);
  if (!picture) return 2;
  const double dr = wanted->r - back->r, dg = wanted->g - back->g, db = wanted->b - back->b;
  const double length2 = dr * dr + dg * dg + db * db;
  const long count = countIn(*picture, *box, [&](const Rgb& p) {
    const double along = (p.r - back->r) * dr + (p.g - back->g) * dg + (p.b - back->b) * db;
    return length2 > 0.0 && along >= 0.25 * length2;
  });
  std::printf(
      "%s: %ld pixels of [%ld,%ld)x[%ld,%ld) lean from %s towards %s (at least %ld wanted)\n",
      a[0].c_str(), count, box->x0, box->x1, box->y0, box->y1, a[5].c_str(), a[6].c_str(), *least);
  return count >= *least ? 0 : 1;
}

int stripes(const std::vector<std::string>& a) {
  auto box = boxOf(a);
  const auto back = colour(a[5]);
  const auto cover = colour(a[6]);
  const auto least = integer(a[7]);
  if (!box || !back || !cover || !least || *least < 1) return usage();
  const auto picture = loadPicture(a[0]);
  if (!picture) return 2;
  countIn(*picture, *box, [](const Rgb&) { return 0; });  // cuts the box to the picture
  const double dr = cover->r - back->r, dg = cover->g - back->g, db = cover->b - back->b;
  const double length2 = dr * dr + dg * dg + db * db;
  // A pixel that has moved at least a quarter of the way from the colour behind towards the
  // covering colour (as `towards` counts them) and lies within 32 of that way: the covering
  // colour drawn translucent over the colour behind, not a dark colour of something else.
  const auto covered = [&](long x, long y) {
    if (y < 0 || y >= long(picture->height) || length2 <= 0.0) return false;
    const Rgb& p = picture->at(uint32_t(x), uint32_t(y));
    const double pr = p.r - back->r, pg = p.g - back->g, pb = p.b - back->b;
    const double t = (pr * dr + pg * dg + pb * db) / length2;
    if (t < 0.25) return false;
    const double er = pr - t * dr, eg = pg - t * dg, eb = pb - t * db;
    return er * er + eg * eg + eb * eb <= 32.0 * 32.0;
  };
  // A pixel of the colour behind (unlit and unfogged, as near the camera) with covered pixels
  // one or two rows above and below it: a line at most three rows thick of what lies behind,
  // showing through what covers it.
  const auto inLine = [&](long x, long y) {
    const Rgb& p = picture->at(uint32_t(x), uint32_t(y));
    if (std::abs(p.r - back->r) > 24 || std::abs(p.g - back->g) > 24 ||
        std::abs(p.b - back->b) > 24) {
      return false;
    }
    return (covered(x, y - 1) || covered(x, y - 2)) && (covered(x, y + 1) || covered(x, y + 2));
  };
  long found = 0;
  for (long y = box->y0; y < box->y1; ++y) {
    long run = 0;
    for (long x = box->x0; x < box->x1; ++x) {
      run = inLine(x, y) ? run + 1 : 0;
      if (run == *least) {
        if (found == 0) {
          std::printf("%s: a stripe of %s through %s in row %ld, ending at column %ld\n",
                      a[0].c_str(), a[5].c_str(), a[6].c_str(), y, x);
        }
        ++found;
      }
    }
  }
  std::printf(
      "%s: %ld stripes of %s through %s, at least %ld pixels long, in [%ld,%ld)x[%ld,%ld)\n",
      a[0].c_str(), found, a[5].c_str(), a[6].c_str(), *least, box->x0, box->x1, box->y0, box->y1);
  return found == 0 ? 0 : 1;
}

// A check of one picture run on each of the pictures that come before its FIXED other
// arguments: 0 when it holds on every one, 1 when it fails on one, 2 at the first bad argument
// or unreadable file.
// With GROUP 2 the pictures come in pairs, each checked together.
int eachPicture(const std::vector<std::string>& a, std::size_t fixed,
                int (*check)(const std::vector<std::string>&), std::size_t group = 1) {
  if ((a.size() - fixed) % group != 0) return usage();
  const std::size_t count = (a.size() - fixed) / group;
  std::size_t holds = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::string> one(a.begin() + long(i * group), a.begin() + long((i + 1) * group));
    one.insert(one.end(), a.end() - long(fixed), a.end());
    const int code = check(one);
    if (code == 2) return 2;
    if (code == 0) ++holds;
  }
  if (count > 1) std::printf("holds on %zu of %zu pictures\n", holds, count);
  return holds == count ? 0 : 1;
}

int notflat(const std::vector<std::string>& a) {
  const auto picture = loadPicture(a[0]);
  if (!picture) return 2;
  const Rgb first = picture->pixels.front();
  const auto other = std::count_if(picture->pixels.begin(), picture->pixels.end(),
                                   [&](const Rgb& p) { return !(p == first); });
  std::printf("%s: %ld pixels differ from the first one\n", a[0].c_str(), long(other));
  return other > 0 ? 0 : 1;
}

// The sample frames of [from, to) seconds, cut to the sound.
std::pair<std::size_t, std::size_t> span(const Wave& w, double from, double to) {
  const auto at = [&](double seconds) {
    const double frame = std::max(0.0, seconds) * w.rate;
    return std::min(w.levels.size(), std::size_t(frame));
  };
  return {at(from), at(to)};
}

int onset(const std::vector<std::string>& a) {
  const auto from = number(a[1]);
  const auto to = number(a[2]);
  const auto level = number(a[3]);
  if (!from || !to || !level) return usage();
  const auto wave = loadWave(a[0]);
  if (!wave) return 2;
  const auto [first, last] = span(*wave, *from, *to);
  const double threshold = *level * 32768.0;
  for (std::size_t i = first; i < last; ++i) {
    if (wave->levels[i] >= threshold) {
      std::printf("%.4f\n", double(i) / wave->rate);
      return 0;
    }
  }
  std::printf("none\n");
  return 0;
}

int end(const std::vector<std::string>& a) {
  const auto from = number(a[1]);
  const auto to = number(a[2]);
  const auto level = number(a[3]);
  if (!from || !to || !level) return usage();
  const auto wave = loadWave(a[0]);
  if (!wave) return 2;
  const auto [first, last] = span(*wave, *from, *to);
  const double threshold = *level * 32768.0;
  for (std::size_t i = last; i > first; --i) {
    if (wave->levels[i - 1] >= threshold) {
      std::printf("%.4f\n", double(i) / wave->rate);
      return 0;
    }
  }
  std::printf("none\n");
  return 0;
}

int onsets(const std::vector<std::string>& a) {
  const auto level = number(a[1]);
  const auto quiet = number(a[2]);
  if (!level || !quiet || *quiet < 0.0) return usage();
  const auto wave = loadWave(a[0]);
  if (!wave) return 2;
  const double threshold = *level * 32768.0;
  const auto quietFrames = std::size_t(*quiet * wave->rate);
  std::size_t below = quietFrames;  // frames below the level before the current one
  for (std::size_t i = 0; i < wave->levels.size(); ++i) {
    if (wave->levels[i] >= threshold) {
      if (below >= quietFrames) std::printf("%.4f\n", double(i) / wave->rate);
      below = 0;
    } else {
      ++below;
    }
  }
  return 0;
}

int peak(const std::vector<std::string>& a) {
  const auto from = number(a[1]);
  const auto to = number(a[2]);
  if (!from || !to) return usage();
  const auto wave = loadWave(a[0]);
  if (!wave) return 2;
  const auto [first, last] = span(*wave, *from, *to);
  uint16_t most = 0;
  for (std::size_t i = first; i < last; ++i) most = std::max(most, wave->levels[i]);
  std::printf("%.4f\n", most / 32768.0);
  return 0;
}

int notes(const std::vector<std::string>& a) {
  const auto bytes = readFile(a[0]);
  if (!bytes) {
    std::fprintf(stderr, "showcase-check: cannot read %s\n", a[0].c_str());
    return 2;
  }
  Parsed<std::vector<std::string>> strings = parseCatching<std::vector<std::string>>([&] {
    ByteReader in(*bytes);
    const uint32_t integers = in.u32be();
    if (!in.fits(integers, 4)) throwParse("the integers are cut short", in.offset());
    in.skip(std::size_t(integers) * 4);
    const uint32_t count = in.u32be();
    if (!in.fits(count, 4)) throwParse("the strings are cut short", in.offset());
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t units = in.u32be();
      if (!in.fits(units, 2)) throwParse("a string is cut short", in.offset());
      std::string text;
      for (uint32_t u = 0; u < units; ++u) {
        const uint16_t unit = in.u16be();
        text.push_back(unit >= 0x20 && unit < 0x7F ? char(unit) : '?');
      }
      out.push_back(std::move(text));
    }
    if (in.failed()) throwParse("the file is cut short", in.failOffset());
    return out;
  });
  if (!strings) {
    std::fprintf(stderr, "showcase-check: %s: %s at byte %zu\n", a[0].c_str(),
                 strings.error().text.c_str(), strings.error().offset);
    return 2;
  }
  for (const std::string& line : strings.value()) std::printf("%s\n", line.c_str());
  return 0;
}

int run(const std::string& command, const std::vector<std::string>& a) {
  if (command == "compare" && a.size() >= 4) return eachPicture(a, 2, compare, 2);
  if (command == "region" && a.size() == 7) return region(a);
  if (command == "near" && a.size() >= 8) return eachPicture(a, 7, near);
  if (command == "where" && (a.size() == 6 || a.size() == 7)) return where(a);
  if (command == "towards" && a.size() == 8) return towards(a);
  if (command == "stripes" && a.size() >= 8) return eachPicture(a, 7, stripes);
  if (command == "notflat" && a.size() == 1) return notflat(a);
  if (command == "onset" && a.size() == 4) return onset(a);
  if (command == "end" && a.size() == 4) return end(a);
  if (command == "onsets" && a.size() == 3) return onsets(a);
  if (command == "peak" && a.size() == 3) return peak(a);
  if (command == "notes" && a.size() == 1) return notes(a);
  return usage();
}

int each() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::vector<std::string> words = tools::tabFields(line);
    const std::vector<std::string> a(words.begin() + 1, words.end());
    const int code = words[0] == "each" ? usage() : run(words[0], a);
    std::printf("== exit %d\n", code);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (tools::helpAsked(argc, argv, kUsage)) return 0;
  if (argc < 2) return usage();
  const std::string command = argv[1];
  const std::vector<std::string> a(argv + 2, argv + argc);
  if (command == "each" && a.empty()) return each();
  return run(command, a);
}
