/*
 * Draws for the Direct3D 9 device through OpenGL 3.3 core, either in a surfaceless EGL context of
 * its own or in the context of the window the device presents to. Surfaces, textures and buffers
 * keep their bytes on the device side. GlBackend keeps OpenGL copies of them keyed by address, and
 * uploads a copy when the bytes' version differs from the one it was made from. After a draw or
 * clear writes into a copy, the copy is marked `ahead`, and download writes its pixels back only
 * when asked. draw builds a GLSL program from the shaders' tokens or from the fixed-function
 * stages, caching it under a text key; it streams caller-memory vertices through ring buffers and
 * sets attributes, uniforms and samplers only when they change. draw, clear, present, download,
 * bufferWritten and forget first make the context current, and do nothing or fail when that does
 * not work.
 */
#include "platform/d3d9gl/GlBackend.h"

// Defined before any header that can pull in GL/glext.h, so that glext.h declares prototypes for
// the entry points past OpenGL 1.x used below, such as glGenVertexArrays and glBlitFramebuffer,
// and they can be called directly.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/DrawingBackend.h"
#include "platform/d3d9/Format.h"
#include "platform/d3d9/Shaders.h"
#include "platform/d3d9/VertexLayout.h"
#include "platform/d3d9/raster/Pipeline.h"
#include "platform/d3d9/shader/ShaderProgram.h"
#include "platform/d3d9gl/GlslShader.h"
#include "platform/window/Window.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

namespace d3d9::gl {
namespace {

// The fixed-function vertex program: transformed positions through world x view x projection
// (row vectors, as the interface's matrices), pre-transformed ones from pixels.
const char* kFixedVertex = R"(
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 diffuse;
layout(location = 2) in vec4 specular;
layout(location = 3) in vec4 texcoord[8];
uniform mat4 wvp;
uniform bool pretransformed;
uniform vec4 halfPixel;  // xy: half a pixel of the viewport; zw: 2 / the target's size
void main() {
  o.vD0 = diffuse;
  o.vD1 = specular;
  for (int k = 0; k < 8; ++k) o.vT[k] = texcoord[k];
  o.vFog = specular.w;
  if (pretransformed) {
    // x and y in pixels (centres on whole numbers), z as depth, 1/w.
    float w = 1.0 / position.w;
    vec2 ndc = (position.xy + 0.5) * halfPixel.zw - 1.0;
    gl_Position = vec4(ndc * w, (2.0 * position.z - 1.0) * w, w);
  } else {
    vec4 p = wvp * position;
    gl_Position = vec4(p.x + p.w * halfPixel.x, -p.y + p.w * halfPixel.y, 2.0 * p.z - p.w, p.w);
  }
}
)";

// The end every pixel program shares: the colour to bytes, vertex fog, the alpha test.
const char* kPixelEnd = R"(
uniform bool fogOn;
uniform vec3 fogColour;  // bytes
uniform int alphaFunc;   // 0: no test, else D3DCMP
uniform float alphaRef;
out vec4 fragColour;
vec4 mul255(vec4 x, vec4 y) {
  vec4 t = x * y + 128.0;
  return floor((t + floor(t / 256.0)) / 256.0);
}
vec4 toBytes(vec4 c) { return floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5); }
void main() {
  vec4 c = toBytes(shade());
  if (fogOn) {
    float f = floor(clamp(i.vFog, 0.0, 1.0) * 255.0 + 0.5);
    c.rgb = min(mul255(c, vec4(f)).rgb + mul255(vec4(fogColour, 0.0), vec4(255.0 - f)).rgb,
                vec3(255.0));
  }
  if (alphaFunc != 0) {
    bool pass = alphaFunc == 8;
    if (alphaFunc == 2) pass = c.a < alphaRef;
    if (alphaFunc == 3) pass = c.a == alphaRef;
    if (alphaFunc == 4) pass = c.a <= alphaRef;
    if (alphaFunc == 5) pass = c.a > alphaRef;
    if (alphaFunc == 6) pass = c.a != alphaRef;
    if (alphaFunc == 7) pass = c.a >= alphaRef;
    if (!pass) discard;
  }
  fragColour = c / 255.0;
}
)";

// Indexed by D3DCMP value, from 1 (never) to 8 (always). Index 0 also gives GL_NEVER, and any
// value past 8 lets every fragment pass.
GLenum compareFunc(DWORD f) {
  static const GLenum kFuncs[] = {GL_NEVER,   GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                  GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f <= 8 ? kFuncs[f] : GL_ALWAYS;
}

// Indexed by D3DBLEND value, from 1 (ZERO) to 10 (INVDESTCOLOR); for example 5, SRCALPHA, gives
// GL_SRC_ALPHA. Index 0 and every value past 10 give GL_ONE.
GLenum blendFactor(DWORD f) {
  static const GLenum kFactors[] = {GL_ONE,
                                    GL_ZERO,
                                    GL_ONE,
                                    GL_SRC_COLOR,
                                    GL_ONE_MINUS_SRC_COLOR,
                                    GL_SRC_ALPHA,
                                    GL_ONE_MINUS_SRC_ALPHA,
                                    GL_DST_ALPHA,
                                    GL_ONE_MINUS_DST_ALPHA,
                                    GL_DST_COLOR,
                                    GL_ONE_MINUS_DST_COLOR};
  return f <= 10 ? kFactors[f] : GL_ONE;
}

// Clamp and border have OpenGL modes of their own; every other address mode is sampled as
// GL_REPEAT.
GLenum wrapMode(DWORD a) {
  return a == D3DTADDRESS_CLAMP    ? GL_CLAMP_TO_EDGE
         : a == D3DTADDRESS_BORDER ? GL_CLAMP_TO_BORDER
                                   : GL_REPEAT;
}

// Strips and fans map to their OpenGL forms; lists and every other type are drawn as GL_TRIANGLES.
GLenum primitive(D3DPRIMITIVETYPE t) {
  return t == D3DPT_TRIANGLESTRIP ? GL_TRIANGLE_STRIP
         : t == D3DPT_TRIANGLEFAN ? GL_TRIANGLE_FAN
                                  : GL_TRIANGLES;
}

// The S3TC format a DXT texture can be handed to OpenGL in unchanged. Every other format gives 0,
// and its levels then go up as decoded BGRA words.
GLenum compressedFormat(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_DXT1:
      return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    case D3DFMT_DXT3:
      return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    case D3DFMT_DXT5:
      return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    default:
      return 0;
  }
}

// A linked program and its uniforms' locations. A location of -1 means the program has no such
// uniform, and draw and constants skip it. A name of 0 marks a program that failed to build; it
// stays cached under its key so that the key is not built again.
struct Program {
  GLuint name = 0;
  GLint wvp = -1, pretransformed = -1, halfPixel = -1, vc = -1, pc = -1;
  GLint fogOn = -1, fogColour = -1, alphaFunc = -1, alphaRef = -1;
  // The constants the program holds (zeros from the link on): registers below `vcHigh` may
  // hold other values than zero.
  std::vector<float> vc4, pc4;
  uint32_t vcHigh = 0;
};

// The OpenGL copy of a vertex or index buffer, up to date with the bytes' version `synced`.
struct GlBuffer {
  // 0 until the first upload generates the buffer object.
  GLuint name = 0;
  uint64_t synced = 0;
  // The BufferResource this slot was given to. copyOf trusts the slot number a buffer carries only
  // when this matches that buffer.
  const void* owner = nullptr;
};

// A buffer object the vertices or indices of draws from the caller's memory go through, each
// draw's behind the last one's; when it is full its storage is given up (orphaned) and a new
// one begun, so that no draw waits for the ones still reading it.
struct Ring {
  GLuint name = 0;
  // Bytes of the current storage; 0 until the first stream call allocates it.
  size_t size = 0;
  // End of the last draw's bytes; the next draw starts here, rounded up to 16.
  size_t used = 0;
};

// What the vertex attributes were last specified from.
struct InputKey {
  // Programs live in programs_, an unordered_map whose elements keep their addresses, so this
  // pointer stays usable for as long as the entry exists.
  const Program* program = nullptr;
  GLuint buffer = 0;
  // Byte offset of the first vertex in the buffer; it is used as the attribute pointers' offset.
  uintptr_t base = 0;
  uint32_t stride = 0;
  DWORD fvf = 0;
  bool operator==(const InputKey&) const = default;
};

// What a texture unit's sampler object was last set to.
struct SamplerKey {
  GLint minFilter = -2;  // -2: the unit has no sampler object bound
  // -1 never equals an OpenGL enum, so the first real key differs from the default one in these
  // fields.
  GLint magFilter = -1, wrapS = -1, wrapT = -1;
  DWORD border = 0;
  float bias = 0;
  bool operator==(const SamplerKey&) const = default;
};

// The OpenGL copy of a texture (all its levels) or of a lone surface (one level). A level whose
// copy holds pixels newer than the surface's bytes is `ahead`; otherwise the copy is made anew
// when the bytes' version differs from the one it was made from.
struct Texture {
  GLuint name = 0;
  // The S3TC format the levels are stored in, or 0 when they are stored as GL_RGBA8.
  GLenum compressed = 0;
  // One surface per level, at the index of its level.
  std::vector<IDirect3DSurface9*> surfaces;
  // Per level, the bytes' version that the copy was last made from or read back into.
  std::vector<uint64_t> synced;
  // Per level, 1 after a draw or clear has written the copy. While it is set, upload leaves the
  // level alone, and downloadLevel writes it back.
  std::vector<uint8_t> ahead;
  // The GL_TEXTURE_BASE_LEVEL last set; ~0 matches no level, so the first bind sets it.
  DWORD baseLevel = ~0u;
};

