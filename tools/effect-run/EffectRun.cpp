// effect-run DIRECTORY DEFINITION DATA NUMBER FRAMES [options]
//
// Plays one effect from a pack directory for FRAMES frames and prints, per frame, the state of
// every playing root and part and the draw calls the manager makes. See README.md.

#include "foundation/dbtl/DFile.h"
#include "foundation/lerr/LExceptGame.h"
#include "foundation/lerr/lerr.h"
#include "foundation/lfm/LFmOverride.h"
#include "foundation/lfm/lfmPack.h"
#include "foundation/startup/Dmath.h"
#include "model/effect/L3DEffectManager.h"
#include "render/L3DRenderer.h"

#include "../common/DirectoryPack.h"
#include "../common/Usage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using tools::DirectoryPack;

// The options after FRAMES may come in any order; each valued option takes the next argument.
constexpr char kUsage[] =
    "usage: effect-run DIRECTORY DEFINITION DATA NUMBER FRAMES [--seed N] [--life N] [--delay N]"
    " [--hold N] [--key-stop F] [--trail] [--zsorted]\n";

// Installed as the manager's draw observer: each draw call prints its texture row, its blend,
// every vertex and its indices.
class PrintDraws : public L3DEffectDrawObserver {
 public:
  explicit PrintDraws(const L3DEffectManager& manager) : m_manager(manager) {}
  void OnDraw(const L3D_EFFECT_BATCHKEY& key, const L3D_RENDERER_VERTEX* vertices,
              uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) override {
    const L3DEffectProp& prop = m_manager.GetProp();
    uint32_t row = 0;
    while (row < prop.textureCount && &prop.textures[row].keys[key.blend] != &key) ++row;
    std::printf("  draw texture %u blend %u vertices %u indices %u\n", row, key.blend, vertexCount,
                indexCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
      const L3D_RENDERER_VERTEX& v = vertices[i];
      std::printf("    v %.4f %.4f %.4f %08x %.4f %.4f\n", v.x, v.y, v.z, v.colour, v.u, v.v);
    }
    std::printf("    i");
    for (uint32_t i = 0; i < indexCount; ++i) std::printf(" %u", indices[i]);
    std::printf("\n");
  }

 private:
  const L3DEffectManager& m_manager;
};

// The position printed after "at" is the fourth row of the world matrix.
void printPart(const char* name, const L3D_EFFECT_WORKPART& p) {
  std::printf(
      "  %s frame %d image %d mode %u model %d priority %d colour %.4f %.4f %.4f %.4f"
      " at %.4f %.4f %.4f\n",
      name, p.frame, p.image, p.imageMode, p.model, p.priority, p.finalColour[0], p.finalColour[1],
      p.finalColour[2], p.finalColour[3], p.world.m[3][0], p.world.m[3][1], p.world.m[3][2]);
  // Only parts that carry a tracker print trail counts.
  if (p.tracker != nullptr) {
    std::printf("    trail committed %u pending %u\n", p.tracker->committed, p.tracker->pending);
  }
}

void printState(const L3DEffectManager& manager) {
  for (const L3D_EFFECT_WORKROOT* r = manager.GetPlaying(); r != nullptr; r = r->next) {
    std::printf(" root life %d delay %u hold %u/%u key %d\n", r->life, r->delay, r->holdFlags,
                r->holdCount, r->keyIndex);
    printPart("root", r->rootPart);
    for (const L3D_EFFECT_WORKPART* p = r->children; p != nullptr; p = p->childNext) {
      // The child number is the part's data pointer minus the start of the root data's children
      // array: data at the third element prints "child2".
      const uint32_t child = static_cast<uint32_t>(p->data - r->rootData->children.Get());
      const std::string name = "child" + std::to_string(child);
      printPart(name.c_str(), *p);
    }
  }
}

