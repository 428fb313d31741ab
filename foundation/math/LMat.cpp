/*
 * Builds and combines 4x4 float matrices stored as m[row][column], with translation in the bottom
 * row, so points transform as row vectors. Products go through Mul, inversion through the D3DX
 * helper, and rotations take sine and cosine from detmath so every machine gets the same bits.
 */
#include "foundation/math/LMat.h"

#include "foundation/math/DetMath.h"
#include "platform/d3d9/D3dx.h"

#include <cmath>
#include <cstring>

void LMat::Multiply(const LMat& a, const LMat& b, LMat& out) { Mul(a, b, out); }

LMat LMat::operator*(const LMat& other) const {
  LMat r;
  Mul(*this, other, r);
  return r;
}

LMat& LMat::operator*=(const LMat& other) {
  Mul(*this, other, *this);
  return *this;
}

// Built in a temporary first, so out may be the same matrix as in.
void LMat::Transpose(LMat& out, const LMat& in) {
  LMat r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) r.m[i][j] = in.m[j][i];
  }
  out = r;
}

void LMat::Inverse(const LMat& in, LMat& out) {
  d3d9::D3DXMATRIX source;
  d3d9::D3DXMATRIX inverse;
  std::memcpy(source.m, in.m, sizeof in.m);
  // A singular matrix makes the D3DX call return null, and out then becomes the identity.
  if (d3d9::D3DXMatrixInverse(&inverse, nullptr, &source) == nullptr) {
    out.SetIdentity();
    return;
  }
  std::memcpy(out.m, inverse.m, sizeof out.m);
}

void LMat::SetIdentity() { SetScaling(1.0f, 1.0f, 1.0f); }

void LMat::SetScaling(float sx, float sy, float sz) {
  std::memset(m, 0, sizeof m);
  m[0][0] = sx;
  m[1][1] = sy;
  m[2][2] = sz;
  m[3][3] = 1.0f;
}

void LMat::SetTranslation(float x, float y, float z) {
  SetIdentity();
  m[3][0] = x;
  m[3][1] = y;
  m[3][2] = z;
}

void LMat::SetRotationZ(float angle) {
  const float c = detmath::cos(angle);
  const float s = detmath::sin(angle);
  SetIdentity();
  m[0][0] = c;
  m[0][1] = s;
  m[1][0] = -s;
  m[1][1] = c;
}

// The axis is used as given, not normalised, so only a unit axis yields a pure rotation.
void LMat::SetRotationAxis(const float axis[3], float angle) {
  const float x = axis[0], y = axis[1], z = axis[2];
  const float k = detmath::cos(angle);
  const float s = detmath::sin(angle);
  const float t = 1.0f - k;
  SetIdentity();
  m[0][0] = x * x * t + k;
  m[0][1] = x * y * t + z * s;
  m[0][2] = x * z * t - y * s;
  m[1][0] = x * y * t - z * s;
  m[1][1] = y * y * t + k;
  m[1][2] = y * z * t + x * s;
  m[2][0] = x * z * t + y * s;
  m[2][1] = y * z * t - x * s;
  m[2][2] = z * z * t + k;
}