// The OpenGL copy of a depth surface: a 32-bit float depth texture made from the surface's depth
// values. It is `ahead` after a depth clear or a depth-writing draw, until downloadDepth reads it
// back into those values.
struct Depth {
  GLuint name = 0;
  IDirect3DSurface9* surface = nullptr;
  bool ahead = false;
};

// The OpenGL context a back end draws in: one of its own made through EGL without a window, or
// the one of the window the device presents to.
class Egl {
 public:
  // With a window, the context is the window's and is held by window_; there is no EGL context of
  // this object's own to end.
  ~Egl() {
    if (window_) return;
    if (display_ != EGL_NO_DISPLAY) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      // The display is the process's one surfaceless display, shared by every device: it stays
      // initialised (terminating it would end the other devices' contexts, and unload the driver
      // while its caches are still held).
      if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    }
  }

  // Makes a context of its own, with no window and no surface, so everything drawn goes into
  // framebuffer objects. Each failure leaves a reason in `why` and returns false; the destructor
  // later releases whatever was made before the failure.
  bool open(std::string& why) {
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay) return fail(why, "EGL has no eglGetPlatformDisplayEXT");
    // The surfaceless platform needs no display server, so this works without any window system.
    display_ = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
      // Reset so that the destructor does not call eglMakeCurrent on a display that was never
      // initialised.
      display_ = EGL_NO_DISPLAY;
      return fail(why, "no surfaceless EGL display");
    }
    // EGL binds the client API per thread, and OpenGL rather than OpenGL ES has to be bound before
    // eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(why, "EGL cannot bind OpenGL");
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    // EGL_NO_CONFIG_KHR asks for no framebuffer configuration; the context never draws to an EGL
    // surface, so it needs none.
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context_ == EGL_NO_CONTEXT) return fail(why, "no OpenGL 3.3 core context");
    if (!current()) return fail(why, "the OpenGL context cannot be made current");
    return true;
  }

  // Draws in the window's context (made current on this thread when it was made).
  bool open(std::unique_ptr<platform::window::GlContext> window, void* handle, std::string& why) {
    window_ = std::move(window);
    // Kept so that window() can tell whether present is asked about this window.
    handle_ = handle;
    if (!current()) return fail(why, "the window's OpenGL context cannot be made current");
    return true;
  }

  // Called at the start of each entry point. For a context of its own, eglMakeCurrent is skipped
  // when this context is already current on the thread.
  bool current() {
    if (window_) return window_->makeCurrent();
    if (eglGetCurrentContext() == context_) return true;
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }

  // The window's context when the back end draws in one, for the window of that handle.
  platform::window::GlContext* window(void* handle) const {
    // Gives nullptr for any other handle, and always for a back end on its own context, so present
    // fails there.
    return window_ && handle == handle_ ? window_.get() : nullptr;
  }

 private:
  static bool fail(std::string& why, const char* what) {
    why = what;
    return false;
  }
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  std::unique_ptr<platform::window::GlContext> window_;
  void* handle_ = nullptr;
};

// The drawing back end that the device hands its draws, clears, presents, read-backs and resource
// events to. It keeps OpenGL copies of resources, and caches the bindings it last made so that it
// can skip redundant OpenGL calls.
class GlBackend final : public DrawBackend {
 public:
  // On a context of its own (no window), or in the window's when one is given.
  bool open(std::unique_ptr<platform::window::GlContext> window, void* handle, std::string& why) {
    // Every call below needs the context current. With a window, the GlContext moves into egl_ and
    // lives as long as the back end.
    if (!(window ? egl_.open(std::move(window), handle, why) : egl_.open(why))) return false;
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString can return null; renderer_ feeds name() and processorDrawn().
    renderer_ = r ? r : "unknown";
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    // A core profile has no single extension string, so each extension name is read by its index.
    for (GLint i = 0; i < extensions; ++i) {
      const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
      if (e && std::strcmp(e, "GL_EXT_texture_compression_s3tc") == 0) s3tc_ = true;
    }
    // A core profile draws nothing without a bound vertex array object. This one holds all
    // attribute and index-buffer state, and draw binds it again before use.
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vertexBuffer_);
    glGenBuffers(1, &indexBuffer_);
    glGenFramebuffers(1, &framebuffer_);
    // One sampler object per unit; bindSamplers binds it only while the unit samples a real
    // texture.
    glGenSamplers(kSamplerCount, samplers_);
    // A 1x1 opaque white texture sits on every unit that has no 2D texture, so a program sampling
    // such a unit reads (1,1,1,1).
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    const uint32_t white = 0xFFFFFFFFu;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    // With MAX_LEVEL 0, the single-level texture is complete even under the default mipmapping
    // minification filter, which applies while no sampler object is bound.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Rows are tightly packed in both directions, with no padding to 4 bytes between them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return true;
  }

  // egl_ is destroyed after this body, so the context is still alive here. If it cannot be made
  // current, the OpenGL objects are left as they are.
  ~GlBackend() override {
    if (!egl_.current()) return;
    for (auto& [key, t] : textures_) glDeleteTextures(1, &t.name);
    for (auto& [key, d] : depths_) glDeleteTextures(1, &d.name);
    for (auto& [key, p] : programs_) glDeleteProgram(p.name);
    for (GlBuffer& b : buffers_) glDeleteBuffers(1, &b.name);
    glDeleteBuffers(1, &vertexRing_.name);
    glDeleteBuffers(1, &indexRing_.name);
    glDeleteTextures(1, &white_);
    // OpenGL ignores deleting name 0, so objects that were never made (scratch_, rings) need no
    // check.
    glDeleteTextures(1, &scratch_);
    glDeleteSamplers(kSamplerCount, samplers_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteBuffers(1, &vertexBuffer_);
    glDeleteBuffers(1, &indexBuffer_);
    glDeleteVertexArrays(1, &vao_);
  }

  std::string name() const override { return "gl (" + renderer_ + ")"; }
  // True when the renderer string names a known software rasteriser, that is, when the processor
  // computes the pixels.
  bool processorDrawn() const override {
    for (const char* s : {"llvmpipe", "softpipe", "swrast", "SWR", "lavapipe"}) {
      if (renderer_.find(s) != std::string::npos) return true;
    }
    return false;
  }
  bool present(IDirect3DSurface9& backBuffer, void* window, int interval) override;

  HRESULT draw(const DeviceState& state, IDirect3DSurface9& target, IDirect3DSurface9* depth,
               D3DPRIMITIVETYPE type, uint32_t count, const DrawSource& source) override;
  void clear(IDirect3DSurface9& target, IDirect3DSurface9* depth, uint32_t left, uint32_t top,
             uint32_t right, uint32_t bottom, DWORD flags, D3DCOLOR colour, float z) override;
  void download(const IDirect3DSurface9* surface) override;
  void bufferWritten(const BufferResource& buffer, uint32_t offset, uint32_t end,
                     DWORD flags) override;
  void forget(const void* resource) override;

 private:
  Texture& textureOf(IDirect3DSurface9& s, uint32_t& level);
  Texture& textureOf(IDirect3DTexture9& t);
  void upload(Texture& t, uint32_t level);
  void downloadLevel(Texture& t, uint32_t level);
  void downloadDepth(Depth& d);
  Depth& depthOf(IDirect3DSurface9& s);
  void bindTarget(IDirect3DSurface9& target, IDirect3DSurface9* depth);
  uint32_t shaderId(const void* shader, const std::vector<DWORD>& tokens,
                    const std::shared_ptr<ShaderProgram>& decoded);
  Program* program(const DeviceState& state, const VertexLayout& layout);
  GLuint link(const std::string& vertex, const std::string& pixel, std::string& why);
  void bindSamplers(const DeviceState& state, IDirect3DSurface9& target);
  // Binds a texture to the active unit.
  void bindTexture(GLuint name);
  void vertexInputs(const DeviceState& state, const VertexLayout& layout, const Program& program,
                    GLuint buffer, uintptr_t base, uint32_t stride);
  GLuint bufferOf(const BufferResource& b);
  size_t stream(GLenum target, Ring& ring, const void* data, size_t bytes);
  void constants(const DeviceState& state, Program& p);

  Egl egl_;
  std::string renderer_;
  bool s3tc_ = false;
  // framebuffer_ is the one framebuffer object that every target, read-back and present attaches
  // textures to.
  GLuint vao_ = 0, vertexBuffer_ = 0, indexBuffer_ = 0, framebuffer_ = 0, white_ = 0;
  // The buffers' copies by their slots (slot 0 unused), the slot of each buffer's address and
  // the slots given up.
  std::vector<GlBuffer> buffers_ = std::vector<GlBuffer>(1);
  // Maps a buffer's address to its slot; forget uses it to find the copy to delete.
  std::unordered_map<const void*, uint32_t> bufferSlots_;
  std::vector<uint32_t> freeSlots_;
  GlBuffer& copyOf(const BufferResource& b);
  Ring vertexRing_, indexRing_;
  InputKey inputKey_;
  // Bit n is set while attribute array n is enabled, so that vertexInputs enables and disables
  // only what changes.
  uint32_t enabledAttributes_ = 0;
  SamplerKey samplerKeys_[kSamplerCount];
  // The texture bound to each unit, and the active unit.
  GLuint unitTextures_[kSamplerCount] = {};
  uint32_t activeUnit_ = 0;
  // A copy of a target, for draws that sample the texture they render into. It is reallocated only
  // when the target's size differs.
  GLuint scratch_ = 0;
  uint32_t scratchWidth_ = 0, scratchHeight_ = 0;
  GLuint samplers_[kSamplerCount] = {};
  // What framebuffer_ has attached. bindTarget skips attaching when these match; forget clears
  // them when it deletes the texture, so that a new texture given the same name is attached again.
  GLuint attachedColour_ = 0, attachedDepth_ = 0;
  int attachedLevel_ = -1;
  // Keyed by the texture's address, or by a lone surface's own address; a level of a texture is
  // found through its container.
  std::unordered_map<const void*, Texture> textures_;
  std::unordered_map<const void*, Depth> depths_;
  // Keyed by the text program() builds; failed builds stay here with name 0.
  std::unordered_map<std::string, Program> programs_;
  // The number each shader's tokens got, and the last tokens seen at each shader's address.
  struct Known {
    // 0 until the address is first seen; ids start at 1.
    uint32_t id = 0;
    std::vector<DWORD> tokens;
    // The decoded form the shader had, kept alive so that its address names it alone.
    std::shared_ptr<const void> program;
  };
  // One id per distinct token stream. Two shader objects with the same tokens share an id, and so
  // share programs.
  std::map<std::vector<DWORD>, uint32_t> ids_;
  std::unordered_map<const void*, Known> shaders_;
  // words_ holds decoded or read-back BGRA words, bytes_ holds compressed blocks and key_ holds
  // the program key; each is reused between calls, so its storage is not allocated on every call.
  std::vector<uint32_t> words_;
  std::vector<uint8_t> bytes_;
  std::string key_;
};

