#pragma once

// A folder where the fixture match plays as a game: the runtime executable and the game's files
// in "game", and the game's own data, settings, temporary and runtime folders beside them, which
// the run's environment points at so that nothing of the user's or another run is read.
//
// GAME_BINARY and MATCH_GAME_DIR name the executable and the game.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace matchgame {

namespace fs = std::filesystem;

// Makes the folder anew under `root`.
inline void makeGameFolder(const fs::path& root) {
  fs::remove_all(root);
  for (const char* d : {"game", "data/rondmatch", "config", "tmp", "runtime"}) {
    fs::create_directories(root / d);
  }
  fs::permissions(root / "runtime", fs::perms::owner_all);
  fs::copy_file(GAME_BINARY, root / "game" / "game");
  for (const char* f : {"system.dat", "ver"}) {
    fs::copy_file(fs::path(MATCH_GAME_DIR) / f, root / "game" / f);
  }
}

// Runs the game headless in the folder with the caller's environment less its display, device
// profile, game switches and folders, plus `extras`; returns the wait status, or -1 when the
// game could not be started. With `errors` set, what the game writes to its standard error goes
// to that file instead of the caller's.
inline int runGame(const fs::path& root, const std::vector<std::string>& extras,
                   const fs::path& errors = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "D3D9_PROFILE" ||
        name.rfind("GAME_", 0) == 0 || name.rfind("XDG_", 0) == 0 || name == "TMPDIR") {
      continue;
    }
    env.push_back(entry);
  }
  for (const std::string& extra :
       {"XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(), "TMPDIR=" + (root / "tmp").string(),
        "XDG_RUNTIME_DIR=" + (root / "runtime").string(), std::string("GAME_WINDOW=headless")}) {
    env.push_back(extra);
  }
  env.insert(env.end(), extras.begin(), extras.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = (root / "game" / "game").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errors.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

}  // namespace matchgame
