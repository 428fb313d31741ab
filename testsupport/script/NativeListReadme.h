#pragma once

// The native lists of a README against the code's: a README shows a table's list as the
// paragraph after the line "<!-- natives: TABLE -->", every name in backquotes in the table's
// order (a group by the name of its registering function); the code's list is the table's list
// of ScriptNativeEntry with its parts walked.

#include "script/ScriptNative.h"
#include "testsupport/Text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <regex>
#include <span>
#include <string>
#include <vector>

namespace scripttest {

// The names of the list in registration order: natives and groups, parts walked in their place.
inline void appendNativeNames(std::span<const ScriptNativeEntry> entries,
                              std::vector<std::string>& names) {
  for (const ScriptNativeEntry& entry : entries) {
    if (entry.name == nullptr) {
      appendNativeNames(entry.part, names);
    } else {
      names.push_back(testsupport::u8(entry.name));
    }
  }
}

inline std::vector<std::string> nativeNames(std::span<const ScriptNativeEntry> entries) {
  std::vector<std::string> names;
  appendNativeNames(entries, names);
  return names;
}

// The README's list of the table; empty when the README shows none.
inline std::vector<std::string> readmeNativeNames(const std::string& readme,
                                                  const std::string& table) {
  std::ifstream in(readme);
  const std::string marker = "<!-- natives: " + table + " -->";
  std::string line;
  while (std::getline(in, line) && line != marker) {
  }
  std::vector<std::string> names;
  const std::regex quoted("`([A-Za-z_][A-Za-z0-9_]*)`");
  while (std::getline(in, line) && !line.empty()) {
    for (std::sregex_iterator i(line.begin(), line.end(), quoted), end; i != end; ++i) {
      names.push_back((*i)[1]);
    }
  }
  return names;
}

// A table by its README marker's name and the code's list.
struct NativeTableList {
  const char* table;
  std::span<const ScriptNativeEntry> natives;
};

// Each table's README list equals the code's, name for name in order; a table the README does not
// show fails too.
inline void expectReadmeShowsTables(const std::string& readme,
                                    std::initializer_list<NativeTableList> tables) {
  for (const NativeTableList& t : tables) {
    const std::vector<std::string> shown = readmeNativeNames(readme, t.table);
    EXPECT_FALSE(shown.empty()) << t.table;
    EXPECT_EQ(nativeNames(t.natives), shown) << t.table;
  }
}

}  // namespace scripttest