// Converts to the IDirect3DResource9 base before taking the address, as download does, so that a
// resource gets the same key however its pointer was typed.
const void* keyOf(const IDirect3DResource9* r) { return r; }

// Makes the OpenGL texture the first time a texture is asked for: one slot per level, and storage
// for each level. Later calls find it by address and return it unchanged. Uncompressed levels
// start with undefined contents, which upload fills before use.
Texture& GlBackend::textureOf(IDirect3DTexture9& tex) {
  Texture& t = textures_[keyOf(&tex)];
  // operator[] above inserts an empty entry for a new address; a name means the texture was
  // already made.
  if (t.name) return t;
  const uint32_t levels = tex.GetLevelCount();
  for (uint32_t i = 0; i < levels; ++i) t.surfaces.push_back(tex.level(i));
  t.synced.assign(levels, 0);
  t.ahead.assign(levels, 0);
  // Stored compressed only when the driver reports S3TC; otherwise upload decodes DXT levels to
  // BGRA words.
  t.compressed = s3tc_ ? compressedFormat(tex.format()) : 0;
  glGenTextures(1, &t.name);
  bindTexture(t.name);
  // Limits mipmapping to the levels the texture has, so a chain that stops short of 1x1 is still
  // complete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
  for (uint32_t i = 0; i < levels; ++i) {
    const PixelStore& s = tex.level(i)->pixels();
    if (t.compressed) {
      // Compressed storage is given together with its blocks, through upload, rather than
      // allocated empty.
      upload(t, i);
    } else {
      glTexImage2D(GL_TEXTURE_2D, GLint(i), GL_RGBA8, GLsizei(s.width), GLsizei(s.height), 0,
                   GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
  }
  return t;
}

// A surface inside a texture maps to that texture, with `level` set to the surface's index among
// its levels (0 if it is not found). A surface with no container gets a one-level texture keyed by
// its own address.
Texture& GlBackend::textureOf(IDirect3DSurface9& s, uint32_t& level) {
  level = 0;
  if (IDirect3DTexture9* c = s.container()) {
    Texture& t = textureOf(*c);
    for (uint32_t i = 0; i < t.surfaces.size(); ++i) {
      // A surface appears once among the levels, so this match gives its level.
      if (t.surfaces[i] == &s) level = i;
    }
    return t;
  }
  Texture& t = textures_[keyOf(&s)];
  if (t.name) return t;
  t.surfaces = {&s};
  t.synced = {0};
  t.ahead = {0};
  glGenTextures(1, &t.name);
  bindTexture(t.name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Always GL_RGBA8, whatever the surface's format, because upload sends decoded BGRA words.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(s.pixels().width), GLsizei(s.pixels().height), 0,
               GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  return t;
}

// Makes the level's copy anew from the surface's bytes when they changed since.
void GlBackend::upload(Texture& t, uint32_t level) {
  IDirect3DSurface9& surface = *t.surfaces[level];
  const PixelStore& s = surface.pixels();
  // A level that is ahead holds pixels the bytes do not have yet; sending the bytes would
  // overwrite a draw's results, so the level waits for downloadLevel. A level whose version is
  // unchanged needs nothing sent.
  if (t.ahead[level] || t.synced[level] == s.version) return;
  t.synced[level] = s.version;
  bindTexture(t.name);
  const FormatInfo* info = formatInfo(s.format);
  // The level is sent compressed only when the texture chose S3TC and the format is block-based.
  if (t.compressed && info && info->blockBytes) {
    // Block rows without the pitch's padding.
    const size_t rowBytes = size_t((s.width + 3) / 4) * info->blockBytes;
    // s.row(y) gives the start of block row y here. Example: a 10x6 DXT1 level with 8-byte blocks
    // gives rowBytes (10+3)/4 x 8 = 24 and rows (6+3)/4 = 2, so 48 bytes are sent.
    const uint32_t rows = (s.height + 3) / 4;
    bytes_.resize(rowBytes * rows);
    for (uint32_t y = 0; y < rows; ++y) std::memcpy(&bytes_[y * rowBytes], s.row(y), rowBytes);
    glCompressedTexImage2D(GL_TEXTURE_2D, GLint(level), t.compressed, GLsizei(s.width),
                           GLsizei(s.height), 0, GLsizei(bytes_.size()), bytes_.data());
    return;
  }
  words_.resize(size_t(s.width) * s.height);
  // Block formats that are not stored compressed decode each 4x4 block into 16 words, row by row.
  // Only the pixels inside the level are kept, so for a 6x6 level the edge blocks drop their last
  // two columns and rows.
  if (info && info->blockBytes) {
    uint32_t block[16];
    for (uint32_t by = 0; by < (s.height + 3) / 4; ++by) {
      const uint8_t* src = s.row(by);
      for (uint32_t bx = 0; bx < (s.width + 3) / 4; ++bx, src += info->blockBytes) {
        decodeDxtBlock(s.format, src, block);
        for (uint32_t i = 0; i < 16; ++i) {
          const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
          if (x < s.width && y < s.height) words_[size_t(y) * s.width + x] = block[i];
        }
      }
    }
  } else if (const PixelCodec codec = pixelCodec(s.format); codec.decode) {
    for (uint32_t y = 0; y < s.height; ++y) {
      codec.decode(s.row(y), s.width, words_.data() + size_t(y) * s.width);
    }
  }
  // The level's storage was allocated when the texture was made, so only its contents change here.
  glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(s.width), GLsizei(s.height), GL_BGRA,
                  GL_UNSIGNED_BYTE, words_.data());
}

// Writes a level that draws or clears have changed back into the surface's bytes. It reads the
// level through framebuffer_ and encodes the BGRA words into the surface's format; afterwards the
// copy and the bytes agree again.
void GlBackend::downloadLevel(Texture& t, uint32_t level) {
  if (!t.ahead[level]) return;
  IDirect3DSurface9& surface = *t.surfaces[level];
  PixelStore& s = surface.pixels();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  // Attaching to the read binding changes framebuffer_ itself, so the attachment records are
  // updated too, and bindTarget will attach the right target next time.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.name,
                         GLint(level));
  attachedColour_ = t.name;
  attachedLevel_ = int(level);
  words_.resize(size_t(s.width) * s.height);
  glReadPixels(0, 0, GLsizei(s.width), GLsizei(s.height), GL_BGRA, GL_UNSIGNED_BYTE, words_.data());
  // A format with no encoder leaves the bytes as they were.
  if (const PixelCodec codec = pixelCodec(s.format); codec.encode) {
    for (uint32_t y = 0; y < s.height; ++y) {
      codec.encode(words_.data() + size_t(y) * s.width, s.width, s.row(y));
    }
  }
  surface.touch();
  // The version is read after touch, so upload sees the copy as matching the bytes just written.
  t.synced[level] = s.version;
  t.ahead[level] = 0;
}

// Made once per depth surface, from its depth values as 32-bit floats; later calls return it
// unchanged.
Depth& GlBackend::depthOf(IDirect3DSurface9& surface) {
  Depth& d = depths_[keyOf(&surface)];
  if (d.name) return d;
  d.surface = &surface;
  const PixelStore& s = surface.pixels();
  glGenTextures(1, &d.name);
  bindTexture(d.name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, GLsizei(s.width), GLsizei(s.height), 0,
               GL_DEPTH_COMPONENT, GL_FLOAT, surface.depthValues().data());
  return d;
}

void GlBackend::downloadDepth(Depth& d) {
  // Only depth that a clear or a draw wrote is read back, as floats, into the surface's depth
  // values.
  if (!d.ahead) return;
  const PixelStore& s = d.surface->pixels();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, d.name, 0);
  attachedDepth_ = d.name;
  glReadPixels(0, 0, GLsizei(s.width), GLsizei(s.height), GL_DEPTH_COMPONENT, GL_FLOAT,
               d.surface->depthValues().data());
  d.ahead = false;
}

