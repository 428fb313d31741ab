#pragma once

// The post effect's shaders of a fixture game's host files (<folder>/sys/posteffect/, assembled
// by the build), added to a test's memory pack under "sys/posteffect/": an engine's post effect
// loads them all when the device can run it, and a missing one ends the game.

#include "testsupport/FileBytes.h"
#include "testsupport/MemoryPack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

inline void addPostShaderFiles(PackScope& pack, const std::string& hostFolder) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(hostFolder) / "sys" / "posteffect";
  ASSERT_TRUE(fs::is_directory(folder)) << "the build makes " << folder;
  for (const auto& file : fs::directory_iterator(folder)) {
    if (!file.is_regular_file()) continue;
    pack.Add("sys/posteffect/" + file.path().filename().string(),
             readFileBytes(file.path().string()));
  }
}
