#pragma once

// Registers every optional platform backend this executable holds (the window, input, dialog
// and sound-output backends of platform/<layer>/<name>/), each with its layer, which then
// chooses among them by name. Written by the build (cmake/Backends.cmake): one registration call
// per backend folder, so a new backend is its folder alone. Called once, before any layer
// chooses its backend.
void registerBackends();