// With a surface, writes back only that surface: its level of the texture it belongs to, or its
// own copy, plus its depth copy if it has one. With null, writes back every copy that is ahead.
// Nothing is made here; a surface without a copy has nothing to write back.
void GlBackend::download(const IDirect3DSurface9* surface) {
  if (!egl_.current()) return;
  if (surface) {
    auto* s = const_cast<IDirect3DSurface9*>(surface);
    // The key is formed as keyOf forms it for textureOf, through the IDirect3DResource9 base, so
    // that a level finds its container's entry.
    const IDirect3DResource9* key = s->container()
                                        ? static_cast<IDirect3DResource9*>(s->container())
                                        : static_cast<IDirect3DResource9*>(s);
    if (auto found = textures_.find(key); found != textures_.end()) {
      Texture& t = found->second;
      for (uint32_t i = 0; i < t.surfaces.size(); ++i) {
        if (t.surfaces[i] == s) downloadLevel(t, i);
      }
    }
    if (auto found = depths_.find(keyOf(s)); found != depths_.end()) downloadDepth(found->second);
    return;
  }
  for (auto& [key, t] : textures_) {
    for (uint32_t i = 0; i < t.surfaces.size(); ++i) downloadLevel(t, i);
  }
  for (auto& [key, d] : depths_) downloadDepth(d);
}

// Deletes every OpenGL copy made for the resource at that address: buffer, texture or depth
// texture. Cached states naming a deleted object are reset first, because OpenGL may give the name
// to a new object, and the caches would then skip binding it.
void GlBackend::forget(const void* resource) {
  if (!egl_.current()) return;
  if (auto found = bufferSlots_.find(resource); found != bufferSlots_.end()) {
    GlBuffer& g = buffers_[found->second];
    // The attributes point into the deleted buffer; clearing the key makes the next draw specify
    // them again.
    if (inputKey_.buffer == g.name) inputKey_ = InputKey{};
    glDeleteBuffers(1, &g.name);
    // owner becomes null, so a buffer still carrying this slot number will not claim it.
    g = GlBuffer{};
    // The next new buffer reuses the slot; buffers_ never shrinks.
    freeSlots_.push_back(found->second);
    bufferSlots_.erase(found);
  }
  if (auto found = textures_.find(resource); found != textures_.end()) {
    if (attachedColour_ == found->second.name) attachedColour_ = 0;
    // OpenGL unbinds a texture it deletes, and may give its name to the next one.
    for (GLuint& bound : unitTextures_) {
      if (bound == found->second.name) bound = 0;
    }
    glDeleteTextures(1, &found->second.name);
    textures_.erase(found);
  }
  if (auto found = depths_.find(resource); found != depths_.end()) {
    if (attachedDepth_ == found->second.name) attachedDepth_ = 0;
    for (GLuint& bound : unitTextures_) {
      if (bound == found->second.name) bound = 0;
    }
    glDeleteTextures(1, &found->second.name);
    depths_.erase(found);
  }
}

// Renders into the target's level of its texture copy, with the depth texture or none. Any newer
// bytes are uploaded first, so drawing starts from them. Attachments change only when they differ
// from the recorded ones.
void GlBackend::bindTarget(IDirect3DSurface9& target, IDirect3DSurface9* depth) {
  uint32_t level = 0;
  Texture& t = textureOf(target, level);
  upload(t, level);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  if (attachedColour_ != t.name || attachedLevel_ != int(level)) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.name,
                           GLint(level));
    attachedColour_ = t.name;
    attachedLevel_ = int(level);
  }
  // depthOf makes the depth copy on first use.
  const GLuint d = depth ? depthOf(*depth).name : 0;
  if (attachedDepth_ != d) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, d, 0);
    attachedDepth_ = d;
  }
}

void GlBackend::clear(IDirect3DSurface9& target, IDirect3DSurface9* depth, uint32_t left,
                      uint32_t top, uint32_t right, uint32_t bottom, DWORD flags, D3DCOLOR colour,
                      float z) {
  if (!egl_.current()) return;
  const bool colourToo = (flags & D3DCLEAR_TARGET) != 0;
  // A depth clear needs a depth surface; without one only the colour is cleared, and with neither
  // nothing happens.
  const bool depthToo = (flags & D3DCLEAR_ZBUFFER) != 0 && depth;
  if (!colourToo && !depthToo) return;
  // The depth texture is attached only when its depth is cleared; otherwise the depth attachment
  // is removed.
  bindTarget(target, depthToo ? depth : nullptr);
  glEnable(GL_SCISSOR_TEST);
  // The copies keep row 0 at OpenGL's y 0, so the rectangle goes in unchanged. Example: left 8,
  // top 4, right 24, bottom 20 clears a 16x16 square.
  glScissor(GLint(left), GLint(top), GLsizei(right - left), GLsizei(bottom - top));
  GLbitfield mask = 0;
  if (colourToo) {
    // The colour as the target's format keeps it (a 16-bit target drops the low bits).
    uint32_t word = colour;
    // The pixel is encoded into the target's bytes and decoded back to a BGRA word; a format
    // without a codec is cleared with the colour as given.
    if (const PixelCodec codec = pixelCodec(target.pixels().format); codec.encode) {
      uint8_t stored[16] = {};
      codec.encode(&colour, 1, stored);
      codec.decode(stored, 1, &word);
    }
    // glClear obeys the write masks and the scissor, so the masks a draw may have narrowed are
    // opened again here.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // D3DCOLOR is ARGB in one word: red in bits 16 to 23, green 8 to 15, blue 0 to 7, alpha 24 to
    // 31.
    glClearColor(float(word >> 16 & 255) / 255.0f, float(word >> 8 & 255) / 255.0f,
                 float(word & 255) / 255.0f, float(word >> 24) / 255.0f);
    mask |= GL_COLOR_BUFFER_BIT;
    uint32_t level = 0;
    // The copy now holds pixels that the bytes lack.
    textureOf(target, level).ahead[level] = 1;
  }
  if (depthToo) {
    glDepthMask(GL_TRUE);
    glClearDepth(z);
    mask |= GL_DEPTH_BUFFER_BIT;
    depthOf(*depth).ahead = true;
  }
  glClear(mask);
}

// Compiles one stage and appends any log to `why`. The shader is returned even when compiling
// fails; link then reports the failure through its status.
GLuint compile(GLenum kind, const std::string& source, std::string& why) {
  const GLuint s = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    why += log;
  }
  return s;
}

// Both shaders are deleted once linked; the program keeps them until it is deleted itself. A
// failed link gives 0, with every log gathered in `why`.
GLuint GlBackend::link(const std::string& vertex, const std::string& pixel, std::string& why) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex, why);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, pixel, why);
  const GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    why += log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// The key of the fixed-function texture stages' program: per stage its operations, arguments,
// coordinate set and whether a texture is bound.
void fixedKey(const DeviceState& state, std::string& key) {
  // Each stage writes at most seven numbers of up to ten digits, six commas, a letter and ';',
  // well within 96 bytes.
  char text[96];
  for (uint32_t k = 0; k < kStageCount; ++k) {
    const auto& ts = state.stage[k];
    // The first disabled colour operation ends the list, as in fixedPixel, so later stages do not
    // change the key. Example: stage 0 modulating texture (2) and diffuse (0), with alpha
    // select-arg1 (2) of texture and current (1), set 0 and a texture bound, writes
    // "4,2,0,2,2,1,0t;".
    if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    const int n =
        std::snprintf(text, sizeof text, "%u,%u,%u,%u,%u,%u,%u%c;", unsigned(ts[D3DTSS_COLOROP]),
                      unsigned(ts[D3DTSS_COLORARG1]), unsigned(ts[D3DTSS_COLORARG2]),
                      unsigned(ts[D3DTSS_ALPHAOP]), unsigned(ts[D3DTSS_ALPHAARG1]),
                      unsigned(ts[D3DTSS_ALPHAARG2]), unsigned(ts[D3DTSS_TEXCOORDINDEX] & 7),
                      state.textures[k] ? 't' : 'n');
    // snprintf returns a negative count only on error, and nothing is appended then.
    key.append(text, size_t(std::max(n, 0)));
  }
}

