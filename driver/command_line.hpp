// The command line: the options of a conversion, or what ends the program at
// once (the usage text, --help, --version).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "driver/program_exit.hpp"

namespace reelsmith {

struct Options {
    bool dump = false;        // -d: print the records of every rendering replay file
    bool preview = false;     // -v: show the frames in a preview window while converting
    bool count_only = false;  // -c: stop after the first pass, when the palette is known
    std::string list_name;
    std::string animation_name;
    // The delay between frames in 1/70 s, written into the animation's
    // header. The old program kept it in a signed 16-bit word: the speed word
    // is read modulo 2^16 ("70000" gives 4464, "-5" stays -5), and without a
    // word it is 4, as the usage text says (pinned by Convert.NamesAndSpeeds).
    int16_t speed = 4;
    // -jN: the frames are made by N threads; 0 for as many as the cores the
    // process may use.
    int threads = 0;
};

// The most threads -jN gives a conversion; a larger N gets this many. Only
// the speed depends on it, never the animation; it keeps a word of many
// digits from overflowing the count (the cap is checked by
// CommandLine.ThreadCountOfTheJWord).
inline constexpr int kMostThreads = 256;

// Which of --help and --version a command line asks for: the first of the
// exact words "--help" and "--version" among its words, wherever it stands.
enum class Asked { kNothing, kHelp, kVersion };
Asked asked_for(int argc, char** argv);

// Writes the banner and reads the command line: the options, or the Stop
// that ends the program at once (the usage text, --help, --version).
std::variant<Options, program_exit::Stop> read_command_line(int argc, char** argv);

}  // namespace reelsmith
