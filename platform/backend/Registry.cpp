/*
 * Joins names with ", " and puts " or " before the last one, so {"a", "b", "c"} gives "a, b or c";
 * one name gives itself and none gives an empty string.
 */
#include "platform/backend/Registry.h"

namespace platform {

std::string nameChoice(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace platform