// The fixed-function texture stages as GLSL over bytes, the way the software stages combine
// them: select, modulate (rounded byte product) and add (saturated), colour and alpha apart.
std::string fixedPixel(const DeviceState& state) {
  // Starts from the interpolated diffuse in bytes, 0 to 255 per channel. Each stage's result
  // becomes `current` for the next stage.
  std::string body =
      "vec4 shade() {\n  vec4 diffuse = toBytes(i.vD0);\n  vec4 current = diffuse;\n";
  for (uint32_t k = 0; k < kStageCount; ++k) {
    const auto& ts = state.stage[k];
    const DWORD colourOp = ts[D3DTSS_COLOROP];
    if (colourOp == D3DTOP_DISABLE) break;
    DWORD alphaOp = ts[D3DTSS_ALPHAOP], alphaArg1 = ts[D3DTSS_ALPHAARG1],
          alphaArg2 = ts[D3DTSS_ALPHAARG2];
    // A disabled alpha operation passes the current alpha through.
    if (alphaOp == D3DTOP_DISABLE) {
      alphaOp = D3DTOP_SELECTARG2;
      alphaArg2 = D3DTA_CURRENT;
    }
    const bool bound = state.textures[k] != nullptr;
    const DWORD set = ts[D3DTSS_TEXCOORDINDEX] & 7;
    const std::string n = std::to_string(k);
    // A bound texture is sampled at the stage's coordinate set and rounded to bytes. An unbound
    // one reads 255 everywhere, so modulating with it leaves the other argument as it is.
    body +=
        "  {\n  vec4 tex = " +
        (bound ? "floor(texture(s[" + n + "], i.vT[" + std::to_string(set) + "].xy) * 255.0 + 0.5)"
               : std::string("vec4(255.0)")) +
        ";\n";
    const auto arg = [](DWORD a) {
      // Any value other than diffuse or texture reads `current`, modifier flags included.
      return a == D3DTA_DIFFUSE ? "diffuse" : a == D3DTA_TEXTURE ? "tex" : "current";
    };
    const auto op = [&](DWORD o, DWORD a1, DWORD a2) {
      const std::string x = arg(a1), y = arg(a2);
      switch (o) {
        case D3DTOP_SELECTARG1:
          return x;
        case D3DTOP_SELECTARG2:
          return y;
        case D3DTOP_MODULATE:
          // mul255 rounds x*y/255 to a byte. Example: 100 with 255 gives t = 25628, floor(t/256) =
          // 100, floor(25728/256) = 100. Likewise 128 with 128 gives t = 16512, plus 64,
          // floor(16576/256) = 64.
          return "mul255(" + x + ", " + y + ")";
        // Every other operation is drawn as a saturated add; for example 200 plus 100 gives 255.
        default:
          return "min(" + x + " + " + y + ", vec4(255.0))";
      }
    };
    body +=
        "  vec3 colour = (" + op(colourOp, ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2]) + ").rgb;\n";
    body += "  float alpha = (" + op(alphaOp, alphaArg1, alphaArg2) + ").a;\n";
    body += "  current = vec4(colour, alpha);\n  }\n";
  }
  body += "  return current / 255.0;\n}\n";
  return body;
}

uint32_t GlBackend::shaderId(const void* shader, const std::vector<DWORD>& tokens,
                             const std::shared_ptr<ShaderProgram>& decoded) {
  // Shaders are known by their tokens: a new shader may take the address of one released. The
  // decoded form seen last at this address, held here, cannot be another shader's.
  Known& k = shaders_[shader];
  // The same decoded object as last time at this address means the same tokens, so the tokens are
  // not compared.
  if (k.id != 0 && decoded && k.program == decoded) return k.id;
  // Only a new address or changed tokens lead to a lookup by tokens, and a new token stream gets
  // ids_.size() + 1. Example: the first two distinct shaders get 1 and 2, and a third at a new
  // address with the first one's tokens gets 1.
  if (k.id == 0 || k.tokens != tokens) {
    auto found = ids_.find(tokens);
    if (found == ids_.end()) found = ids_.emplace(tokens, uint32_t(ids_.size() + 1)).first;
    k.tokens = tokens;
    k.id = found->second;
  }
  // With a null decoded form the fast path above never applies, and the tokens are compared on
  // every call.
  k.program = decoded;
  return k.id;
}

// Finds or builds the program for the current shaders. The key names the vertex side ('V' and the
// shader's id, or 'F' for fixed function) and the pixel side ('P' and the id, or 'S' followed by
// the stage key). Example: the fixed vertex program with pixel shader id 3 gives "FP3".
Program* GlBackend::program(const DeviceState& state, const VertexLayout& layout) {
  (void)layout;
  std::string& key = key_;
  key.clear();
  const auto* vs = state.vertexShader;
  const auto* ps = state.pixelShader;
  if (vs) {
    key += 'V';
    key += std::to_string(shaderId(vs, vs->tokens(), vs->program));
  } else {
    key += 'F';
  }
  if (ps) {
    key += 'P';
    key += std::to_string(shaderId(ps, ps->tokens(), ps->program));
  } else {
    key += 'S';
    fixedKey(state, key);
  }
  auto found = programs_.find(key);
  // A cached failure gives null without rebuilding, so a program that does not build costs one
  // attempt and one message.
  if (found != programs_.end()) return found->second.name ? &found->second : nullptr;
  // Generated only for the fixed pixel path.
  const std::string fixed = ps ? std::string() : fixedPixel(state);

  std::string vertex;
  if (vs) {
    // The pipeline's check made the decoded form when it accepted the draw.
    const ShaderProgram* sp = vs->program.get();
    // No decoded form gives no program. Nothing is cached, so the next draw tries again.
    if (!sp) return nullptr;
    vertex = vertexGlsl(sp->program);
  } else {
    // kVaryings is the one interface block shared by the vertex program and the pixel program,
    // named o on the vertex side and i on the pixel side.
    vertex =
        std::string("#version 330 core\nout Varyings { ") + kVaryings + " } o;\n" + kFixedVertex;
  }
  std::string pixel = std::string("#version 330 core\nin Varyings { ") + kVaryings + " } i;\n";
  // Declared ahead because shade(), from the shader or the stages, comes before kPixelEnd, which
  // defines these helpers and main.
  pixel += "vec4 toBytes(vec4 c);\nvec4 mul255(vec4 x, vec4 y);\n";
  if (ps) {
    const ShaderProgram* sp = ps->program.get();
    if (!sp) return nullptr;
    pixel += pixelGlsl(sp->program);
  } else {
    // In the fixed stages, stage k samples s[k]; the loop below ties each s[k] to unit k.
    pixel += "uniform sampler2D s[8];\n" + fixed;
  }
  pixel += kPixelEnd;
  std::string why;
  Program p;
  p.name = link(vertex, pixel, why);
  if (!p.name) {
    std::fprintf(stderr, "gl: a program does not build: %s\n", why.c_str());
    // The failure is cached under its key with name 0.
    programs_[key] = p;
    return nullptr;
  }
  // glUniform1i sets values in the program in use, so the program is bound first.
  glUseProgram(p.name);
  p.wvp = glGetUniformLocation(p.name, "wvp");
  p.pretransformed = glGetUniformLocation(p.name, "pretransformed");
  p.halfPixel = glGetUniformLocation(p.name, "halfPixel");
  p.fogOn = glGetUniformLocation(p.name, "fogOn");
  p.fogColour = glGetUniformLocation(p.name, "fogColour");
  p.alphaFunc = glGetUniformLocation(p.name, "alphaFunc");
  p.alphaRef = glGetUniformLocation(p.name, "alphaRef");
  p.vc = glGetUniformLocation(p.name, "vc");
  p.pc = glGetUniformLocation(p.name, "pc");
  // Sampler s[k] reads unit k. A location of -1, which a program gets when it declares fewer
  // samplers or none, is ignored by OpenGL.
  for (GLint k = 0; k < GLint(kSamplerCount); ++k) {
    const std::string name = "s[" + std::to_string(k) + "]";
    glUniform1i(glGetUniformLocation(p.name, name.c_str()), k);
  }
  // Returns the address of the stored copy, which stays stable for inputKey_.
  return &(programs_[key] = p);
}

// The bind is skipped when the active unit already holds the name. Texture binds all go through
// here, so unitTextures_ matches what OpenGL has bound.
void GlBackend::bindTexture(GLuint name) {
  if (unitTextures_[activeUnit_] == name) return;
  glBindTexture(GL_TEXTURE_2D, name);
  unitTextures_[activeUnit_] = name;
}

