/*
 * Draws the same work as the project's renderer through OpenGL 3.3 core on a surfaceless EGL
 * display. Rendering goes into an off-screen framebuffer of a colour and a depth renderbuffer, and
 * each frame is finished before the call returns. makeGlAnchor opens it. open makes the
 * skinned-mesh program current, which setScene and frame use. setReplay switches to the replay
 * program and its vertex array, which replayFrame draws from. picture and coveredPixels read back
 * the framebuffer that open left bound. Without BENCH_GL_ANCHOR, makeGlAnchor only returns null
 * with a reason.
 */
#include "bench/gl_common/GlAnchor.h"

#if BENCH_GL_ANCHOR

// Must come before glext.h so that entry points such as glGenFramebuffers are declared and can be
// called directly.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

// Two-bone skinning from a palette of up to 32 matrices, with the bone numbers sent as floats and
// cast to int. Shading is 0.25 ambient plus 0.75 diffuse: a normal facing the light gets 1.0, one
// facing away gets 0.25. The colour's bytes arrive as B, G, R, A, so .bgra puts them back in RGBA
// order.
const char* kVertexSource = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 colour;
layout(location = 3) in vec2 bones;
layout(location = 4) in vec2 weights;
uniform mat4 palette[32];
uniform mat4 viewProjection;
uniform vec3 light;
out vec4 shade;
void main() {
  // The matrices are the renderer's row-vector ones, read as column-major: M * v here is
  // v * M there.
  vec4 p = (palette[int(bones.x)] * vec4(position, 1.0)) * weights.x +
           (palette[int(bones.y)] * vec4(position, 1.0)) * weights.y;
  vec3 n = mat3(palette[int(bones.x)]) * normal * weights.x +
           mat3(palette[int(bones.y)]) * normal * weights.y;
  gl_Position = viewProjection * vec4(p.xyz, 1.0);
  shade = colour.bgra * (0.25 + 0.75 * max(dot(n, -light), 0.0));
}
)";

const char* kFragmentSource = R"(#version 330 core
in vec4 shade;
out vec4 result;
void main() { result = shade; }
)";

// The captured frames: vertices already in clip space, a texture or none, alpha test as
// the capture found it.
const char* kReplayVertexSource = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 uv;
out vec4 shade;
out vec2 coordinate;
void main() {
  gl_Position = position;
  shade = colour;
  coordinate = uv;
}
)";

// A reference of -1 never discards, because alpha is at least 0. With 0.5, a texel of alpha 0.5 is
// discarded and one of 0.51 is kept.
const char* kReplayFragmentSource = R"(#version 330 core
in vec4 shade;
in vec2 coordinate;
uniform sampler2D picture;
uniform bool textured;
uniform float alphaReference;
out vec4 result;
void main() {
  vec4 c = textured ? texture(picture, coordinate) * shade : shade;
  if (c.a <= alphaReference) discard;
  result = c;
}
)";

// D3DBLEND numbers to OpenGL's factors.
GLenum blendFactor(uint32_t d3d) {
  // Values outside 1 to 11 fall back to GL_ONE.
  switch (d3d) {
    case 1:
      return GL_ZERO;
    case 2:
      return GL_ONE;
    case 3:
      return GL_SRC_COLOR;
    case 4:
      return GL_ONE_MINUS_SRC_COLOR;
    case 5:
      return GL_SRC_ALPHA;
    case 6:
      return GL_ONE_MINUS_SRC_ALPHA;
    case 7:
      return GL_DST_ALPHA;
    case 8:
      return GL_ONE_MINUS_DST_ALPHA;
    case 9:
      return GL_DST_COLOR;
    case 10:
      return GL_ONE_MINUS_DST_COLOR;
    case 11:
      return GL_SRC_ALPHA_SATURATE;
    default:
      return GL_ONE;
  }
}

// On failure the log goes into `why` and the shader handle is still returned. Callers check `why`
// only after both compiles, so a second failure's message replaces the first.
GLuint compile(GLenum kind, const char* source, std::string& why) {
  const GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    why = std::string("anchor shader: ") + log;
  }
  return s;
}

class MesaAnchor final : public GlAnchor {
 public:
  MesaAnchor(uint32_t width, uint32_t height) : width_(width), height_(height) {}

