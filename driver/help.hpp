// The answers to --help and --version.
#pragma once

#include <string>

namespace reelsmith {

// Which of the two a command line asks for: the first of the exact words
// "--help" and "--version" among its words, wherever it stands.
enum class ASKED { NOTHING, HELP, VERSION };
ASKED ASKED_FOR(int ARGC, char** ARGV);

// The long help: what the program does, its options and words, the frame
// list and where its names are looked for, and the exit statuses.
std::string HELP_TEXT();

// One line: the program's name and version, then the build's version.
std::string VERSION_LINE();

}  // namespace reelsmith
