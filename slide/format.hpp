// The vector slide format, and how a slide's coordinates map onto the frame.
//
// A slide file is a header and a stream of records. The header has two
// layouts, told apart by the level byte at offset 18:
//
//   level 0 and 1 (34 bytes, every word low byte first)
//   +0  17  identification "Tessarn Slide" CR LF 0x1A 0   (not examined)
//   +17  1  type 'V'                                       (not examined)
//   +18  1  level
//   +19  2  width of the slide's coordinate space, in dots   (signed)
//   +21  2  height, in dots                                   (signed)
//   +23  8  aspect ratio (width to height), IEEE double
//   +31  2  hardware fill                                     (not used)
//   +33  1  filler
//
//   level 2 and higher (31 bytes, words in the slide's word order)
//   +0  17  identification, +17 type, +18 level as above
//   +19  2  width, +21 2 height
//   +23  4  aspect ratio times 10,000,000, signed, always low byte first
//   +27  2  hardware fill
//   +29  2  the test word 0x1234: read low byte first, any other value means
//           every word of the slide is stored high byte first
//
// The records follow the header. Each starts with a word whose high byte
// says what it is:
//
//   0xFF  color            the drawing color becomes the low byte
//   0xFE  common endpoint  + 1 signed byte: from = last from + (low, byte);
//                          to = the from point of the last vector drawn
//   0xFD  solid fill       + 2 words X, Y: start (Y < 0, no vertices yet),
//                          vertex (Y >= 0) or end (Y < 0) of a polygon
//   0xFC  end              0xFC00 ends the slide; other low bytes are skipped
//   0xFB  offset vector    + 3 signed bytes dy1, dx2, dy2: from = last from +
//                          (low, dy1); to = last from + (dx2, dy2)
//   else  full vector      the word is from X; + 3 words from Y, to X, to Y
//
// Coordinates are signed 16-bit dots with Y counting up from the bottom.
//
// A slide library is a 32-byte header ("Tessarn Slide Library 1.0" CR LF 0x1A
// and a zero byte; the last 3 bytes are not examined), then a directory of
// 36-byte entries (a name of up to 32 bytes, zero-terminated when shorter,
// and the slide's offset in the library, 32 bits low byte first) that ends
// with an empty name, then the slides, each laid out as a slide file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/frame.hpp"

namespace slide {

// ---- Headers -----------------------------------------------------------------

// The first read of any header takes this many bytes: a level 0 or 1 header
// whole, and a level 2 header with the first 3 bytes of its records. So a
// slide shorter than 34 bytes fails even when its level 2 header is whole
// (pinned by Reader.SmallestReadableSlides and
// Damage.SlideCutAtEveryLengthFailsAsAShortRead).
inline constexpr int kHeaderReadBytes = 34;
// The sizes of the two header layouts drawn above (pinned by
// Reader.HeaderFieldsAreReadFromTheirOffsets).
inline constexpr int kLevel1HeaderBytes = 34;
inline constexpr int kLevel2HeaderBytes = 31;
// The word a level 2 header stores to tell the byte order: read low byte
// first it is this value (pinned by
// Reader.ByteOrderOfTheTestWordSwapsWordsButNotRatioOrSignedBytes).
inline constexpr uint16_t kByteOrderTestWord = 0x1234;
// A level 2 header stores the aspect ratio in these units (pinned by
// Reader.RatiosFromZeroToInfinityDrawTheirFrames).
inline constexpr double kAspectRatioUnits = 10000000.0;

struct SlideHeader {
    std::array<uint8_t, 17> identification;
    uint8_t type;
    uint8_t level;
    int16_t x_dots;
    int16_t y_dots;
    double aspect_ratio;  // a level 2 header's stored number divided by 10,000,000
    int16_t hardware_fill;
    uint8_t filler;  // level 0 and 1 only; 0 for level 2
    // The slide's words (the header's, from level 2 on, and the records')
    // are stored high byte first: the test word did not read 0x1234.
    bool high_byte_first;

