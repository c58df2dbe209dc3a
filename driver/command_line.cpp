#include "driver/command_line.hpp"

#include <algorithm>
#include <cstring>

#include "driver/messages.hpp"

namespace reelsmith {

namespace {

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

Asked asked_for(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return Asked::kHelp;
        if (std::strcmp(argv[i], "--version") == 0) return Asked::kVersion;
    }
    return Asked::kNothing;
}

std::variant<Options, program_exit::Stop> read_command_line(int argc, char** argv) {
    // --help and --version are whole words, found anywhere before the option
    // letters are read (which would take "--" for an option '-'). The version
    // line stands in for the banner; the help follows it.
    const Asked asked = asked_for(argc, argv);
    if (asked == Asked::kVersion) return messages::version();
    messages::print(messages::banner());
    if (asked == Asked::kHelp) return messages::help();
    if (argc < 3) return messages::usage();

    // Options up to the frame list's name; the words after it are positional.
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-') {
            // Without both names there is nothing to convert.
            if (i + 1 >= argc) return messages::usage();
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
            case '?': return messages::usage();
            default: break;
        }
    }
    return messages::usage();
}

}  // namespace reelsmith
