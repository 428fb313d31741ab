/*
 * Reads a model description in which "effect" and "sound" lines add events to animations, on top
 * of modelwrite's items. modelFromDescription pulls the event lines out, with their line numbers,
 * and hands the rest to modelwrite's reader. It then applies each event with addEvent to the
 * finished model, because events need its animations and parts to exist already. Errors inside
 * addEvent are runtime_errors, and the caller rewraps them with the line's number. Each part an
 * event names is appended once more to its animation's name pool.
 */
#include "tools/eventwrite/EventWriter.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace eventwrite {
namespace {

struct EventLine {
  int line = 0;
  std::string text;
};

float number(std::istringstream& in) {
  float v = 0;
  if (!(in >> v)) throw std::runtime_error("a number is missing");
  if (!std::isfinite(v)) throw std::runtime_error("a number is not finite");
  return v;
}

// A count is read as a float, so it must be whole and lie in 0 to 1e6, where floats hold every
// integer exactly: "12" gives 12, while "2.5" fails because float(uint32_t(2.5)) is 2.
uint32_t whole(std::istringstream& in, const char* what) {
  const float v = number(in);
  if (v < 0 || v > 1e6f || v != float(uint32_t(v)))
    throw std::runtime_error(std::string("bad ") + what);
  return uint32_t(v);
}

// The next word when there is one that is not a comment, else empty (and nothing read).
std::string optional(std::istringstream& in) {
  std::string w;
  if (!(in >> w) || w[0] == '#') return {};
  return w;
}

modelfile::Anim& animOf(modelfile::Model& model, const std::string& name) {
  for (modelfile::Anim& a : model.anims) {
    if (a.name == name) return a;
  }
  throw std::runtime_error("no animation " + name);
}

// A reference to a part's name in the animation's name pool (the part's root transform: no
// bone name goes with it).
modelfile::Ref partName(const modelfile::Model& model, modelfile::Anim& anim,
                        const std::string& name) {
  bool found = false;
  for (const modelfile::Part& p : model.parts) found = found || p.name == name;
  if (!found) throw std::runtime_error("no part " + name);
  // The reference starts where the pool ended before the append; with pool "abc" and name "Hip",
  // it is ref(3, 3), and repeated names are appended again.
  const auto offset = static_cast<uint32_t>(anim.pool.size());
  anim.pool += name;
  return modelfile::ref(offset, static_cast<uint32_t>(name.size()));
}

void addEvent(modelfile::Model& model, const std::string& text) {
  std::istringstream in(text);
  std::string item;
  in >> item;
  std::string animName;
  if (!(in >> animName)) throw std::runtime_error("the animation's name is missing");
  modelfile::Anim& anim = animOf(model, animName);
  modelfile::Event e;
  e.frame = whole(in, "frame");
  // An event may sit exactly on the animation's last frame.
  if (e.frame > anim.endFrame) throw std::runtime_error("the event is past the animation's end");
  if (item == "effect") {
    e.type = 2;
    e.number = whole(in, "effect number");
    std::string part;
    if (!(in >> part)) throw std::runtime_error("the part's name is missing");
    e.name1 = partName(model, anim, part);
    e.effectPosition[0] = e.effectPosition[1] = e.effectPosition[2] = 0.0f;
    // All bits set is the life of an effect given without LIFE.
    e.life = 0xFFFFFFFFu;
    const std::string trailA = optional(in);
    if (!trailA.empty()) {
      const std::string trailB = optional(in);
      if (trailB.empty()) throw std::runtime_error("a trail needs two parts");
      e.name4 = partName(model, anim, trailA);
      e.name6 = partName(model, anim, trailB);
      std::string life = optional(in);
      if (!life.empty()) {
        // The word already read is parsed from its own stream.
        std::istringstream value(life);
        e.life = whole(value, "life");
      }
    }
  } else {
    e.type = 1;
    e.groupIndex = whole(in, "group");
    e.number = whole(in, "sound number");
    const std::string part = optional(in);
    if (!part.empty()) e.name1 = partName(model, anim, part);
  }
  if (!optional(in).empty()) throw std::runtime_error("more values than the item takes");
  anim.records.events.push_back(e);
}

}  // namespace

modelfile::Model modelFromDescription(const std::string& text) {
  // The event lines are this reader's; modelwrite's reader gets the others, and blank lines in
  // their place so that the line numbers it reports stay right.
  std::string rest;
  std::vector<EventLine> events;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line);
    std::string item;
    words >> item;
    if (item == "effect" || item == "sound") {
      events.push_back({number, line});
      // The blank line keeps modelwrite's line numbers equal to the file's.
      rest += '\n';
    } else {
      rest += line + '\n';
    }
  }
  modelfile::Model model = modelwrite::modelFromDescription(rest);
  for (const EventLine& e : events) {
    try {
      addEvent(model, e.text);
    } catch (const std::runtime_error& error) {
      throw modelwrite::DescriptionError(e.line, error.what());
    }
  }
  return model;
}

}  // namespace eventwrite
