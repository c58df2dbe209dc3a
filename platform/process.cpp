/*
 * Builds the values that describe an abnormal end, without ending the process itself, and hands
 * out standard error for diagnostics.
 */
#include "platform/process.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace process {

// pinned by EndProgram.PrintsTheStopRemovesNewFilesAndEndsWithItsStatus
Stop abnormal_end(std::string text_before) {
    return Stop{3, Stream::kStandardError, std::move(text_before) + "Abnormal program termination\r\n", true};
}

Stop assertion_failed(const char* condition, const char* file, int line) {
    // pinned by EndProgram.PrintsTheStopRemovesNewFilesAndEndsWithItsStatus
    constexpr const char* kFormat = "Assertion failed: %s, file %s, line %d\n";
    if (condition == nullptr) condition = "";
    if (file == nullptr) file = "";
    // This first call only measures; a negative result, which reports an error, becomes an empty
    // text.
    const int length = std::snprintf(nullptr, 0, kFormat, condition, file, line);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    // The extra 1 makes room for the terminator, which lands on the string's own; without it the
    // final newline would be cut off.
    std::snprintf(text.data(), text.size() + 1, kFormat, condition, file, line);
    return abnormal_end(std::move(text));
}

std::FILE* error_stream() {
    std::fflush(stdout);
    return stderr;
}

}  // namespace process
