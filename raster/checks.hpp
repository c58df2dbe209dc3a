// The texts the rasterizer prints when it ends abnormally.
//
// They are the program's own output and stay byte for byte as they are. A
// broken check prints "Assertion failed: <condition>, file <file>, line
// <number>": the file name and the number below are fixed parts of that
// printed text, the same on every build, and refer to nothing in this
// repository.
#pragma once

#include <string>

#include "platform/process.hpp"

namespace raster {

struct CheckText {
    const char* condition;
    int line;  // the number the message prints
};

// The file name every check's message prints.
inline constexpr char kCheckFile[] = "rasta.cpp";

// The band driver: a grant of lines that leaves no band.
inline constexpr CheckText kBandCountCheck = {"passes > 0", 155};
// The scan conversion: too many vertices, and a row past the band.
inline constexpr CheckText kVertexCountCheck = {"nvert <= 10", 331};
inline constexpr CheckText kRowInBandCheck = {"y < bandbot", 382};

// Each span writer checks that its span lies on one row and runs left to right.
struct SpanCheckTexts {
    CheckText one_row;
    CheckText left_to_right;
};
inline constexpr SpanCheckTexts kIndexedSpanChecks = {{"svec.f.y == svec.t.y", 288}, {"svec.f.x <= svec.t.x", 289}};
inline constexpr SpanCheckTexts kColorPlaneSpanChecks = {{"svec.f.y == svec.t.y", 208},
                                                         {"svec.f.x <= svec.t.x", 209}};
inline constexpr SpanCheckTexts kMonochromeSpanChecks = {{"svec.f.y == svec.t.y", 231},
                                                         {"svec.f.x <= svec.t.x", 232}};

// The band driver's own messages, each followed by the abnormal end.
inline constexpr char kInvalidModeMessage[] = "\nRASTA - Invalid ncolours argument: %d\n";
inline constexpr char kNoLinesMessage[] = "\nRASTA - MEMALL returned no lines.\n";
inline constexpr char kTooManyLinesMessage[] = "\nRASTA - MEMALL returned too many (%d) lines.\n";

inline process::Stop check_failed(const CheckText& check) {
    return process::assertion_failed(check.condition, kCheckFile, check.line);
}

}  // namespace raster