// A unit without a 2D texture (none, or another type) gets the white texture and no sampler
// object. For a 2D texture, every level is uploaded, the texture is bound, and the unit's sampler
// object is set from the device's sampler states, sending each parameter only when it changed.
void GlBackend::bindSamplers(const DeviceState& state, IDirect3DSurface9& target) {
  const auto unit = [&](uint32_t k) {
    if (activeUnit_ == k) return;
    glActiveTexture(GL_TEXTURE0 + k);
    activeUnit_ = k;
  };
  for (uint32_t k = 0; k < kSamplerCount; ++k) {
    IDirect3DBaseTexture9* base = state.textures[k];
    if (!base || base->GetType() != D3DRTYPE_TEXTURE) {
      // Already white and without a sampler: nothing to do.
      if (unitTextures_[k] != white_ || samplerKeys_[k].minFilter != -2) {
        unit(k);
        bindTexture(white_);
        glBindSampler(k, 0);
        samplerKeys_[k] = SamplerKey{};
      }
      continue;
    }
    // Making and filling a texture binds it to the active unit: this one, bound below.
    unit(k);
    auto* tex = static_cast<IDirect3DTexture9*>(base);
    Texture& t = textureOf(*tex);
    for (uint32_t l = 0; l < t.surfaces.size(); ++l) upload(t, l);
    const auto& ss = state.sampler[k];
    const DWORD levels = DWORD(t.surfaces.size());
    // MAXMIPLEVEL names the largest level used, that is the first one, clamped to the last level.
    // Example: 5 levels with MAXMIPLEVEL 7 give base level 4.
    const DWORD baseLevel = std::min<DWORD>(ss[D3DSAMP_MAXMIPLEVEL], levels - 1);
    GLuint name = t.name;
    if (target.container() == tex) {
      // A draw that samples the texture it draws into reads it as it was before the draw.
      uint32_t level = 0;
      // Makes sure the target's copy exists; only the target's pixel size is used below.
      textureOf(target, level);
      const PixelStore& s = target.pixels();
      // Reallocated only when the size changes; targets of the same size reuse it.
      if (!scratch_ || scratchWidth_ != s.width || scratchHeight_ != s.height) {
        if (!scratch_) glGenTextures(1, &scratch_);
        bindTexture(scratch_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(s.width), GLsizei(s.height), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        scratchWidth_ = s.width;
        scratchHeight_ = s.height;
      }
      bindTexture(scratch_);
      // Copies from the read framebuffer, which bindTarget set earlier in draw to framebuffer_
      // with the target attached. The copy therefore holds the target before this draw writes to
      // it.
      glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GLsizei(s.width), GLsizei(s.height));
      name = scratch_;
    } else {
      bindTexture(name);
      if (t.baseLevel != baseLevel) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, GLint(baseLevel));
        t.baseLevel = baseLevel;
      }
    }
    const bool linearMin = ss[D3DSAMP_MINFILTER] == D3DTEXF_LINEAR;
    // The scratch copy has one level, so mipmapping is off for it.
    const DWORD mip = name == scratch_ ? D3DTEXF_NONE : ss[D3DSAMP_MIPFILTER];
    GLenum minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    // Example: MINFILTER LINEAR with MIPFILTER POINT gives GL_LINEAR_MIPMAP_NEAREST, while
    // MIPFILTER NONE keeps plain GL_LINEAR.
    if (mip == D3DTEXF_POINT) {
      minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    } else if (mip == D3DTEXF_LINEAR) {
      minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    const SamplerKey key{GLint(minFilter),
                         ss[D3DSAMP_MAGFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST,
                         GLint(wrapMode(ss[D3DSAMP_ADDRESSU])),
                         GLint(wrapMode(ss[D3DSAMP_ADDRESSV])),
                         ss[D3DSAMP_BORDERCOLOR],
                         state.samplerFloat(k, D3DSAMP_MIPMAPLODBIAS)};
    SamplerKey& was = samplerKeys_[k];
    if (key == was) continue;
    const GLuint sampler = samplers_[k];
    // The sampler object is bound only when the unit had none; after that, changing its parameters
    // is enough.
    if (was.minFilter == -2) glBindSampler(k, sampler);
    if (was.minFilter != key.minFilter) {
      glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, key.minFilter);
    }
    if (was.magFilter != key.magFilter) {
      glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, key.magFilter);
    }
    if (was.wrapS != key.wrapS) glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, key.wrapS);
    if (was.wrapT != key.wrapT) glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, key.wrapT);
    // Border and bias have no sentinel of their own, so both are sent whenever the sampler has
    // just been bound (minFilter -2).
    if (was.minFilter < 0 || was.border != key.border) {
      const DWORD b = key.border;
      // The border is an ARGB word, taken apart as in clear.
      const float border[4] = {float(b >> 16 & 255) / 255.0f, float(b >> 8 & 255) / 255.0f,
                               float(b & 255) / 255.0f, float(b >> 24) / 255.0f};
      glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    }
    if (was.minFilter < 0 || was.bias != key.bias) {
      glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, key.bias);
    }
    was = key;
  }
}

void GlBackend::vertexInputs(const DeviceState& state, const VertexLayout& l,
                             const Program& program, GLuint buffer, uintptr_t base,
                             uint32_t stride) {
  // The attributes stay as they were while the program, the buffer, where its vertices begin,
  // their stride and format do.
  const InputKey key{&program, buffer, base, stride, state.fvf};
  if (key == inputKey_) return;
  inputKey_ = key;
  // Attribute pointers take the buffer bound to GL_ARRAY_BUFFER when they are specified, so that
  // buffer is bound first.
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  uint32_t enabled = 0;
  const auto enable = [&](GLuint location) {
    enabled |= 1u << location;
    if (!(enabledAttributes_ >> location & 1)) glEnableVertexAttribArray(location);
  };
  // Returns false and leaves the attribute unset when the layout lacks the element (negative
  // offset) or the element has no components.
  const auto floats = [&](GLuint location, int32_t offset, uint32_t count) {
    if (offset < 0 || count == 0) return false;
    enable(location);
    glVertexAttribPointer(location, GLint(count), GL_FLOAT, GL_FALSE, GLsizei(stride),
                          reinterpret_cast<const void*>(base + uintptr_t(offset)));
    return true;
  };
  const auto colour = [&](GLuint location, int32_t offset) {
    if (offset < 0) return false;
    enable(location);
    // GL_BGRA as the size reads a D3DCOLOR's bytes, stored in B, G, R, A order, into r, g, b and
    // a, normalised to 0 to 1.
    glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                          reinterpret_cast<const void*>(base + uintptr_t(offset)));
    return true;
  };
  // Disables the arrays that were enabled before but not by this call. An enabled array would
  // override the constant value set for a missing input.
  const auto disableRest = [&] {
    for (GLuint a = 0; a < 16; ++a) {
      if ((enabledAttributes_ >> a & 1) && !(enabled >> a & 1)) glDisableVertexAttribArray(a);
    }
    enabledAttributes_ = enabled;
  };
  if (!state.vertexShader) {
    floats(0, 0, l.positionFloats);
    // A missing diffuse reads opaque white.
    if (!colour(1, l.diffuse)) glVertexAttrib4f(1, 1, 1, 1, 1);
    // Without a specular colour there is no fog: its alpha, the fog factor, reads 1.
    if (!colour(2, l.specular)) glVertexAttrib4f(2, 0, 0, 0, 1);
    for (uint32_t t = 0; t < 8; ++t) {
      if (t >= l.texCount || !floats(3 + t, int32_t(l.texOffset[t]), l.texComponents[t])) {
        // A missing coordinate set reads (0,0,0,1).
        glVertexAttrib4f(3 + t, 0, 0, 0, 1);
      }
    }
    disableRest();
    return;
  }
  const shader::Program& p = state.vertexShader->program->program;
  // With a last-beta type, the final beta holds the indices, not a weight. Example: 5 betas with
  // LASTBETA_UBYTE4 give 4 weights at bytes 12 to 27 and indices at byte 28.
  const uint32_t weights = l.betaCount - (l.lastBeta ? 1 : 0);
  for (const shader::InputBinding& in : p.inputs) {
    const GLuint at = in.number;
    bool found = false;
    const bool first = in.usageIndex == 0;
    switch (in.usage) {
      case shader::kUsagePosition:
      case shader::kUsagePositionT:
        // Only usage index 0 has a source in an FVF layout; other indices fall through to the
        // constant below.
        found = first && floats(at, 0, l.positionFloats);
        break;
      case shader::kUsageBlendWeight:
        found = first && floats(at, 12, weights);
        break;
      case shader::kUsageBlendIndices:
        // D3DCOLOR indices go through the BGRA path, so their bytes are reordered as a colour's
        // are. UBYTE4 indices are read as four unnormalised bytes, 0 to 255.
        if (first && l.lastBeta == D3DFVF_LASTBETA_D3DCOLOR) {
          found = colour(at, int32_t(12 + 4 * weights));
        } else if (first && l.lastBeta) {
          enable(at);
          glVertexAttribPointer(at, 4, GL_UNSIGNED_BYTE, GL_FALSE, GLsizei(stride),
                                reinterpret_cast<const void*>(base + uintptr_t(12 + 4 * weights)));
          found = true;
        }
        break;
      case shader::kUsageNormal:
        found = first && floats(at, l.normal, 3);
        break;
      case shader::kUsagePSize:
        found = first && floats(at, l.pointSize, 1);
        break;
      case shader::kUsageColor:
        // Colour 0 is the diffuse and colour 1 the specular; any higher index has no source.
        found = colour(at, in.usageIndex == 0 ? l.diffuse : in.usageIndex == 1 ? l.specular : -1);
        break;
      case shader::kUsageTexcoord:
        found = in.usageIndex < l.texCount &&
                floats(at, int32_t(l.texOffset[in.usageIndex]), l.texComponents[in.usageIndex]);
        break;
      default:
        break;
    }
    // Inputs with no source in the layout read (0,0,0,1).
    if (!found) glVertexAttrib4f(at, 0, 0, 0, 1);
  }
  disableRest();
}

// Finds this back end's slot for a buffer. The number the buffer carries is trusted when it is in
// range and owned by the buffer. Otherwise the address map is consulted, and a new buffer takes a
// freed slot or a new one at the end. The slot is then written back into the buffer, so later
// calls skip the map.
GlBuffer& GlBackend::copyOf(const BufferResource& b) {
  uint32_t slot = b.backendSlot;
  // Slot 0 is never given out, so a buffer carrying 0 always goes through the map.
  if (slot == 0 || slot >= buffers_.size() || buffers_[slot].owner != &b) {
    auto [found, made] = bufferSlots_.try_emplace(&b, 0);
    if (made) {
      if (freeSlots_.empty()) {
        found->second = uint32_t(buffers_.size());
        buffers_.emplace_back();
      } else {
        found->second = freeSlots_.back();
        freeSlots_.pop_back();
      }
      buffers_[found->second].owner = &b;
    }
    slot = found->second;
    b.backendSlot = slot;
  }
  return buffers_[slot];
}

