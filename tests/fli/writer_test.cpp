#include "fli/writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fli/frame_coder.hpp"
#include "platform/output_file.hpp"
#include "support/files.hpp"
#include "support/flicheck.hpp"
#include "support/reference_coder.hpp"

namespace {

using flicheck::Feeder;
using flicheck::frame_of;
using flicheck::long_at;
using flicheck::Picture;
using flicheck::Sequence;
using flicheck::word_at;
using fli::WriteError;

// The kind of a writer's failure; nothing for a call that succeeded.
std::optional<WriteError> kind(const std::optional<fli::WriterError>& error) {
    return error ? std::optional(error->kind) : std::nullopt;
}

// A file under PATH before the writer starts, which a failed run must leave as it is.
std::vector<uint8_t> put_earlier(const std::string& path) {
    const std::string text = "the earlier animation of " + path;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string directory_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// The earlier file byte for byte, and no new file left beside it.
void expect_untouched(const std::string& path, const std::vector<uint8_t>& earlier) {
    EXPECT_EQ(support::read_file(path), earlier);
    EXPECT_EQ(support::hidden_files(directory_of(path)), std::vector<std::string>{});
}

// A directory of its own for a test that looks at the new file beside the name.
std::string own_directory(const std::string& name) {
    const std::string dir = support::temp_path(name);
    std::filesystem::create_directories(dir);
    return dir;
}

// The bytes of the new file the writer holds open in DIR, as far as they are written.
std::vector<uint8_t> new_file_bytes(const std::string& dir) {
    const std::vector<std::string> hidden = support::hidden_files(dir);
    EXPECT_EQ(hidden.size(), 1u);
    return hidden.empty() ? std::vector<uint8_t>{} : support::read_file(dir + "/" + hidden.front());
}

std::vector<int32_t> frame_sizes(const flicheck::File& f) {
    std::vector<int32_t> sizes;
    for (const auto& fr : f.frames) sizes.push_back(fr.size);
    return sizes;
}

// The loop frame as the frame coder makes it from the last frame to the first.
std::vector<uint8_t> loop_frame(const Picture& last, const Picture& first) {
    auto coded = std::make_unique<frame_coder::CodedFrame>();
    coded->code_delta(frame_of(last), frame_of(first));
    return std::vector<uint8_t>(coded->bytes().begin(), coded->bytes().end());
}

// The file header the writer writes: SIZE and FRAME_COUNT, and SPEED.
std::vector<uint8_t> header_of(uint32_t size, uint16_t frame_count, int16_t speed) {
    std::vector<uint8_t> expected(128, 0);
    const auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) expected[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, size, 4);
    put(4, 0xAF11, 2);
    put(6, frame_count, 2);
    put(8, 320, 2);
    put(10, 200, 2);
    put(12, 8, 2);
    put(16, static_cast<uint16_t>(speed), 2);
    return expected;
}

std::vector<uint8_t> header_bytes(const std::vector<uint8_t>& file) {
    return std::vector<uint8_t>(file.begin(), file.begin() + std::min<size_t>(file.size(), 128));
}

TEST(Writer, OneFrameOfOneColor) {
    const std::string path = support::temp_path("one.fli");
    ASSERT_TRUE(flicheck::write_animation(path, {flicheck::solid(9)}, 4));
    const auto f = flicheck::expect_animation(path, {flicheck::solid(9)}, 4);
    EXPECT_EQ(f.size, 2344);
    EXPECT_EQ(f.frame_count, 1);
    EXPECT_EQ(frame_sizes(f), (std::vector<int32_t>{2200, 16}));
    EXPECT_EQ(f.frames.back().chunks, 0);
    EXPECT_EQ(support::hidden_files(directory_of(path)), std::vector<std::string>{});
}

TEST(Writer, SequencesCodeEachFrameAgainstTheOneBefore) {
    const Picture zero = flicheck::solid(0);
    Picture recolored = zero;
    recolored.palette[3 * 200 + 1] ^= 1;
    Picture dotted = zero;
    dotted.pixels[5 * 320 + 10] = 7;
    struct Case {
        const char* what;
        Sequence seq;
        std::vector<int32_t> sizes;  // the loop frame's is checked against the frame builder
    };
    const std::vector<Case> cases = {
        {"equal frames", {zero, zero, zero}, {2200, 16, 16}},
        {"a colour-only change", {zero, recolored}, {2200, 30}},
        {"a pixel-only change", {zero, dotted}, {2200, 30}},
        {"a frame that needs a copy chunk", {zero, flicheck::alternating(1, 2)}, {2200, 64022}},
        {"a first frame that needs a copy chunk", {flicheck::alternating(1, 2), zero}, {64800, 2026}},
        {"noise", {flicheck::noise(1), flicheck::noise(2), flicheck::noise(3)}, {64800, 64800, 64800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = support::temp_path("seq.fli");
        ASSERT_TRUE(flicheck::write_animation(path, c.seq, 6));
        const auto f = flicheck::expect_animation(path, c.seq, 6);
        std::vector<int32_t> sizes = frame_sizes(f);
        ASSERT_EQ(sizes.size(), c.sizes.size() + 1);
        sizes.pop_back();
        EXPECT_EQ(sizes, c.sizes);
        // The loop frame is the difference from the last frame to the first.
        const std::vector<uint8_t> bytes = support::read_file(path);
        const std::vector<uint8_t> loop(bytes.begin() + f.frames.back().offset, bytes.end());
        EXPECT_EQ(loop, loop_frame(c.seq.back(), c.seq.front()));
    }
}

TEST(Writer, HeaderIsRewrittenWithSizeAndCountOnly) {
    const std::string dir = own_directory("head");
    for (int16_t speed : {4, 0, -1, 32767, -32768}) {
        SCOPED_TRACE(speed);
        const std::string path = dir + "/head.fli";
        const std::vector<uint8_t> before = support::read_file(path);
        fli::Writer writer;
        ASSERT_EQ(kind(writer.create(path, speed)), std::nullopt);
        const std::vector<uint8_t> first = new_file_bytes(dir);
        const Picture a = flicheck::solid(1), b = flicheck::solid(2);
        Feeder feed(writer);
        ASSERT_TRUE(feed.write(a));
        ASSERT_TRUE(feed.write(b));
        // While the new file is open its header still says 0 and 0, and the
        // name still holds what it held before.
        EXPECT_EQ(new_file_bytes(dir).size(), 128u + 2200 + 2026);
        EXPECT_EQ(support::read_file(path), before);
        EXPECT_TRUE(feed.finish());
        const std::vector<uint8_t> last = support::read_file(path);

        EXPECT_EQ(first, header_of(0, 0, speed));
        EXPECT_EQ(header_bytes(last), header_of(static_cast<uint32_t>(last.size()), 2, speed));
        flicheck::expect_animation(path, {a, b}, speed);
    }
}

TEST(Writer, AFileWithNoFrameEndsInAnEmptyLoopFrame) {
    // Nothing of an earlier animation of the same writer shows: the loop
    // frame of no frame is the frame header alone.
    const Picture noise = flicheck::noise(3);
    for (const bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "a writer used before" : "a fresh writer");
        fli::Writer writer;
        if (reused) {
            ASSERT_EQ(kind(writer.create(support::temp_path("before-empty.fli"), 4)), std::nullopt);
            Feeder feed(writer);
            ASSERT_TRUE(feed.write(noise));
            ASSERT_TRUE(feed.finish());
        }
        const std::string path = support::temp_path("empty.fli");
        ASSERT_EQ(kind(writer.create(path, -7)), std::nullopt);
        EXPECT_EQ(kind(writer.finish(std::nullopt)), std::nullopt);
        const std::vector<uint8_t> bytes = support::read_file(path);
        ASSERT_EQ(bytes.size(), 144u);
        EXPECT_EQ(header_bytes(bytes), header_of(144, 0, -7));
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 128, bytes.end()),
                  (std::vector<uint8_t>{16, 0, 0, 0, 0xFA, 0xF1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(flicheck::check_file(bytes).errors.empty());
    }
}

// The file SEQ makes, its frames and loop frame from the reference coder.
std::vector<uint8_t> reference_file(const Sequence& seq, int16_t speed) {
    std::vector<uint8_t> frames;
    for (size_t i = 0; i < seq.size(); ++i) {
        const std::vector<uint8_t> frame =
            i == 0 ? reference_coder::first_frame(seq[0].pixels, seq[0].palette)
                   : reference_coder::delta_frame(seq[i - 1].pixels, seq[i - 1].palette, seq[i].pixels, seq[i].palette);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    const std::vector<uint8_t> loop =
        reference_coder::delta_frame(seq.back().pixels, seq.back().palette, seq.front().pixels, seq.front().palette);
    frames.insert(frames.end(), loop.begin(), loop.end());
    std::vector<uint8_t> file = header_of(static_cast<uint32_t>(128 + frames.size()), static_cast<uint16_t>(seq.size()), speed);
    file.insert(file.end(), frames.begin(), frames.end());
    return file;
}

TEST(Writer, FilesKeepTheBytesOfTheWriterThatCodedItsOwnFrames) {
    // Sizes recorded from the writer that coded every frame and the loop
    // frame itself from the screens it kept: the caller's coding and the loop
    // frame of the ends handed to finish make the same files, byte for byte
    // the file the reference coder makes.
    const Picture zero = flicheck::solid(0);
    Picture recolored = zero;
    recolored.palette[3 * 200 + 1] ^= 1;
    struct Case {
        const char* what;
        Sequence seq;
        size_t size;
    };
    const std::vector<Case> cases = {
        {"one frame", {flicheck::random_runs(1)}, 2886},
        {"two frames", {flicheck::random_runs(1), flicheck::random_runs(2)}, 8532},
        {"a colour-only change", {zero, recolored}, 2388},
        {"equal frames", {flicheck::solid(3), flicheck::solid(3), flicheck::solid(3)}, 2376},
        {"a copy chunk there and back", {zero, flicheck::alternating(1, 2)}, 68376},
        {"noise", {flicheck::noise(1), flicheck::noise(2), flicheck::noise(3)}, 259328},
        {"a mixed run",
         {flicheck::random_runs(1), flicheck::solid(2), flicheck::random_runs(3), flicheck::noise(4), flicheck::solid(5)},
         78214},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = support::temp_path("recorded.fli");
        fli::Writer writer;
        ASSERT_EQ(kind(writer.create(path, 7)), std::nullopt);
        Feeder feed(writer);
        for (const Picture& p : c.seq) ASSERT_TRUE(feed.write(p));
        ASSERT_TRUE(feed.finish());
        const std::vector<uint8_t> bytes = support::read_file(path);
        EXPECT_EQ(bytes.size(), c.size);
        const std::vector<uint8_t> want = reference_file(c.seq, 7);
        const auto parted = std::ranges::mismatch(bytes, want);
        EXPECT_TRUE(bytes == want) << "the file and the reference's part at offset " << (parted.in1 - bytes.begin());
        flicheck::expect_animation(path, c.seq, 7);
    }
}

TEST(Writer, CallsOutOfOrderAreHarmless) {
    const Picture p = flicheck::solid(3);
    auto coded = std::make_unique<frame_coder::CodedFrame>();
    coded->code_first(frame_of(p));
    const std::span<const uint8_t> one[] = {coded->bytes()};
    const fli::Writer::LoopEnds ends{frame_of(p), frame_of(p)};
    // The frames that went out whole before a failure are its number.
    const auto failure = [](const std::optional<fli::WriterError>& error) {
        return error ? std::optional(std::pair(error->kind, error->number)) : std::nullopt;
    };
    fli::Writer writer;
    EXPECT_EQ(failure(writer.write_frames(one)), std::pair(WriteError::kNotOpen, 0L));
    EXPECT_EQ(kind(writer.finish(ends)), WriteError::kNotOpen);
    EXPECT_EQ(kind(writer.finish(std::nullopt)), WriteError::kNotOpen);

    const std::string bad = support::temp_path("no-such-dir/x.fli");
    EXPECT_EQ(kind(writer.create(bad, 4)), WriteError::kWriteFailed);
    EXPECT_EQ(failure(writer.write_frames(one)), std::pair(WriteError::kNotOpen, 0L));
    EXPECT_EQ(kind(writer.finish(ends)), WriteError::kNotOpen);
    EXPECT_FALSE(std::filesystem::exists(bad));

    const std::string path = support::temp_path("twice.fli");
    ASSERT_EQ(kind(writer.create(path, 4)), std::nullopt);
    EXPECT_EQ(failure(writer.write_frames({})), std::nullopt);  // nothing to write is no failure
    EXPECT_EQ(failure(writer.write_frames(one)), std::nullopt);
    EXPECT_EQ(kind(writer.finish(ends)), std::nullopt);
    const std::vector<uint8_t> done = support::read_file(path);
    EXPECT_EQ(kind(writer.finish(ends)), WriteError::kNotOpen);
    EXPECT_EQ(failure(writer.write_frames(one)), std::pair(WriteError::kNotOpen, 0L));
    EXPECT_EQ(support::read_file(path), done);
    flicheck::expect_animation(path, {p});
}

TEST(Writer, AFileLeftOpenIsRemovedByASecondCreateOrTheWritersEnd) {
    // The writer no longer knows the frames it wrote, so it cannot make the
    // loop frame of a file left open: such a file never takes its name's place.
    const std::string dir = own_directory("left-open");
    const std::string one = dir + "/first-of-two.fli";
    const std::string two = dir + "/second-of-two.fli";
    const std::vector<uint8_t> earlier = put_earlier(one);
    const Picture a = flicheck::random_runs(5), b = flicheck::random_runs(6);
    {
        fli::Writer writer;
        ASSERT_EQ(kind(writer.create(one, 4)), std::nullopt);
        ASSERT_TRUE(Feeder(writer).write(a));
        ASSERT_EQ(kind(writer.create(two, 5)), std::nullopt);
        // The first new file is gone; the second holds its header.
        EXPECT_EQ(support::read_file(one), earlier);
        EXPECT_EQ(new_file_bytes(dir).size(), 128u);
        Feeder feed(writer);
        ASSERT_TRUE(feed.write(b));  // the first frame of the new file
        ASSERT_TRUE(feed.finish());
        flicheck::expect_animation(two, {b}, 5);

        ASSERT_EQ(kind(writer.create(one, 4)), std::nullopt);
        ASSERT_TRUE(Feeder(writer).write(a));
    }
    expect_untouched(one, earlier);
}

TEST(Writer, LimitsOfTheFormat) {
    // The frame count wraps past 65535 (the next frame would pass for a first
    // frame); the file's size must stay within its signed 32 bits with one
    // more frame and the loop frame of the largest size.
    constexpr int64_t kMostFrameBytes = INT32_MAX - 128 - 2 * 64800;
    struct Case {
        int frames;
        int64_t bytes;
        std::optional<WriteError> want;
    };
    const Case cases[] = {
        {0, 0, std::nullopt},
        {65534, 65534 * 16, std::nullopt},
        {65535, 65535 * 16, WriteError::kTooManyFrames},
        {65535, kMostFrameBytes + 1, WriteError::kTooManyFrames},
        {30000, kMostFrameBytes, std::nullopt},
        {30000, kMostFrameBytes + 1, WriteError::kTooLarge},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fli::limit_of_next_frame(c.frames, c.bytes), c.want) << c.frames << " frames of " << c.bytes;
}

// A disk that takes every write whole but keeps only the header: enough for
// many frames without the bytes of them.
ssize_t header_only(int fd, uint8_t* buffer, size_t count, bool write) {
    if (!write || count == 128) return output_file::system_transfer(fd, buffer, count, write);
    return static_cast<ssize_t>(count);
}

TEST(Writer, TheFrameAfterThe65535thFailsAndReplacesNothing) {
    const std::string path = support::temp_path("full.fli");
    const std::vector<uint8_t> earlier = put_earlier(path);
    const Picture a = flicheck::solid(4), b = flicheck::solid(5);
    fli::Writer writer(header_only);
    ASSERT_EQ(kind(writer.create(path, 4)), std::nullopt);
    Feeder feed(writer);
    for (int i = 0; i < fli::kMaxFrames; ++i) ASSERT_TRUE(feed.write(a)) << "frame " << i;
    EXPECT_FALSE(feed.write(b));
    EXPECT_EQ(feed.error(), WriteError::kTooManyFrames);
    EXPECT_FALSE(feed.write(b));
    EXPECT_EQ(feed.error(), WriteError::kNotOpen);
    expect_untouched(path, earlier);
}

// A disk that takes whole write calls until call FAIL_AT (counted from 1),
// which it takes only SHORT_TO bytes of (or refuses, for -1); the calls after
// it are taken whole again unless FULL is set. FAIL_AT 0 takes every call.
struct Disk {
    static inline int calls = 0;
    static inline int fail_at = 0;
    static inline ssize_t short_to = 0;
    static inline bool full = false;
    static ssize_t transfer(int fd, uint8_t* buf, size_t n, bool write) {
        if (!write) return output_file::system_transfer(fd, buf, n, write);
        ++calls;
        if (fail_at > 0 && ((calls == fail_at) || (full && calls > fail_at))) {
            if (short_to < 0 || calls > fail_at) {
                errno = ENOSPC;
                return -1;
            }
            return output_file::system_transfer(fd, buf, static_cast<size_t>(short_to), write);
        }
        return output_file::system_transfer(fd, buf, n, write);
    }
    static void set(int at, ssize_t to, bool stays_full) {
        calls = 0;
        fail_at = at;
        short_to = to;
        full = stays_full;
    }
};

TEST(Writer, AShortHeaderWriteClosesTheFile) {
    for (ssize_t to : {-1, 0, 100}) {
        const std::string path = support::temp_path("short-head.fli");
        const std::vector<uint8_t> earlier = put_earlier(path);
        Disk::set(1, to, false);
        fli::Writer writer(Disk::transfer);
        EXPECT_EQ(kind(writer.create(path, 4)), WriteError::kWriteFailed);
        expect_untouched(path, earlier);
        const Picture p = flicheck::solid(1);
        Feeder feed(writer);
        EXPECT_FALSE(feed.write(p));
        EXPECT_EQ(feed.error(), WriteError::kNotOpen);
    }
}

TEST(Writer, AShortFrameWriteClosesTheFileUnfinishedAndLaterCallsDoNothing) {
    const Picture a = flicheck::random_runs(1), b = flicheck::noise(2), c = flicheck::random_runs(3);
    // Write calls after the header: 1 frame a, 2 frame b, 3 the loop frame.
    struct Case {
        const char* what;
        int fail_at;
        ssize_t short_to;
        bool full;
        int saved_frames;  // the frames that go out
    };
    const std::vector<Case> cases = {
        {"frame b short, loop frame written", 2, 1000, false, 1},
        {"frame b refused, loop frame written", 2, -1, false, 1},
        {"frame b short and the disk full after it", 2, 1000, true, 1},
        {"the first frame refused", 1, -1, false, 0},
        {"the first frame short and the disk full", 1, 10, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = support::temp_path("short-frame.fli");
        const std::vector<uint8_t> earlier = put_earlier(path);
        Disk::set(0, 0, false);
        fli::Writer writer(Disk::transfer);
        ASSERT_EQ(kind(writer.create(path, 4)), std::nullopt);
        Disk::set(k.fail_at, k.short_to, k.full);
        Feeder feed(writer);
        int saved = 0;
        std::vector<std::optional<WriteError>> failures;
        for (const Picture* p : {&a, &b, &c}) {
            if (feed.write(*p)) ++saved;
            else failures.push_back(feed.error());
        }
        EXPECT_EQ(saved, k.saved_frames);
        ASSERT_FALSE(failures.empty());
        EXPECT_EQ(failures.front(), WriteError::kWriteFailed);
        for (size_t i = 1; i < failures.size(); ++i) EXPECT_EQ(failures[i], WriteError::kNotOpen);
        EXPECT_FALSE(feed.finish());
        // A file missing a frame handed over never takes the name's place.
        expect_untouched(path, earlier);
    }
}

// The writer's memory: allocated unless a test says no here.
struct Memory {
    static inline bool loop_frame = true;
    static bool gate(fli::Writer::Block) { return loop_frame; }
    static void set(bool loop_frame_had) { loop_frame = loop_frame_had; }
};

// A disk that takes QUOTA bytes of writes in all once set, and refuses every
// write after them (-1: no limit).
struct Quota {
    static inline int64_t left = -1;
    static ssize_t transfer(int fd, uint8_t* buf, size_t n, bool write) {
        if (!write || left < 0) return output_file::system_transfer(fd, buf, n, write);
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t moved = output_file::system_transfer(fd, buf, std::min<size_t>(n, static_cast<size_t>(left)), write);
        if (moved > 0) left -= moved;
        return moved;
    }
};

TEST(Writer, FramesWrittenInRunsMakeTheFileOfFramesWrittenOneByOne) {
    const std::vector<Picture> pictures = {flicheck::random_runs(1), flicheck::solid(2), flicheck::random_runs(3),
                                           flicheck::noise(4), flicheck::solid(5)};
    const std::string one_path = support::temp_path("one-by-one.fli");
    {
        fli::Writer writer;
        ASSERT_EQ(kind(writer.create(one_path, 6)), std::nullopt);
        Feeder feed(writer);
        for (const Picture& p : pictures) ASSERT_TRUE(feed.write(p));
        ASSERT_TRUE(feed.finish());
    }
    const std::vector<uint8_t> one_by_one = support::read_file(one_path);
    // Runs of every length, and an empty one: written together by the
    // system, and piece by piece through a transfer of the tests'.
    for (const output_file::Transfer transfer : {output_file::system_transfer, Quota::transfer}) {
        for (const std::vector<size_t>& cuts : std::vector<std::vector<size_t>>{{5}, {1, 5}, {2, 2, 4, 5}, {0, 3, 5}}) {
            SCOPED_TRACE(testing::Message() << cuts.size() << " runs");
            const std::string path = support::temp_path("in-runs.fli");
            Quota::left = -1;
            fli::Writer writer(transfer);
            ASSERT_EQ(kind(writer.create(path, 6)), std::nullopt);
            Feeder feed(writer);
            size_t from = 0;
            for (size_t to : cuts) {
                EXPECT_EQ(feed.write(std::span(pictures).subspan(from, to - from)), to - from);
                EXPECT_EQ(feed.error(), std::nullopt);
                from = to;
            }
            ASSERT_TRUE(feed.finish());
            EXPECT_EQ(support::read_file(path), one_by_one);
        }
    }
}

TEST(Writer, ARunTheDiskCutsShortKeepsTheFramesThatWentOutWhole) {
    const std::vector<Picture> pictures = {flicheck::solid(1), flicheck::solid(2), flicheck::solid(3)};
    auto coded = std::make_unique<frame_coder::CodedFrame>();
    coded->code_first(frame_of(pictures[0]));
    const int64_t first = static_cast<int64_t>(coded->bytes().size());
    coded->code_delta(frame_of(pictures[0]), frame_of(pictures[1]));
    const int64_t second = static_cast<int64_t>(coded->bytes().size());
    struct Case {
        const char* what;
        int64_t quota;  // bytes of the run that reach the disk
        size_t whole;
    };
    const std::vector<Case> cases = {
        {"nothing reaches the disk", 0, 0},
        {"cut in the first frame", first / 2, 0},
        {"cut right after the first frame", first, 1},
        {"cut in the second frame", first + second - 1, 1},
        {"cut right after the second frame", first + second, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = support::temp_path("cut-run.fli");
        const std::vector<uint8_t> earlier = put_earlier(path);
        Quota::left = -1;
        fli::Writer writer(Quota::transfer);
        ASSERT_EQ(kind(writer.create(path, 4)), std::nullopt);
        Feeder feed(writer);
        Quota::left = k.quota;
        EXPECT_EQ(feed.write(pictures), k.whole);
        EXPECT_EQ(feed.error(), WriteError::kWriteFailed);
        EXPECT_EQ(feed.write(std::span(pictures).first(1)), 0u);
        EXPECT_EQ(feed.error(), WriteError::kNotOpen);
        EXPECT_FALSE(feed.finish());
        expect_untouched(path, earlier);
    }
    Quota::left = -1;
}

TEST(Writer, WithoutMemoryForTheLoopFrameCreateMakesNoFile) {
    const std::string dir = own_directory("no-memory");
    const std::string kept = dir + "/kept.fli";
    const std::string fresh = dir + "/fresh.fli";
    const std::vector<uint8_t> earlier = put_earlier(kept);
    const Picture p = flicheck::random_runs(8);
    Memory::set(false);
    fli::Writer writer(output_file::system_transfer, Memory::gate);
    for (const std::string& path : {kept, fresh}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(kind(writer.create(path, 4)), WriteError::kNoMemory);
        Feeder feed(writer);
        EXPECT_FALSE(feed.write(p));
        EXPECT_EQ(feed.error(), WriteError::kNotOpen);
    }
    expect_untouched(kept, earlier);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // Once the memory is there, the same writer makes the file.
    Memory::set(true);
    ASSERT_EQ(kind(writer.create(fresh, 4)), std::nullopt);
    Feeder feed(writer);
    ASSERT_TRUE(feed.write(p));
    ASSERT_TRUE(feed.finish());
    flicheck::expect_animation(fresh, {p});
}

TEST(Writer, ALoopFrameOrHeaderThatFallsShortLeavesTheEarlierFile) {
    const Picture a = flicheck::random_runs(1), b = flicheck::random_runs(2);
    // Write calls of finish: 1 the loop frame, 2 the header rewritten.
    struct Case {
        const char* what;
        int fail_at;
        ssize_t short_to;
    };
    const Case cases[] = {
        {"loop frame short", 1, 6},
        {"loop frame refused", 1, -1},
        {"header short", 2, 100},
        {"header refused", 2, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = support::temp_path("short-end.fli");
        const std::vector<uint8_t> earlier = put_earlier(path);
        Disk::set(0, 0, false);
        fli::Writer writer(Disk::transfer);
        ASSERT_EQ(kind(writer.create(path, 4)), std::nullopt);
        Feeder feed(writer);
        ASSERT_TRUE(feed.write(a));
        ASSERT_TRUE(feed.write(b));
        Disk::set(k.fail_at, k.short_to, false);
        EXPECT_FALSE(feed.finish());
        EXPECT_EQ(feed.error(), WriteError::kWriteFailed);
        expect_untouched(path, earlier);
        EXPECT_EQ(Disk::calls, k.fail_at == 1 ? 1 : 2);  // a short loop frame: no header rewrite
    }
}

TEST(Writer, ADiskThatFillsUpMidFrame) {
    // A real limit on the file's size: writes past it fail with EFBIG once
    // SIGXFSZ is ignored. The second frame (noise, 64,800 bytes) falls short.
    const std::string path = own_directory("fsize") + "/fsize.fli";
    const std::vector<uint8_t> earlier = put_earlier(path);
    const Picture a = flicheck::solid(1), b = flicheck::noise(7), c = flicheck::solid(2);
    const rlim_t limit = 128 + 2200 + 30000;
    const auto r = support::run_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit l{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &l) != 0) return 30;
        fli::Writer writer;
        if (writer.create(path, 4)) return 31;
        Feeder feed(writer);
        if (!feed.write(a)) return 32;
        if (feed.write(b)) return 33;
        if (feed.error() != WriteError::kWriteFailed) return 34;
        if (feed.write(c)) return 35;
        if (feed.finish()) return 36;
        return 0;
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    // Nothing else appeared beside the file, which is as it was.
    expect_untouched(path, earlier);
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(e.path().filename(), "fsize.fli");
}

TEST(Writer, AFullDeviceFailsTheHeaderWrite) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    fli::Writer writer;
    EXPECT_EQ(kind(writer.create("/dev/full", 4)), WriteError::kWriteFailed);
    const Picture p = flicheck::solid(0);
    Feeder feed(writer);
    EXPECT_FALSE(feed.write(p));
    EXPECT_EQ(feed.error(), WriteError::kNotOpen);
}

TEST(FliCheck, CatchesBrokenFiles) {
    // The checker itself: a sound two-frame file, then single faults in it.
    const std::string path = support::temp_path("check.fli");
    Picture b = flicheck::solid(0);
    b.pixels[100] = 5;
    b.palette[30] = 9;
    ASSERT_TRUE(flicheck::write_animation(path, {flicheck::solid(0), b}));
    const std::vector<uint8_t> good = support::read_file(path);
    ASSERT_TRUE(flicheck::check_file(good).errors.empty());
    const size_t f2 = 128 + 2200;  // colour chunk at f2 + 16, line delta after it
    struct Fault {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const std::vector<Fault> faults = {
        {"file size", [](auto& v) { v[0] ^= 2; }},
        {"file type", [](auto& v) { v[4] = 0x12; }},
        {"frame count", [](auto& v) { v[6] = 3; }},
        {"header pad", [](auto& v) { v[100] = 1; }},
        {"frame type", [&](auto& v) { v[f2 + 4] = 0; }},
        {"frame chunk count", [&](auto& v) { v[f2 + 6] = 1; }},
        {"frame pad", [&](auto& v) { v[f2 + 9] = 1; }},
        {"chunk type", [&](auto& v) { v[f2 + 16 + 4] = 13; }},
        {"colour packet past 255", [&](auto& v) { v[f2 + 16 + 9] = 0; }},  // 256 entries after skip 10
        {"line delta past the bottom", [&](auto& v) { v[f2 + 16 + 14 + 6 + 2] = 201; }},
        {"cut short", [](auto& v) { v.resize(v.size() - 2); }},
    };
    for (const Fault& f : faults) {
        std::vector<uint8_t> bad = good;
        f.apply(bad);
        EXPECT_FALSE(flicheck::check_file(bad).errors.empty()) << f.what;
    }
}

}  // namespace
