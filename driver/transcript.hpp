// What one frame prints, kept until it is that frame's turn to be printed.
//
// Frames are read and drawn ahead of the one being written, several at a
// time; what each prints (the replay records dumped, the notes on damaged
// files) is kept in its own transcript and played when the frame comes due,
// so that the output reads in list order whatever the order the frames were
// made in.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/program_exit.hpp"

namespace reelsmith {

class Transcript {
public:
    void add(program_exit::Stream stream, std::string_view text);
    // Adds the text FORMAT makes, as printf would print it.
    [[gnu::format(printf, 3, 4)]] void add_formatted(program_exit::Stream stream, const char* format, ...);
    // Writes the texts in the order they were added, each where its stream
    // goes (program_exit::file_of), and empties the transcript.
    void play();
    // Adds OTHER's texts after these, and empties OTHER.
    void append(Transcript& other);
    void clear() { texts_.clear(); }
    bool empty() const { return texts_.empty(); }
    // The texts in order, for tests.
    const std::vector<std::pair<program_exit::Stream, std::string>>& texts() const { return texts_; }

private:
    std::vector<std::pair<program_exit::Stream, std::string>> texts_;
};

}  // namespace reelsmith
