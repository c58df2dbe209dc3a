#include "driver/command_line.hpp"

#include <algorithm>
#include <cstdio>

#include "driver/help.hpp"
#include "driver/program_exit.hpp"

namespace reelsmith {

namespace {

constexpr char kBanner[] = "REELSMITH V1.0\n";

// The usage text ends the program with status 0, as a request for help does.
program_exit::Stop usage() {
    return program_exit::Stop{0, program_exit::Stream::kStandardError,
                      "\nUsage: REELSMITH [-v] <filelist> <fliname> [speed]\n\n"
                      "  Use the -v option to use the VGA screen while\n"
                      "  converting.\n\n"
                      "  If [speed] is omitted, the default is 4.\n",
                      false};
}

// The speed word as a decimal number: leading white space, an optional sign,
// digits up to the first other character. The count is kept modulo 2^16, so
// no word can overflow it.
int16_t speed_of(const char* word) {
    while (*word == ' ' || (*word >= '\t' && *word <= '\r')) ++word;
    bool negative = false;
    if (*word == '+' || *word == '-') negative = *word++ == '-';
    uint16_t value = 0;
    for (; *word >= '0' && *word <= '9'; ++word) value = static_cast<uint16_t>(value * 10u + unsigned(*word - '0'));
    if (negative) value = static_cast<uint16_t>(0u - value);
    return static_cast<int16_t>(value);
}

// The thread count of a -j word: the digits after its letter, at most
// kMostThreads; 0 (as many as the cores) when no digit follows the letter.
int threads_of(const char* word) {
    int threads = 0;
    for (word += 2; *word >= '0' && *word <= '9'; ++word)
        threads = std::min(threads * 10 + (*word - '0'), kMostThreads);
    return threads;
}

}  // namespace

std::variant<Options, program_exit::Stop> read_command_line(int argc, char** argv) {
    // --help and --version are whole words, found anywhere before the option
    // letters are read (which would take "--" for an option '-'). The version
    // line stands in for the banner; the help follows it.
    const Asked asked = asked_for(argc, argv);
    if (asked == Asked::kVersion) return program_exit::Stop{0, program_exit::Stream::kStandardOutput, version_line(), false};
    std::fputs(kBanner, stdout);
    if (asked == Asked::kHelp) return program_exit::Stop{0, program_exit::Stream::kStandardOutput, help_text(), false};
    if (argc < 3) return usage();

    // Options up to the frame list's name; the words after it are positional.
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-') {
            // Without both names there is nothing to convert.
            if (i + 1 >= argc) return usage();
            options.list_name = word;
            options.animation_name = argv[i + 1];
            if (i + 2 < argc) options.speed = speed_of(argv[i + 2]);
            return options;
        }
        char option = word[1];
        if (option >= 'a' && option <= 'z') option = static_cast<char>(option - 'a' + 'A');
        switch (option) {
            case 'D': options.dump = true; break;
            case 'C': options.count_only = true; break;
            case 'V': options.preview = true; break;
            case 'J': options.threads = threads_of(word); break;
            case 'U':
            case '?': return usage();
            default: break;
        }
    }
    return usage();
}

}  // namespace reelsmith
