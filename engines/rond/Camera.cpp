/*
 * Keeps a slot's view and perspective and hands out a projection cached by kind. CameraPlayer adds
 * a script thread on the camera table that moves the camera on each update. init sets the
 * defaults, setProjection rebuilds the base projection and drops the cache by resetting
 * cachedKind_ to 0, and selectProjection rebuilds cached_ only when the requested kind differs
 * from the last one.
 */
#include "engines/rond/Camera.h"

#include "engines/rond/RondEngine.h"
#include "foundation/math/LookAt.h"
#include "foundation/math/Radians.h"
#include "script/ScriptThread.h"

#include <utility>

namespace rond {

namespace {

constexpr float kQuarterPi = 0.78539819f;

}  // namespace

Camera::~Camera() { engine_ = nullptr; }

void Camera::release() { engine_ = nullptr; }

void Camera::init(Engine* engine, int32_t slot) {
  engine_ = engine;
  slot_ = slot;
  view_.SetIdentity();
  fov_ = kQuarterPi;
  aspect_ = 4.0f / 3.0f;
  near_ = 1.0f;
  far_ = 100.0f;
  projection_ = perspectiveFovRH(fov_, aspect_, near_, far_);
  cachedKind_ = 0;
}

void Camera::setView(const LVec3& eye, const LVec3& target, const LVec3& up) {
  LVec3 unit;
  vec3Normalize(unit, up);
  // calcLookAtView takes up, target and eye in that order, and the up vector is normalised before
  // it is passed.
  view_ = matFromView(calcLookAtView(unit, target, eye));
}

void Camera::setProjection(float fovDegrees, float aspect, float nearZ, float farZ) {
  fov_ = fovDegrees * kDegreesToRadians;
  aspect_ = aspect;
  near_ = nearZ;
  far_ = farZ;
  projection_ = perspectiveFovRH(fov_, aspect_, near_, far_);
  cachedKind_ = 0;
}

void Camera::selectProjection(int32_t kind, LMat& view, LMat& projection) {
  // A kind other than 1 or 2 leaves cached_ as it was, but still becomes cachedKind_.
  if (kind != cachedKind_) {
    if (kind == 1) {
      cached_ = projection_;
      ++cacheBuilds_;
    } else if (kind == 2) {
      // Kind 2 halves the aspect, so 4/3 becomes 2/3 for a half-width view.
      cached_ = perspectiveFovRH(fov_, aspect_ * 0.5f, near_, far_);
      ++cacheBuilds_;
    }
    cachedKind_ = kind;
  }
  projection = cached_;
  view = view_;
}

CameraPlayer::~CameraPlayer() { destroyThread(); }

void CameraPlayer::destroyThread() {
  if (thread_ != nullptr) ScriptThread::destroy(std::exchange(thread_, nullptr));
}

void CameraPlayer::release() {
  destroyThread();
  Camera::release();
}

void CameraPlayer::setup() {
  destroyThread();
  // The near plane here is 0.1 rather than init's 1, and near_ is set to match.
  projection_ = perspectiveFovRH(kQuarterPi, 4.0f / 3.0f, 0.1f, 100.0f);
  near_ = 0.1f;
  cachedKind_ = 0;
  setView(LVec3{1.0f, 2.0f, 5.0f}, LVec3{0.0f, 0.0f, 0.0f}, LVec3{0.0f, 1.0f, 0.0f});
  // Without an engine the camera keeps the default view but runs no script.
  if (engine_ == nullptr) return;
  partingNoted = false;
  thread_ = new ScriptThread(engine_->scriptManager(), engine_->cameraTable());
  thread_->loadRelative(engine_->systemDirectory(), u"camera", static_cast<::Engine*>(engine_),
                        this);
}

void CameraPlayer::update() {
  if (thread_ != nullptr) thread_->resume();
}

}  // namespace rond