// strtol without an end check: text that is not a number reads as 0, and anything after the
// leading digits is ignored.
long number(const char* text) { return std::strtol(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
  if (tools::helpAsked(argc, argv, kUsage)) return 0;
  if (argc < 6) return tools::usageError(kUsage);
  const long effect = number(argv[4]);
  const long frames = number(argv[5]);
  // keyStop -1 never equals a frame number, so by default no key is stopped; life -1 is passed to
  // Play as given.
  long seed = 1, life = -1, delay = 0, hold = 0, keyStop = -1;
  bool trail = false, zsorted = false;
  for (int i = 6; i < argc; ++i) {
    const std::string option = argv[i];
    const bool valued = option == "--seed" || option == "--life" || option == "--delay" ||
                        option == "--hold" || option == "--key-stop";
    // Checked before the ++i below reads past the last argument.
    if (valued && i + 1 >= argc) {
      std::fprintf(stderr, "effect-run: %s needs a value\n", option.c_str());
      return 2;
    }
    if (option == "--seed")
      seed = number(argv[++i]);
    else if (option == "--life")
      life = number(argv[++i]);
    else if (option == "--delay")
      delay = number(argv[++i]);
    else if (option == "--hold")
      hold = number(argv[++i]);
    else if (option == "--key-stop")
      keyStop = number(argv[++i]);
    else if (option == "--trail")
      trail = true;
    else if (option == "--zsorted")
      zsorted = true;
    else {
      std::fprintf(stderr, "effect-run: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  // life and keyStop are left out because -1 is their default.
  if (effect < 0 || frames < 0 || delay < 0 || hold < 0) {
    std::fprintf(stderr, "effect-run: NUMBER, FRAMES, delay and hold must not be negative\n");
    return 2;
  }
  DmathInitTables();
  // The game library's errors reach only its debug log unless they are shown: the headless
  // message box writes each as one line on standard error, which is where the error that stops
  // the run is read.
  lerrSetMode(LERR_MODE_SHOW);
  try {
    // Files are served from DIRECTORY: the pack is registered with an empty name, and lookups go
    // through the directory override.
    dbtl::rcptr<DirectoryPack> pack;
    pack.Create(1);
    pack->SetRoot(argv[1]);
    const int32_t packNumber = lfmRegistPack("");
    lfmRegistOverride(pack);

    L3DRenderer renderer;
    LMat identity;
    identity.SetIdentity();
    renderer.SetViewProjection(identity, identity);
    // Seeded before the manager is created, so the same seed repeats the same output.
    renderer.GetRandom().Seed(static_cast<uint32_t>(seed));
    L3DEffectManager manager;
    manager.Create(&renderer);
    // Each texture request is printed and answered with an empty texture, so no image is read;
    // draws are still reported.
    manager.SetTextureLoader([](int32_t, const char* name, uint8_t option) {
      std::printf("texture %s option %u\n", name, option);
      return dbtl::rcptr<L3DTexture>();
    });
    PrintDraws draws(manager);
    manager.SetDrawObserver(&draws);
    manager.SetProp(packNumber, argv[2]);
    L3D_EFFECT_DATA* data = manager.LoadData(1, packNumber, argv[3]);

    // The owner's address goes to Play only when --key-stop is given, so that StopKey(&owner) can
    // reach the effect later.
    int owner = 0;
    // The trail ends a and b start one unit apart in y and are moved to x = f each frame.
    float a[3] = {0, 0, 0};
    float b[3] = {0, 1, 0};
    manager.Play(data, static_cast<uint32_t>(effect), static_cast<uint32_t>(delay),
                 static_cast<int32_t>(life), {}, kQuatIdentity, {1.0f, 1.0f, 1.0f}, {},
                 keyStop >= 0 ? &owner : nullptr, nullptr, trail ? a : nullptr,
                 trail ? b : nullptr);
    // Applies only to the first playing root, and only if Play left one playing.
    if (hold > 0 && manager.GetPlaying() != nullptr) {
      manager.GetPlaying()->holdFlags = L3D_EFFECT_HOLD_STEP | L3D_EFFECT_HOLD_DRAW;
      manager.GetPlaying()->holdCount = static_cast<uint32_t>(hold);
    }
    // Each frame runs in the same order: the key stop, the trail move, Task, the printed flags and
    // state, then Draw.
    for (long f = 0; f < frames; ++f) {
      if (f == keyStop) {
        std::printf("stop key\n");
        manager.StopKey(&owner);
      }
      a[0] = b[0] = static_cast<float>(f);
      manager.Task();
      std::printf("frame %ld flags %u\n", f, manager.GetFrameFlags());
      printState(manager);
      manager.Draw(zsorted);
      // The sorted group count is printed before DrawZsd draws the groups.
      if (zsorted) {
        std::printf("  sorted groups %u\n", renderer.GetZsd().GetGroupCount());
        renderer.DrawZsd();
      }
    }
    manager.Release();
    lfmTerm();
  } catch (const LExceptGame&) {
    // The error itself has already reached standard error through LERR_MODE_SHOW; Release and
    // lfmTerm are skipped on this path.
    std::fprintf(stderr, "effect-run: stopped by the error above\n");
    return 1;
  }
  return 0;
}
