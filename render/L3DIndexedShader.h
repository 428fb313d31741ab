#pragma once

// A rigid vertex shader made to draw many meshes at once: the constant registers that differ
// from mesh to mesh (the world matrix and what is derived from it) are read from a block of
// registers per mesh, chosen per vertex by a number carried in the vertex's first bone-index
// byte. Every other instruction of the program is kept as it is, on the same registers, so a
// vertex of a merged draw computes the same bits as the same vertex drawn alone with its own
// constants.

#include <cstdint>
#include <vector>

struct L3DIndexedShaderLayout {
  // Registers c0-c31 read from a mesh's block.
  uint32_t instanceMask = 0;
  // Holds (255 x stride + 0.25, -, -, -): what turns the byte / 255 into a register offset.
  uint32_t scaleRegister = 0;
  // The first register of mesh 0's block.
  uint32_t blockBase = 0;
  // Registers a block: the number of registers in the mask.
  uint32_t stride = 0;
};

// The register offset a mesh number becomes: byte / 255 times the scale, rounded down (and to
// the nearest: the margin is a quarter register).
inline float l3dIndexedShaderScale(uint32_t stride) { return 255.0f * float(stride) + 0.25f; }

// The constant registers c0-c31 a vertex shader 1.1 reads (each row of a matrix read); false
// for a stream l3dIndexConstants cannot read.
bool l3dConstantsRead(const uint32_t* tokens, size_t count, uint32_t& mask);

// The token stream of the program of a vertex shader 1.1 that reads the mask's registers from
// the block of the mesh its vertex names; false (and out left empty) for a stream this cannot
// rewrite alike: another version, an instruction it does not know, a program that already uses
// the address register or reads the bone indices, a definition of a register the layout uses,
// a matrix read whose rows are partly in the mask, or no temporary or input register left.
bool l3dIndexConstants(const uint32_t* tokens, size_t count, const L3DIndexedShaderLayout& layout,
                       std::vector<uint32_t>& out);
