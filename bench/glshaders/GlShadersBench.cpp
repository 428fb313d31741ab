// The runtime's shaders translated to GLSL two ways, timed and compiled:
// - the OpenGL back end's own writer (platform/d3d9gl/GlslShader.h) over the stand-in's decoded
//   form: decoding the tokens and writing the GLSL 3.30 body;
// - MojoShader (Debian's libmojoshader-dev), MOJOSHADER_parse with its "glsl" and "glsl120"
//   profiles from the same tokens.
// The shaders are those the showcase's match and field create (played 300 frames each on the
// software device, every shader a draw ran taken once). Each translation runs 200 times; the
// least time of each shader is summed. Then each output is compiled by OpenGL 3.3 core on the
// back end's own EGL context (llvmpipe without a GPU): the back end's vertex programs as they
// are, MojoShader's as it wrote them.

#include "bench/gl_common/GamePlay.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/raster/ShaderBackend.h"
#include "platform/d3d9/shader/InterpreterBackend.h"
#include "platform/d3d9gl/GlBackend.h"
#include "platform/d3d9gl/GlslShader.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <mojoshader.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the interpreter and keeps the tokens of every shader it is handed.
class ShaderRecorder final : public d3d9::ShaderBackend {
 public:
  d3d9::HRESULT vertexStage(d3d9::IDirect3DVertexShader9& shader, const d3d9::DeviceState& state,
                            const d3d9::VertexLayout& layout, d3d9::VertexStage*& stage) override {
    vertex.insert(shader.tokens());
    return interpreter_.vertexStage(shader, state, layout, stage);
  }
  d3d9::HRESULT pixelStage(d3d9::IDirect3DPixelShader9& shader, const d3d9::DeviceState& state,
                           d3d9::PixelStage*& stage) override {
    pixel.insert(shader.tokens());
    return interpreter_.pixelStage(shader, state, stage);
  }
  std::set<std::vector<d3d9::DWORD>> vertex, pixel;

 private:
  d3d9::InterpreterBackend interpreter_;
};

// The least seconds of `runs` calls of `f`.
template <class F>
double least(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Whether OpenGL compiles the source as a shader of that kind; the first line of its log when
// not.
bool compiles(GLenum kind, const std::string& source, std::string& why) {
  const GLuint s = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    why = log;
    why = why.substr(0, why.find('\n'));
  }
  glDeleteShader(s);
  return ok != 0;
}

struct Totals {
  double own = 0, mojo = 0, mojo120 = 0;
  int count = 0, ownCompiled = 0, mojoWritten = 0, mojoCompiled = 0, mojo120Compiled = 0;
  std::string mojoWhy, mojo120Why, mojoParseWhy;
  std::string mojoFirstLine;  // of MojoShader's first "glsl" output
};

void measure(const std::set<std::vector<d3d9::DWORD>>& shaders, bool vertex, Totals& t) {
  constexpr int kRuns = 200;
  for (const std::vector<d3d9::DWORD>& tokens : shaders) {
    ++t.count;
    std::string own;
    t.own += least(kRuns, [&] {
      const d3d9::shader::DecodeResult r = d3d9::shader::decodeShader(tokens.data(), tokens.size());
      own = vertex ? d3d9::gl::vertexGlsl(r.program) : d3d9::gl::pixelGlsl(r.program);
    });
    std::string why;
    // The back end's pixel body needs the common end it appends; its vertex program is whole.
    if (vertex && compiles(GL_VERTEX_SHADER, own, why)) ++t.ownCompiled;
    const auto* bytes = reinterpret_cast<const unsigned char*>(tokens.data());
    const unsigned size = unsigned(tokens.size() * sizeof(d3d9::DWORD));
    for (const char* profile : {MOJOSHADER_PROFILE_GLSL, MOJOSHADER_PROFILE_GLSL120}) {
      const bool v120 = std::string(profile) == MOJOSHADER_PROFILE_GLSL120;
      std::string out;
      bool written = false;
      (v120 ? t.mojo120 : t.mojo) += least(kRuns, [&] {
        const MOJOSHADER_parseData* d = MOJOSHADER_parse(profile, "main", bytes, size, nullptr, 0,
                                                         nullptr, 0, nullptr, nullptr, nullptr);
        written = d->error_count == 0 && d->output;
        if (written) {
          out.assign(d->output, size_t(d->output_len));
        } else if (d->error_count > 0 && t.mojoParseWhy.empty()) {
          t.mojoParseWhy = d->errors[0].error ? d->errors[0].error : "?";
        }
        MOJOSHADER_freeParseData(d);
      });
      if (!written) continue;
      if (!v120) ++t.mojoWritten;
      if (!v120 && t.mojoFirstLine.empty()) t.mojoFirstLine = out.substr(0, out.find('\n'));
      std::string& failure = v120 ? t.mojo120Why : t.mojoWhy;
      std::string w;
      if (compiles(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, out, w)) {
        ++(v120 ? t.mojo120Compiled : t.mojoCompiled);
      } else if (failure.empty()) {
        failure = w;
      }
    }
  }
}

void print(const char* kind, const Totals& t) {
  std::printf(
      "%s shaders: %d\n"
      "  own writer (decode + GLSL 3.30): %.1f us in all, %.2f us a shader; compiled %d (pixel "
      "bodies are compiled with the back end's common end, in its tests)\n"
      "  MojoShader glsl:    %.1f us in all, %.2f us a shader; written %d, compiled %d%s%s\n"
      "  MojoShader glsl120: %.1f us in all, %.2f us a shader; compiled %d%s%s\n",
      kind, t.count, t.own * 1e6, t.own * 1e6 / t.count, t.ownCompiled, t.mojo * 1e6,
      t.mojo * 1e6 / t.count, t.mojoWritten, t.mojoCompiled, t.mojoWhy.empty() ? "" : ": ",
      t.mojoWhy.c_str(), t.mojo120 * 1e6, t.mojo120 * 1e6 / t.count, t.mojo120Compiled,
      t.mojo120Why.empty() ? "" : ": ", t.mojo120Why.c_str());
  std::printf("  MojoShader's glsl output begins: %s\n", t.mojoFirstLine.c_str());
  if (!t.mojoParseWhy.empty())
    std::printf("  MojoShader refused one: %s\n", t.mojoParseWhy.c_str());
}

}  // namespace

int main() {
  ShaderRecorder recorder;
  {
    GameHost games(SHOWCASE_ARCHIVE.c_str());
    System& system = games.host(640, 480, "default");
    d3d9::setShaderBackend(&recorder);
    for (const char* name : {"match", "field"}) {
      GameScene scene = loadGameScene(SHOWCASE_TESTS, name, true);
      double setup = 0, frames = 0;
      playScene(system, scene, 300, setup, frames);
    }
    d3d9::setShaderBackend(nullptr);
    games.shutDown();
  }
  std::string why;
  const auto context = d3d9::gl::createGlBackend(why);
  if (!context) benchFail("no OpenGL: " + why);
  std::printf("OpenGL: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  Totals vertex, pixel;
  measure(recorder.vertex, true, vertex);
  measure(recorder.pixel, false, pixel);
  print("vertex", vertex);
  print("pixel", pixel);
  return 0;
}
