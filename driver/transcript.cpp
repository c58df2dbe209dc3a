/*
 * Text is held as runs tagged with their stream, so playing them front to back keeps the order
 * across streams. Formatted and appended text both pass through add, which merges neighbouring
 * runs.
 */
#include "driver/transcript.hpp"

#include <cstdarg>
#include <cstdio>

namespace reelsmith {

void Transcript::add(program_exit::Stream stream, std::string_view text) {
    // Texts for the same stream that follow each other are kept as one.
    if (!texts_.empty() && texts_.back().first == stream)
        texts_.back().second.append(text);
    else
        texts_.emplace_back(stream, std::string(text));
}

void Transcript::add_formatted(program_exit::Stream stream, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // Measuring uses up args, so the writing pass needs a copy taken beforehand.
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        // One byte more for vsnprintf's closing zero, then dropped: "abc" needs 4, keeps 3.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.pop_back();
        add(stream, text);
    }
    va_end(again);
}

// OTHER must be a different transcript, as add changes the list being walked.
void Transcript::append(Transcript& other) {
    for (const auto& [stream, text] : other.texts_) add(stream, text);
    other.clear();
}

void Transcript::play() {
    for (const auto& [stream, text] : texts_) {
        std::fwrite(text.data(), 1, text.size(), program_exit::file_of(stream));
    }
    texts_.clear();
}

}  // namespace reelsmith
