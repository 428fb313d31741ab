#pragma once

#include "host/config/Config.h"

#include <cstdint>
#include <string>
#include <vector>

// The launch switches of a command line: the last of "--adjuster", "--adjusterconfig",
// "--lounge" and "--netconfig" wins; "--adjuster" and "--lounge" read the next two tokens (when
// present) as the lounge input and output pipe numbers (decimal, "0x" hexadecimal or leading-0
// octal). Every other token is ignored (and listed in `ignored`).
struct LaunchChoice {
  LaunchMode mode = LaunchMode::Normal;
  uint64_t loungeInput = 0;
  uint64_t loungeOutput = 0;
  // The tokens after the program's path that are neither a switch nor a pipe number read for
  // one, in order (each without its "= value" part).
  std::vector<std::u16string> ignored;
  // Pipe numbers given for a switch that a later settings-only or normal switch overrode: the
  // start-up must end.
  bool stalePipes() const {
    return mode != LaunchMode::Adjuster && mode != LaunchMode::Lounge &&
           (loungeInput != 0 || loungeOutput != 0);
  }
};

// Splits the text with the framework tokenizer (tokens of at most 128 units, an "= value" part
// after a token skipped).
LaunchChoice configParseCommandLine(const char16_t* commandLine);

// The switches the executable reads itself before the start-up (the runtime's "--window=..."), as
// the tokenizer gives them ("--window"). Config::init names every other ignored token in the log.
void configSetProgramSwitches(std::vector<std::u16string> switches);
const std::vector<std::u16string>& configProgramSwitches();
