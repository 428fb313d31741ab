#pragma once

// Shared by the tools that read commands one a line from their input (`sq each`,
// `showcase-check each`): a line's fields are separated by tabs, so a field may hold spaces.

#include <cstddef>
#include <string>
#include <vector>

namespace tools {

// The tab-separated fields of a line; a line without a tab is one field, an empty line one
// empty field.
inline std::vector<std::string> tabFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

}  // namespace tools
