#pragma once

#include <cstdint>

class Config;

// The host's main routine and the start-up and shut-down around it.

// Runs the start-up, the game and the shut-down; returns the process's exit code: 0 after a
// normal end and after the settings-only launch modes, 1 after a fatal error, an early end of
// the start-up, a second instance, a parameter file that could not be saved at the end or any
// other exception.
int AppMain();

// The whole start-up in its fixed order; true when the game may run. Level-0 messages leave it
// as LExceptGame once its error hook is installed.
bool appInit();
// The whole shut-down in its fixed order; never lets an exception out. False when the
// parameter file could not be saved.
bool appTerm();

// Whether the modules come up with the game's own files: its system archives and its base
// script, which names the application-data folder that the log output's files live in. The
// tools and the tests bring the host up without a game.
enum class AppGameFiles { Read, Skip };

// The first steps of the start-up: the framework core with appErrorHook as its error hook, the
// game's files when they are read, the floating-point state, the image module, the log output
// (written from the information level on, beginning with the logger's line), the main window
// module, video, input, timer, sockets and sprites. appTermModules takes them down again.
void appInitModules(AppGameFiles gameFiles);
// The last steps of the shut-down: the framework's modules from the timer down to the core.
// Sockets and sprites stay until their exit routines; appInitModules finds them up.
void appTermModules();

// The layers over the modules, in the start-up's order: the pack layer with the one unnamed
// pack read through the framework's files (registered archives first, then the disk), the 3D
// library on the video module's Direct3D object, sprite layer 2. Returns the pack's number.
int32_t appInitLayers();
// Sprite layer 2, the pack layer and the 3D library down in the shut-down's order, the game
// library's queued errors shown after the first and after the last.
void appTermLayers();

// The level-0 hook while the host runs: throws LExceptGame; other levels return.
void appErrorHook(int32_t level);

// The configuration of this run, null before appInit creates it and after appTerm.
Config* appConfig();
// The number of the one unnamed pack registered at start-up.
int32_t appPackIndex();