// Returns the copy's name, first sending all of the buffer's bytes when its version differs from
// the one synced.
GLuint GlBackend::bufferOf(const BufferResource& b) {
  GlBuffer& g = copyOf(b);
  if (g.name && g.synced == b.version()) return g.name;
  // A buffer made before the back end, or written while it was locked: the whole of it.
  if (!g.name) glGenBuffers(1, &g.name);
  // Uploads use GL_ARRAY_BUFFER even for index data; a binding point does not tie a buffer object
  // to one use.
  glBindBuffer(GL_ARRAY_BUFFER, g.name);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.bytes().size()), b.bytes().data(),
               b.usage() & D3DUSAGE_DYNAMIC ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  g.synced = b.version();
  // Resetting the key makes the next vertexInputs bind GL_ARRAY_BUFFER again, which this upload
  // changed, and respecify the attributes.
  inputKey_ = InputKey{};
  return g.name;
}

// Mirrors a write into a buffer's bytes, from offset up to end, onto its copy at once. A new copy,
// a discarded buffer or a buffer written whole gets new storage holding every byte; a partial
// write sends only its range.
void GlBackend::bufferWritten(const BufferResource& b, uint32_t offset, uint32_t end, DWORD flags) {
  if (!egl_.current()) return;
  GlBuffer& g = copyOf(b);
  // Example: offset 0 with end equal to the byte size counts as a whole write.
  if (!g.name || (flags & D3DLOCK_DISCARD) || (offset == 0 && end == b.bytes().size())) {
    // Made, or new as a whole: new storage (the old one stays with the draws that read it).
    if (!g.name) glGenBuffers(1, &g.name);
    glBindBuffer(GL_ARRAY_BUFFER, g.name);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.bytes().size()), b.bytes().data(),
                 b.usage() & D3DUSAGE_DYNAMIC ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  } else {
    glBindBuffer(GL_ARRAY_BUFFER, g.name);
    // end is one past the last byte written; for example, 64 to 128 sends 64 bytes starting at
    // byte 64.
    const GLsizeiptr bytes = GLsizeiptr(end - offset);
    if (flags & D3DLOCK_NOOVERWRITE) {
      // The caller promises that no draw before reads these bytes: no wait.
      void* to = glMapBufferRange(
          GL_ARRAY_BUFFER, GLintptr(offset), bytes,
          GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
      // When mapping fails, the bytes go through glBufferSubData, which may wait for draws that
      // still read the buffer.
      if (to) {
        std::memcpy(to, b.bytes().data() + offset, size_t(bytes));
        glUnmapBuffer(GL_ARRAY_BUFFER);
      } else {
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), bytes, b.bytes().data() + offset);
      }
    } else {
      glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), bytes, b.bytes().data() + offset);
    }
  }
  // synced takes the buffer's current version, so bufferOf will not send the bytes again.
  g.synced = b.version();
  // The attributes name the buffer, not its storage: they stay valid.
  glBindBuffer(GL_ARRAY_BUFFER, inputKey_.buffer);
}

