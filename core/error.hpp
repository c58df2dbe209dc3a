// What went wrong, as a layer reports it. Every layer below the driver
// reports a failure the same way: one value of its own enum class, and what
// the failure is about. Only the driver turns a failure into what a user sees
// (the text, the stream it goes to and the exit status, all in
// driver/messages), so no layer below it prints or ends anything.
#pragma once

#include <string>

namespace core {

template <class Kind>
struct Error {
    Kind kind;
    // The name the failure is about (a file, an entry), empty when none.
    std::string subject = {};
    // The number it is about (a count, a line of the source), 0 when none.
    long number = 0;
};

}  // namespace core