  ~MesaAnchor() override {
    if (display_ != EGL_NO_DISPLAY) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
      eglTerminate(display_);
    }
  }

  bool open(std::string& why) {
    // Software rendering even where a GPU driver exists: the anchor is llvmpipe.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // An extension entry point, so it is looked up at run time.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) return fail(why, "no eglGetPlatformDisplayEXT");
    display_ = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
      // Reset so that the destructor does not terminate a display that did not initialise.
      display_ = EGL_NO_DISPLAY;
      return fail(why, "no surfaceless EGL display");
    }
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(why, "no OpenGL through EGL");
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // When no configuration matches, the context is asked for with EGL_NO_CONFIG_KHR instead.
    eglChooseConfig(display_, configAttributes, &config, 1, &configs);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    context_ = eglCreateContext(display_, configs ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                contextAttributes);
    if (context_ == EGL_NO_CONTEXT) return fail(why, "no OpenGL 3.3 context");
    // No surface is bound: all drawing goes to the framebuffer object made below, which stays
    // bound for every later draw and read-back.
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
      return fail(why, "cannot make the context current without a surface");
    }
    GLuint buffers[2];
    glGenRenderbuffers(2, buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width_), GLsizei(height_));
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(width_), GLsizei(height_));
    GLuint target = 0;
    glGenFramebuffers(1, &target);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      return fail(why, "incomplete frame buffer");
    }
    glViewport(0, 0, GLsizei(width_), GLsizei(height_));
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexSource, why);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentSource, why);
    // Relies on `why` being empty on entry: any earlier text makes open fail here.
    if (!why.empty()) return false;
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) return fail(why, "anchor program does not link");
    const GLuint replayVs = compile(GL_VERTEX_SHADER, kReplayVertexSource, why);
    const GLuint replayFs = compile(GL_FRAGMENT_SHADER, kReplayFragmentSource, why);
    if (!why.empty()) return false;
    replayProgram_ = glCreateProgram();
    glAttachShader(replayProgram_, replayVs);
    glAttachShader(replayProgram_, replayFs);
    glLinkProgram(replayProgram_);
    glGetProgramiv(replayProgram_, GL_LINK_STATUS, &linked);
    if (!linked) return fail(why, "replay program does not link");
    // Leaves the mesh program current for setScene and frame. The palette location is cached
    // because frame uploads it once per instance.
    glUseProgram(program_);
    palette_ = glGetUniformLocation(program_, "palette");
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    return true;
  }

  // The uniforms go to the program current at the call, which is program_ as open left it. The
  // mesh's vertex array stays bound for frame.
  void setScene(const AnchorMesh& mesh, const float (&viewProjection)[16],
                const float (&light)[3]) override {
    glUniformMatrix4fv(glGetUniformLocation(program_, "viewProjection"), 1, GL_FALSE,
                       viewProjection);
    // Of unit length, as the renderer takes its light direction.
    const float length = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    const float unit[3] = {light[0] / length, light[1] / length, light[2] / length};
    glUniform3fv(glGetUniformLocation(program_, "light"), 1, unit);
    GLuint vao = 0, buffers[2];
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(AnchorMesh::Vertex)),
                 mesh.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    // Two bytes per index, matching the GL_UNSIGNED_SHORT draw in frame.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * 2), mesh.indices.data(),
                 GL_STATIC_DRAW);
    using V = AnchorMesh::Vertex;
    const GLsizei stride = sizeof(V);
    // Buffer offsets are passed to OpenGL in pointer form.
    auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(V, x)));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(V, nx)));
    // The four colour bytes are normalised to 0..1.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(V, colour)));
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(V, bone0)));
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(V, weight0)));
    for (GLuint i = 0; i < 5; ++i) glEnableVertexAttribArray(i);
    indexCount_ = GLsizei(mesh.indices.size());
  }

  void frame(const std::vector<const float*>& palettes, uint32_t bones) override {
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const float* p : palettes) {
      // Each palette reuses the same uploaded mesh; only the bone matrices change between draws.
      glUniformMatrix4fv(palette_, GLsizei(bones), GL_FALSE, p);
      glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_SHORT, nullptr);
    }
    // Waits for the drawing to complete, so a frame's timing includes the rasterisation and not
    // only the submission.
    glFinish();
  }

  bool setReplay(const AnchorReplay& replay, std::string& why) override {
    // Nothing is uploaded when there are no vertices.
    if (replay.vertices.empty()) return fail(why, "nothing was captured");
    glUseProgram(replayProgram_);
    textured_ = glGetUniformLocation(replayProgram_, "textured");
    alphaReference_ = glGetUniformLocation(replayProgram_, "alphaReference");
    // The sampler reads texture unit 0, the unit replayFrame binds to.
    glUniform1i(glGetUniformLocation(replayProgram_, "picture"), 0);
    glGenVertexArrays(1, &replayVao_);
    glBindVertexArray(replayVao_);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    using V = AnchorReplay::Vertex;
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(replay.vertices.size() * sizeof(V)),
                 replay.vertices.data(), GL_STATIC_DRAW);
    auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(V), at(offsetof(V, x)));
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(V), at(offsetof(V, r)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V), at(offsetof(V, u)));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    // One texture object per captured texture, indexed by Draw::texture.
    textures_.assign(replay.textures.size(), 0);
    if (!textures_.empty()) glGenTextures(GLsizei(textures_.size()), textures_.data());
    for (size_t i = 0; i < textures_.size(); ++i) {
      const AnchorReplay::Texture& t = replay.textures[i];
      glBindTexture(GL_TEXTURE_2D, textures_[i]);
      // A8R8G8B8 words are B, G, R, A bytes in memory.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(t.width), GLsizei(t.height), 0, GL_BGRA,
                   GL_UNSIGNED_BYTE, t.texels.data());
      // The minifying filter samples mipmaps, so they are generated for every texture.
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    draws_ = replay.draws;
    frames_ = replay.frames;
    glFrontFace(GL_CCW);
    // Any OpenGL error pending from the uploads makes this return false with a reason, because
    // fail always returns false.
    return glGetError() == GL_NO_ERROR || fail(why, "the replay's upload failed");
  }

  void replayFrame(uint32_t frame) override {
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    // Depth writes are switched back on before the clear, because glClear obeys the depth mask and
    // the previous frame's last draw may have turned it off.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // `frame` must be below the number of captured frames. For example frames_[2] = {10, 3} draws
    // draws 10, 11 and 12.
    const auto [first, count] = frames_[frame];
    for (uint32_t i = first; i < first + count; ++i) {
      const AnchorReplay::Draw& d = draws_[i];
      // An untextured draw leaves the last texture bound, but `textured` false stops the shader
      // from sampling it.
      if (d.texture >= 0) glBindTexture(GL_TEXTURE_2D, textures_[size_t(d.texture)]);
      glUniform1i(textured_, d.texture >= 0);
      glUniform1f(alphaReference_, d.alphaTest ? d.alphaReference : -1.0f);
      if (d.blend) {
        glEnable(GL_BLEND);
        glBlendFunc(blendFactor(d.sourceBlend), blendFactor(d.destBlend));
      } else {
        glDisable(GL_BLEND);
      }
      if (d.depthTest)
        glEnable(GL_DEPTH_TEST);
      else
        glDisable(GL_DEPTH_TEST);
      glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
      // Both wind the triangles as the viewer sees them: the interface's 3 culls those that
      // appear counter-clockwise, OpenGL's front faces with GL_CCW.
      if (d.cull == 1) {
        glDisable(GL_CULL_FACE);
      } else {
        glEnable(GL_CULL_FACE);
        glCullFace(d.cull == 3 ? GL_FRONT : GL_BACK);
      }
      glDrawArrays(GL_TRIANGLES, GLint(d.first), GLsizei(d.count));
    }
    glFinish();
  }

  std::vector<uint32_t> picture() override {
    std::vector<uint32_t> rows(size_t(width_) * height_);
    // OpenGL returns the bottom row first; with GL_BGRA bytes each word reads as A8R8G8B8 on a
    // little-endian machine.
    glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    std::vector<uint32_t> top(rows.size());
    // Flips the rows: with a height of 480, row 0 of the result is row 479 as read.
    for (uint32_t y = 0; y < height_; ++y) {
      std::copy_n(rows.begin() + ptrdiff_t(size_t(height_ - 1 - y) * width_), width_,
                  top.begin() + ptrdiff_t(size_t(y) * width_));
    }
    return top;
  }

  std::string renderer() const override {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString may give null; "?" stands in for the name then.
    return name ? name : "?";
  }

  uint64_t coveredPixels() override {
    std::vector<float> depth(size_t(width_) * height_);
    glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_DEPTH_COMPONENT, GL_FLOAT,
                 depth.data());
    uint64_t n = 0;
    // Depth was cleared to 1, so a pixel below 1 had a triangle write its depth; draws with depth
    // writes off do not count.
    for (float z : depth) n += z < 1.0f;
    return n;
  }

 private:
  // Returns false so that callers can write `return fail(why, ...)`.
  static bool fail(std::string& why, const char* text) {
    why = text;
    return false;
  }

  uint32_t width_, height_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint program_ = 0;
  GLint palette_ = -1;
  GLsizei indexCount_ = 0;
  GLuint replayProgram_ = 0;
  GLuint replayVao_ = 0;
  GLint textured_ = -1;
  GLint alphaReference_ = -1;
  std::vector<GLuint> textures_;
  std::vector<AnchorReplay::Draw> draws_;
  std::vector<std::pair<uint32_t, uint32_t>> frames_;
};

}  // namespace

// On failure the half-opened anchor is destroyed here, and its destructor releases the display.
std::unique_ptr<GlAnchor> makeGlAnchor(uint32_t width, uint32_t height, std::string& why) {
  auto anchor = std::make_unique<MesaAnchor>(width, height);
  if (!anchor->open(why)) return nullptr;
  return anchor;
}

#else

std::unique_ptr<GlAnchor> makeGlAnchor(uint32_t, uint32_t, std::string& why) {
  // This build has no anchor, so every call gives null with this reason.
  why = "built without the EGL and OpenGL development files (tools/setup.sh installs them)";
  return nullptr;
}

#endif
