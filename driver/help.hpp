// The answers to --help and --version.
#pragma once

#include <string>

namespace reelsmith {

// Which of the two a command line asks for: the first of the exact words
// "--help" and "--version" among its words, wherever it stands.
enum class Asked { kNothing, kHelp, kVersion };
Asked asked_for(int argc, char** argv);

// The long help: what the program does, its options and words, the frame
// list and where its names are looked for, and the exit statuses.
std::string help_text();

// One line: the program's name and version, then the build's version.
std::string version_line();

}  // namespace reelsmith
