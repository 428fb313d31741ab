#pragma once

// One input of the map query fuzz target: a map data file ("caym") followed by the query's
// values, kQueryBytes at the very end of the input (the map reader stops after the bounds, so
// the file may carry them as its tail). Each value is a little-endian 32-bit integer, in world
// units of 1/1024 where it is a length or a position.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mapquery {

struct Query {
  int32_t x = 0, y = 0, z = 0;  // where the mover stands
  int32_t radius = 0, height = 0;
  int32_t distance = 0, angle = 0, rise = 0;
  uint32_t options = 0;  // bit 0 slide, bit 1 slip (land); bit 0 slide (air)
  int32_t slideAngle = 0, slipAngle = 0, slipFall = 0;
  int32_t otherX = 0, otherZ = 0;  // a second mover in the object space, level with the first
  int32_t otherRadius = 0, otherTop = 0;
};

inline constexpr std::size_t kQueryBytes = 16 * 4;

inline Query readQuery(const uint8_t* data, std::size_t size) {
  Query q;
  if (size < kQueryBytes) return q;
  const uint8_t* at = data + size - kQueryBytes;
  // clang-format off
  int32_t* fields[] = {&q.x,        &q.y,         &q.z,         &q.radius,
                       &q.height,   &q.distance,  &q.angle,     &q.rise,
                       nullptr,     &q.slideAngle, &q.slipAngle, &q.slipFall,
                       &q.otherX,   &q.otherZ,    &q.otherRadius, &q.otherTop};
  // clang-format on
  for (std::size_t i = 0; i < 16; ++i) {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = v << 8 | at[4 * i + std::size_t(b)];
    if (fields[i] != nullptr) {
      std::memcpy(fields[i], &v, 4);
    } else {
      q.options = v;
    }
  }
  return q;
}

inline void appendQuery(std::vector<uint8_t>& out, const Query& q) {
  // clang-format off
  const uint32_t values[] = {uint32_t(q.x),          uint32_t(q.y),         uint32_t(q.z),
                             uint32_t(q.radius),     uint32_t(q.height),    uint32_t(q.distance),
                             uint32_t(q.angle),      uint32_t(q.rise),      q.options,
                             uint32_t(q.slideAngle), uint32_t(q.slipAngle), uint32_t(q.slipFall),
                             uint32_t(q.otherX),     uint32_t(q.otherZ),    uint32_t(q.otherRadius),
                             uint32_t(q.otherTop)};
  // clang-format on
  for (uint32_t v : values) {
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
  }
}

}  // namespace mapquery