    // The size of the header in the file; the records follow it.
    int size() const { return level > 1 ? kLevel2HeaderBytes : kLevel1HeaderBytes; }
};

// The header in the first bytes read from a slide.
SlideHeader parse_header(std::span<const uint8_t, kHeaderReadBytes> bytes);

// ---- Records -------------------------------------------------------------------

// The high byte of a record's first word, as the format defines them (pinned
// by Golden.EveryRecordKindUnderEveryHeader).
inline constexpr uint8_t kColorRecord = 0xFF;
inline constexpr uint8_t kCommonEndpointVector = 0xFE;
inline constexpr uint8_t kSolidFill = 0xFD;
inline constexpr uint8_t kEndRecord = 0xFC;
inline constexpr uint8_t kOffsetVector = 0xFB;
// Only this end record ends the slide (pinned by
// Reader.EndWordWithAnotherLowByteIsSkipped).
inline constexpr uint16_t kEndOfSlide = 0xFC00;

// The last from point before the first vector of a slide: offset vectors and
// common endpoints read before any vector start from this far-off point, so
// their ends land outside the frame as they always did (pinned by
// Reader.CommonEndpointVectorBeforeAnyVectorIsADotAtItsFromPoint and
// Reader.OffsetVectorsChainFromTheLastFromPointOfAnyKind).
inline constexpr core::Point kNoFromPointYet = {32000, 32000};

// A solid fill passes its check with this many vertices; it is read and
// checked but nothing of it reaches the frame. A fill of other counts fails
// the slide (pinned by Reader.SolidFillsDrawNothingAndTheirVertexCountsAreChecked).
inline constexpr int kMinFillVertices = 3;
inline constexpr int kMaxFillVertices = 10;

// ---- Libraries -----------------------------------------------------------------

// The library layout drawn at the top of this file (pinned by
// Library.EntryNamesALibraryAndASlideInIt and
// Library.DirectoryNamesAreComparedOverAtMost32Bytes).
inline constexpr int kLibraryHeaderBytes = 32;
inline constexpr int kDirectoryEntryBytes = 36;
inline constexpr int kDirectoryNameBytes = 32;
// The identification with the zero byte after it: 29 bytes, all compared, so
// that a header whose byte 28 is not zero is no library's (pinned by
// Library.Failures).
inline constexpr char kLibraryIdentification[] = "Tessarn Slide Library 1.0\r\n\x1A";

// ---- Scaling onto the frame -------------------------------------------------------

// The aspect ratio of the 320 by 200 frame on the screens slides were made
// for; a slide with this ratio and 320 by 200 dots is drawn dot for pixel
// (pinned by Reader.ScaleFactorsAndWhereSlidePointsLand).
inline constexpr double kFrameAspectRatio = 1.213446619;

// How slide dots become frame pixels: multiplied by factors with 16 fraction
// bits, or taken as they are.
struct Scaling {
    bool rescale = false;
    int32_t x_factor = 0;
    int32_t y_factor = 0;

    // The point in frame pixels. Each coordinate is the upper 16 bits of its
    // product with the factor, taken modulo 2^32 as a 32-bit multiply leaves
    // it: the fraction drops toward minus infinity.
    core::Point apply(core::Point point) const {
        if (!rescale) return point;
        return {upper_half(point.x, x_factor), upper_half(point.y, y_factor)};
    }

private:
    static int16_t upper_half(int16_t coordinate, int32_t factor) {
        const auto product = static_cast<uint32_t>(int64_t{coordinate} * factor);
        return static_cast<int16_t>(product >> 16);
    }
};

// A slide of exactly 320 by 200 dots with the frame's aspect ratio is drawn
// dot for pixel. Any other fills the frame along one axis and is shrunk
// along the other to keep its proportions; its origin stays at the frame's
// bottom-left corner. Nothing when the slide has no usable coordinate space:
// a size of 0 on either axis, or an aspect ratio of NaN or minus infinity,
// which give no factor.
std::optional<Scaling> choose_scaling(const SlideHeader& header);

}  // namespace slide