// Copies a draw's bytes from the caller's memory into the ring, and returns their offset in the
// ring's buffer, which the draw uses as its attribute base or index offset.
size_t GlBackend::stream(GLenum target, Ring& ring, const void* data, size_t bytes) {
  // Rings hold 4 MiB; a single draw larger than that gets storage of exactly its size.
  constexpr size_t kRingBytes = size_t(4) << 20;
  if (!ring.name) glGenBuffers(1, &ring.name);
  glBindBuffer(target, ring.name);
  // Each draw starts on a 16-byte boundary; for example, used 100 rounds up to 112.
  size_t at = (ring.used + 15) & ~size_t(15);
  // Example: with used 4194000 and 500 bytes to write, 4194000 + 500 > 4194304, so the draw starts
  // at 0 of fresh storage.
  if (ring.size == 0 || at + bytes > ring.size) {
    ring.size = std::max(kRingBytes, bytes);
    glBufferData(target, GLsizeiptr(ring.size), nullptr, GL_STREAM_DRAW);
    at = 0;
  }
  void* to =
      glMapBufferRange(target, GLintptr(at), GLsizeiptr(bytes),
                       GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  if (to) {
    std::memcpy(to, data, bytes);
    glUnmapBuffer(target);
  } else {
    glBufferSubData(target, GLintptr(at), GLsizeiptr(bytes), data);
  }
  ring.used = at + bytes;
  // Restores the array binding recorded for the attributes. An index ring stays bound to
  // GL_ELEMENT_ARRAY_BUFFER, where, with vao_ bound, it is the draw's index buffer.
  if (target == GL_ARRAY_BUFFER) glBindBuffer(GL_ARRAY_BUFFER, inputKey_.buffer);
  return at;
}

// Sends the registers that differ from those the program holds: up to the highest register the
// device set (those past it read 0), the vertex shader's within the 256 it sees.
void GlBackend::constants(const DeviceState& state, Program& p) {
  if (p.vc >= 0) {
    // Example: the device set 10 registers and the program last took 20 (vcHigh 20), so high is
    // 20. Registers 0 to 9 are compared with the device's, and 10 to 19 must be zero. If they are
    // not, 10 registers are copied, 10 to 19 are zeroed, 20 are sent, and vcHigh becomes 10.
    const uint32_t set = std::min(state.vertexConstantsSet, kVertexConstants);
    const uint32_t high = std::max(set, p.vcHigh);
    // Allocated on first use with kVertexConstants registers, all zero, matching a freshly linked
    // program's uniforms.
    if (p.vc4.empty()) p.vc4.assign(size_t(kVertexConstants) * 4, 0.0f);
    const float* from = state.vertexConstants.data();
    bool same = std::memcmp(p.vc4.data(), from, size_t(set) * 16) == 0;
    for (size_t k = size_t(set) * 4; same && k < size_t(high) * 4; ++k) same = p.vc4[k] == 0.0f;
    if (!same) {
      std::copy_n(from, size_t(set) * 4, p.vc4.begin());
      std::fill(p.vc4.begin() + ptrdiff_t(set) * 4, p.vc4.begin() + ptrdiff_t(high) * 4, 0.0f);
      glUniform4fv(p.vc, GLsizei(high), p.vc4.data());
      p.vcHigh = set;
    }
  }
  if (p.pc >= 0) {
    const float* from = state.pixelConstants.data();
    if (p.pc4.empty()) p.pc4.assign(size_t(kPixelConstants) * 4, 0.0f);
    // Pixel constants are compared and sent whole, all kPixelConstants registers at once.
    if (std::memcmp(p.pc4.data(), from, size_t(kPixelConstants) * 16) != 0) {
      std::copy_n(from, size_t(kPixelConstants) * 4, p.pc4.begin());
      glUniform4fv(p.pc, GLsizei(kPixelConstants), p.pc4.data());
    }
  }
}

// One draw: it checks the layout and the program, attaches the target, and puts the vertices and
// indices where OpenGL reads them. It then sets attributes, viewport, uniforms, samplers and
// output-merger state, draws, and marks the target as ahead of its bytes, and the depth too when
// it is written. An unusable layout or a program that does not build fails with D3DERR_INVALIDCALL
// before the target is bound.
HRESULT GlBackend::draw(const DeviceState& state, IDirect3DSurface9& target,
                        IDirect3DSurface9* depth, D3DPRIMITIVETYPE type, uint32_t count,
                        const DrawSource& source) {
  if (!egl_.current()) return D3DERR_INVALIDCALL;
  const auto layout = vertexLayout(state.fvf);
  if (!layout) return D3DERR_INVALIDCALL;
  Program* p = program(state, *layout);
  if (!p) return D3DERR_INVALIDCALL;
  const bool depthTest = state.render[D3DRS_ZENABLE] && depth;
  bindTarget(target, depthTest ? depth : nullptr);
  glUseProgram(p->name);

  // The vertices come from the bound buffer's copy, or from the caller's memory through the
  // vertex ring (only those the call declares it reads); the indices likewise.
  const uint64_t needed = type == D3DPT_TRIANGLELIST ? uint64_t(count) * 3 : uint64_t(count) + 2;
  // `needed` counts the vertices or indices read: 10 triangles as a list read 30, as a strip or
  // fan 12. At 2 bytes each, 30 indices take 60 bytes.
  const size_t indexSize = source.indices32 ? 4 : 2;
  // Bound before the uploads below, because the element array binding they set is recorded in the
  // bound vertex array.
  glBindVertexArray(vao_);
  GLuint vertexName = 0;
  uintptr_t vertexBase = 0;
  int64_t baseVertex = source.baseVertex;
  if (!source.callerMemory && state.stream) {
    vertexName = bufferOf(*state.stream);
    // The vertices' offset within the bound buffer's bytes becomes the attribute base; the base
    // vertex comes from the call.
    vertexBase = uintptr_t(source.vertices - state.stream->bytes().data());
  } else {
    // DrawPrimitiveUP reads vertices 0 to needed - 1; DrawIndexedPrimitiveUP the declared range,
    // which the pipeline's check holds its indices to.
    const uint64_t low = source.indices ? source.minIndex : 0;
    // Example: an indexed call with minIndex 100 and vertexCount 20 copies vertices 100 to 119
    // into the ring, and base vertex -100 makes index 100 read the first of them.
    const uint64_t vertices = source.indices ? source.vertexCount : needed;
    vertexBase = stream(GL_ARRAY_BUFFER, vertexRing_, source.vertices + low * source.stride,
                        size_t(vertices) * source.stride);
    vertexName = vertexRing_.name;
    baseVertex = -int64_t(low);
  }
  uintptr_t indexOffset = 0;
  if (source.indices) {
    if (!source.callerMemory && state.indices) {
      // With vao_ bound, this binding becomes part of it and holds for the draw.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, bufferOf(*state.indices));
      indexOffset = uintptr_t(source.indices - state.indices->bytes().data());
    } else {
      indexOffset = stream(GL_ELEMENT_ARRAY_BUFFER, indexRing_, source.indices, needed * indexSize);
    }
  }
  vertexInputs(state, *layout, *p, vertexName, vertexBase, source.stride);

  // Viewport and depth range; pre-transformed vertices are in the target's pixels, clipped to
  // the viewport.
  const PixelStore& rt = target.pixels();
  const D3DVIEWPORT9& vp = state.viewport;
  // Pre-transformed positions matter only to the fixed vertex program; a vertex shader always
  // takes the transformed path.
  const bool pretransformed = !state.vertexShader && layout->pretransformed;
  glEnable(GL_SCISSOR_TEST);
  glScissor(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
  if (pretransformed) {
    // The fixed program turns pixels into clip space over the whole target, so the viewport covers
    // the target and the scissor does the clipping. Example: a 64x64 target gives zw = 1/32, and
    // pixel x 31 maps to 31.5/32 - 1 = -0.015625.
    glViewport(0, 0, GLsizei(rt.width), GLsizei(rt.height));
    glDepthRange(0.0, 1.0);
  } else {
    glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
    glDepthRange(vp.MinZ, vp.MaxZ);
  }
  if (p->halfPixel >= 0) {
    // xy is half a pixel of the viewport in normalised coordinates, whose width is 2: for a
    // 640-wide viewport, 1/640 is half of 2/640. The fixed program shifts transformed positions by
    // it.
    glUniform4f(p->halfPixel, 1.0f / float(vp.Width), 1.0f / float(vp.Height),
                2.0f / float(rt.width), 2.0f / float(rt.height));
  }
  if (p->pretransformed >= 0) glUniform1i(p->pretransformed, pretransformed);
  if (p->wvp >= 0) {
    // Row vectors: a point is multiplied by world, then view, then projection. OpenGL reads the
    // row-major array as columns, and that transpose is what the column-vector form wvp * position
    // in GLSL needs.
    float wv[4][4], wvp[4][4];
    const auto multiply = [](const float a[4][4], const float b[4][4], float out[4][4]) {
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
        }
      }
    };
    multiply(state.world.m, state.view.m, wv);
    multiply(wv, state.projection.m, wvp);
    glUniformMatrix4fv(p->wvp, 1, GL_FALSE, &wvp[0][0]);
  }
  constants(state, *p);
  if (p->fogOn >= 0) {
    glUniform1i(p->fogOn, state.render[D3DRS_FOGENABLE] != 0);
    const DWORD f = state.render[D3DRS_FOGCOLOR];
    // Fog colour goes in as bytes, 0 to 255, as the pixel end blends in bytes.
    glUniform3f(p->fogColour, float(f >> 16 & 255), float(f >> 8 & 255), float(f & 255));
  }
  if (p->alphaFunc >= 0) {
    const bool test = state.render[D3DRS_ALPHATESTENABLE] != 0;
    // The D3DCMP value is passed unchanged, or 0 for no test; the pixel end compares the alpha
    // byte with ALPHAREF's low byte. Example: GREATER (5) with reference 0x80 keeps pixels whose
    // alpha is above 128.
    glUniform1i(p->alphaFunc, test ? GLint(state.render[D3DRS_ALPHAFUNC]) : 0);
    glUniform1f(p->alphaRef, float(state.render[D3DRS_ALPHAREF] & 255));
  }
  // Runs after the target is attached, so a texture that is also the target is copied from its
  // pixels as they were before the draw.
  bindSamplers(state, target);

  // The output merger.
  if (depthTest) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(compareFunc(state.render[D3DRS_ZFUNC]));
    glDepthMask(state.render[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  const DWORD cull = state.render[D3DRS_CULLMODE];
  if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
    // Rows go down in both: a triangle clockwise on the screen is counter-clockwise to OpenGL.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    // CCW culling removes triangles that are counter-clockwise on the screen; OpenGL sees them as
    // clockwise, which is back-facing with GL_CCW as front.
    glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
  } else {
    glDisable(GL_CULL_FACE);
  }
  if (state.render[D3DRS_ALPHABLENDENABLE]) {
    glEnable(GL_BLEND);
    // Without separate alpha blending, alpha uses the colour factors.
    const bool separate = state.render[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    const DWORD src = state.render[D3DRS_SRCBLEND], dst = state.render[D3DRS_DESTBLEND];
    glBlendFuncSeparate(blendFactor(src), blendFactor(dst),
                        blendFactor(separate ? state.render[D3DRS_SRCBLENDALPHA] : src),
                        blendFactor(separate ? state.render[D3DRS_DESTBLENDALPHA] : dst));
    glBlendEquation(GL_FUNC_ADD);
  } else {
    glDisable(GL_BLEND);
  }
  const DWORD mask = state.render[D3DRS_COLORWRITEENABLE];
  // A target without alpha keeps it opaque.
  const bool alpha = (mask & 8) && rt.format != D3DFMT_X8R8G8B8 && rt.format != D3DFMT_R5G6B5;
  // COLORWRITEENABLE bits: 1 red, 2 green, 4 blue, 8 alpha.
  glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE,
              mask & 4 ? GL_TRUE : GL_FALSE, alpha ? GL_TRUE : GL_FALSE);

  if (source.indices) {
    // The indices are read at indexOffset in the bound element buffer, and baseVertex is added to
    // each one.
    glDrawElementsBaseVertex(primitive(type), GLsizei(needed),
                             source.indices32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(indexOffset), GLint(baseVertex));
  } else {
    // Non-indexed draws start at baseVertex: the call's own for buffer data, or -low, which is 0,
    // for the ring.
    glDrawArrays(primitive(type), GLint(baseVertex), GLsizei(needed));
  }
  uint32_t level = 0;
  // Both marks leave the results in OpenGL until download asks for them.
  textureOf(target, level).ahead[level] = 1;
  if (depthTest && state.render[D3DRS_ZWRITEENABLE]) depthOf(*depth).ahead = true;
  return D3D_OK;
}

// The back buffer's copy goes to the window's framebuffer, turned right way up (the copy's row 0
// is the frame's top), scaled into the frame's area; a full-screen window's bars are black.
bool GlBackend::present(IDirect3DSurface9& backBuffer, void* window, int interval) {
  // Only the window that this back end's context belongs to can be presented to; a back end on its
  // own context has none, so present returns false.
  platform::window::GlContext* context = egl_.window(window);
  if (!context || !egl_.current()) return false;
  uint32_t level = 0;
  Texture& t = textureOf(backBuffer, level);
  // Sends bytes newer than the copy; a copy that is ahead is left alone, being the newer one.
  upload(t, level);
  const PixelStore& frame = backBuffer.pixels();
  platform::window::Point size;
  platform::window::Rect area;
  // The window's context gives the window's framebuffer size and the area the frame goes into.
  context->frameArea(frame.width, frame.height, size, area);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.name,
                         GLint(level));
  attachedColour_ = t.name;
  attachedLevel_ = int(level);
  // Draws into the window's default framebuffer, 0.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The scissor would clip both the clear and the blit, and the colour mask would narrow the
  // clear, so both are reset.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // When the frame does not fill the window, the window is first cleared to opaque black.
  if (area.left > 0 || area.top > 0 || area.right < size.x || area.bottom < size.y) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  const bool scaled =
      uint32_t(area.width()) != frame.width || uint32_t(area.height()) != frame.height;
  // The destination runs from size.y - top down to size.y - bottom, the opposite way to the source
  // rows, which flips the frame. Example: in a 600-high window with area top 0 and bottom 600,
  // source row 0 lands at y 600, the top.
  glBlitFramebuffer(0, 0, GLint(frame.width), GLint(frame.height), area.left, size.y - area.top,
                    area.right, size.y - area.bottom, GL_COLOR_BUFFER_BIT,
                    scaled ? GL_LINEAR : GL_NEAREST);
  // Binds framebuffer_ again for both reading and drawing before the swap.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  context->swap(frame.width, frame.height, interval);
  return true;
}

}  // namespace

// A back end on its own surfaceless context, or null with the reason in `why`.
std::unique_ptr<DrawBackend> createGlBackend(std::string& why) {
  auto backend = std::make_unique<GlBackend>();
  if (!backend->open(nullptr, nullptr, why)) return nullptr;
  return backend;
}

std::unique_ptr<DrawBackend> createGlBackend(IDirect3DDevice9& device, std::string& why) {
  // The device's window; makeGlContext gets the chance to make a context for it.
  void* handle = device.deviceWindow();
  std::unique_ptr<platform::window::GlContext> window =
      platform::window::makeGlContext(handle, why);
  // A window that could have had a context and has none: no drawing through OpenGL.
  if (!window && !why.empty()) return nullptr;
  auto backend = std::make_unique<GlBackend>();
  if (!backend->open(std::move(window), handle, why)) return nullptr;
  return backend;
}

// Registers createGlBackend under the name "gl"; the overload taken is the one whose type matches
// what registerDrawingBackend expects.
void registerGlDrawing() { registerDrawingBackend("gl", &createGlBackend); }

// Gives the device a back end on a context of its own. On failure the device keeps the back end it
// had, and `why` holds the reason.
bool useGl(IDirect3DDevice9& device, std::string& why) {
  auto backend = createGlBackend(why);
  if (!backend) return false;
  device.setDrawBackend(std::move(backend));
  return true;
}

}  // namespace d3d9::gl
