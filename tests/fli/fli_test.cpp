/*
 * Drives the animation writer through CREATE_FLI, SAVE_NEXT_FLI and END_FLI, then reads the file
 * back and compares header, frame sizes and pictures with what was handed over. The writer keeps
 * its open file in globals and takes a frame from the pointers in reelsmith::VF, so the fixture
 * resets both after a test. Failure tests put Disk in place of dosfile::TRANSFER, or use a real
 * size limit or device, and check that an earlier file under the same name survives. The last test
 * turns to the checker itself and feeds it a sound file with one fault at a time.
 */
#include "fli/fli.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "driver/reelsmith.hpp"
#include "fli/writefli.hpp"
#include "platform/dosfile.hpp"
#include "support/flicheck.hpp"

namespace {

using flicheck::long_at;
using flicheck::Picture;
using flicheck::Sequence;
using flicheck::word_at;

// The writer starts every test with no file open.
class Writer : public ::testing::Test {
protected:
    void TearDown() override {
        // A failed ASSERT leaves its test early, perhaps with a file still open and Disk still
        // installed, so the file is ended first and the system transfer put back after it. The
        // picture pointers are dropped because they point into pictures that belonged to the
        // finished test.
        fli::END_FLI();
        dosfile::TRANSFER = dosfile::SYSTEM_TRANSFER;
        reelsmith::VF.P = nullptr;
        reelsmith::VF.CMAP = nullptr;
    }
    static void show(const Picture& p) {
        // VF gets bare pointers, not copies, so the picture must still exist when a save reads it.
        reelsmith::VF.P = const_cast<uint8_t*>(p.pixels.data());
        reelsmith::VF.CMAP = const_cast<uint8_t*>(p.palette.data());
    }
    static void expect_closed() {
        // Holds after a finished file as well as after a failed one; a handle left over here could
        // make the next save or end act on a file that is already over.
        EXPECT_EQ(fli::SFLIF, 0);
        EXPECT_EQ(fli::SLF, nullptr);
        EXPECT_EQ(fli::FIRSTF, nullptr);
    }
    // A file under PATH before the writer starts, which a failed run must leave as it is.
    static std::vector<uint8_t> put_earlier(const std::string& path) {
        // The bytes are plain text, nothing like a FLI header, so a file the writer put in its
        // place cannot compare equal.
        const std::string text = "the earlier animation of " + path;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    // The earlier file byte for byte, and no new file left beside it.
    static void expect_untouched(const std::string& path, const std::vector<uint8_t>& earlier) {
        EXPECT_EQ(flicheck::read_file(path), earlier);
        // While it is open the new file does not sit under its final name, so a failed run could
        // leave it behind in the same directory.
        EXPECT_EQ(flicheck::hidden_files(std::filesystem::path(path).parent_path().string()),
                  std::vector<std::string>{});
    }
};

// The loop frame is among the frames, so for a sound file the list is one longer than FRAME_COUNT.
std::vector<int32_t> frame_sizes(const flicheck::File& f) {
    std::vector<int32_t> sizes;
    for (const auto& fr : f.frames) sizes.push_back(fr.size);
    return sizes;
}

// The loop frame as the frame builder makes it from the last frame to the first.
std::vector<uint8_t> loop_frame(const Picture& last, const Picture& first) {
    auto* buf = static_cast<uint8_t*>(misc::LASKMEM(writefli::COMP_BUF_SIZE));
    const int32_t n = writefli::FLI_COMP_FRAME(buf, last.pixels.data(), last.palette.data(), first.pixels.data(),
                                               first.palette.data(), writefli::FRAME_DELTA);
    // The coded bytes are copied out before the buffer goes back to FREEMEM.
    std::vector<uint8_t> bytes(buf, buf + n);
    misc::FREEMEM(buf);
    return bytes;
}

TEST_F(Writer, OneFrameOfOneColour) {
    const std::string path = flicheck::temp_path("one.fli");
    ASSERT_TRUE(flicheck::write_animation(path, {flicheck::solid(9)}, 4));
    const auto f = flicheck::expect_animation(path, {flicheck::solid(9)}, 4);
    // 128 bytes of file header, 2200 for the first frame and 16 for the loop frame. The loop frame
    // is a bare frame header without chunks, because the last picture is also the first.
    EXPECT_EQ(f.size, 2344);
    EXPECT_EQ(f.frame_count, 1);
    EXPECT_EQ(frame_sizes(f), (std::vector<int32_t>{2200, 16}));
    EXPECT_EQ(f.frames.back().chunks, 0);
    expect_closed();
}

TEST_F(Writer, SequencesCodeEachFrameAgainstTheOneBefore) {
    const Picture zero = flicheck::solid(0);
    Picture recoloured = zero;
    // Green of entry 200. Flipping a bit changes the value whatever the palette held there.
    recoloured.palette[3 * 200 + 1] ^= 1;
    Picture dotted = zero;
    dotted.pixels[5 * 320 + 10] = 7;
    struct Case {
        const char* what;
        Sequence seq;
        std::vector<int32_t> sizes;  // the loop frame's is checked against the frame builder
    };
    // A frame is 16 bytes of header plus its chunks. A single changed colour or pixel costs one
    // 14-byte chunk, hence 30; a copy chunk is 6 + 64000 bytes, hence 64022 alone and 64800 with
    // the 778-byte colour chunk of a whole palette.
    const std::vector<Case> cases = {
        {"equal frames", {zero, zero, zero}, {2200, 16, 16}},
        {"a colour-only change", {zero, recoloured}, {2200, 30}},
        {"a pixel-only change", {zero, dotted}, {2200, 30}},
        {"a frame that needs a copy chunk", {zero, flicheck::alternating(1, 2)}, {2200, 64022}},
        {"a first frame that needs a copy chunk", {flicheck::alternating(1, 2), zero}, {64800, 2026}},
        {"noise", {flicheck::noise(1), flicheck::noise(2), flicheck::noise(3)}, {64800, 64800, 64800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = flicheck::temp_path("seq.fli");
        ASSERT_TRUE(flicheck::write_animation(path, c.seq, 6));
        const auto f = flicheck::expect_animation(path, c.seq, 6);
        std::vector<int32_t> sizes = frame_sizes(f);
        // Must hold before the pop_back below, which takes off the loop frame so that the rest
        // lines up with the table.
        ASSERT_EQ(sizes.size(), c.sizes.size() + 1);
        sizes.pop_back();
        EXPECT_EQ(sizes, c.sizes);
        // The loop frame is the difference from the last frame to the first.
        const std::vector<uint8_t> bytes = flicheck::read_file(path);
        // The loop frame is the last thing in the file, so its bytes run from its offset to the
        // end.
        const std::vector<uint8_t> loop(bytes.begin() + f.frames.back().offset, bytes.end());
        EXPECT_EQ(loop, loop_frame(c.seq.back(), c.seq.front()));
    }
}

TEST_F(Writer, HeaderIsRewrittenWithSizeAndCountOnly) {
    // The speed goes into its 16-bit field unchanged, even when it is zero, negative or at either
    // end of the range: -1 is stored as FF FF and -32768 as 00 80.
    for (int16_t speed : {4, 0, -1, 32767, -32768}) {
        SCOPED_TRACE(speed);
        const std::string path = flicheck::temp_path("head.fli");
        // From the second speed on, this is the finished animation of the turn before, which must
        // stay readable until END_FLI.
        const std::vector<uint8_t> before = flicheck::read_file(path);
        ASSERT_EQ(fli::CREATE_FLI(path.c_str(), speed), 1);
        // Read through the open handle, since the path does not lead to the new file yet.
        const std::vector<uint8_t> first = flicheck::open_file_bytes(fli::SFLIF);
        const Picture a = flicheck::solid(1), b = flicheck::solid(2);
        show(a);
        ASSERT_EQ(fli::SAVE_NEXT_FLI(), 1);
        show(b);
        ASSERT_EQ(fli::SAVE_NEXT_FLI(), 1);
        // While the new file is open its header still says 0 and 0, and the
        // name still holds what it held before.
        EXPECT_EQ(flicheck::open_file_bytes(fli::SFLIF).size(), 128u + 2200 + 2026);
        EXPECT_EQ(flicheck::read_file(path), before);
        EXPECT_EQ(fli::END_FLI(), 1);
        const std::vector<uint8_t> last = flicheck::read_file(path);

        std::vector<uint8_t> expected(128, 0);
        // Writes the low byte first: 0xAF11 at offset 4 becomes 11 AF.
        const auto put = [&](size_t at, uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) expected[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put(4, 0xAF11, 2);
        put(8, 320, 2);
        put(10, 200, 2);
        put(12, 8, 2);
        put(16, static_cast<uint16_t>(speed), 2);
        ASSERT_EQ(first.size(), 128u);
        EXPECT_EQ(first, expected);
        // From the header as first written, just bytes 0 to 3 (size) and 6 to 7 (count) may
        // change. The count is 2 although the file holds three frames, because the loop frame is
        // not counted.
        put(0, static_cast<uint32_t>(last.size()), 4);
        put(6, 2, 2);
        EXPECT_EQ(std::vector<uint8_t>(last.begin(), last.begin() + 128), expected);
        flicheck::expect_animation(path, {a, b}, speed);
    }
}

TEST_F(Writer, AFileWithNoFrameEndsInAnEmptyLoopFrame) {
    // The saved screens start cleared, so the loop frame has nothing to do.
    const std::string path = flicheck::temp_path("empty.fli");
    ASSERT_EQ(fli::CREATE_FLI(path.c_str(), 4), 1);
    EXPECT_EQ(fli::END_FLI(), 1);
    const std::vector<uint8_t> bytes = flicheck::read_file(path);
    // 128 bytes of file header and a 16-byte frame with no chunks.
    ASSERT_EQ(bytes.size(), 144u);
    EXPECT_EQ(long_at(bytes, 0), 144);
    EXPECT_EQ(word_at(bytes, 6), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 128, bytes.end()),
              (std::vector<uint8_t>{16, 0, 0, 0, 0xFA, 0xF1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(flicheck::check_file(bytes).errors.empty());
}

TEST_F(Writer, CallsOutOfOrderAreHarmless) {
    const Picture p = flicheck::solid(3);
    show(p);
    // Three states without an open file are tried in turn: before any create, after a create that
    // failed, and after a finished file. In each, save and end must answer 0.
    EXPECT_EQ(fli::SAVE_NEXT_FLI(), 0);
    EXPECT_EQ(fli::END_FLI(), 0);
    expect_closed();

    const std::string bad = flicheck::temp_path("no-such-dir/x.fli");
    EXPECT_EQ(fli::CREATE_FLI(bad.c_str(), 4), 0);
    expect_closed();
    EXPECT_EQ(fli::SAVE_NEXT_FLI(), 0);
    EXPECT_EQ(fli::END_FLI(), 0);
    EXPECT_FALSE(std::filesystem::exists(bad));

    const std::string path = flicheck::temp_path("twice.fli");
    ASSERT_EQ(fli::CREATE_FLI(path.c_str(), 4), 1);
    // The picture shown at the top is still in VF; neither the refused calls nor the failed create
    // took it away.
    EXPECT_EQ(fli::SAVE_NEXT_FLI(), 1);
    EXPECT_EQ(fli::END_FLI(), 1);
    const std::vector<uint8_t> done = flicheck::read_file(path);
    EXPECT_EQ(fli::END_FLI(), 0);
    EXPECT_EQ(fli::SAVE_NEXT_FLI(), 0);
    EXPECT_EQ(flicheck::read_file(path), done);
    flicheck::expect_animation(path, {p});
}

TEST_F(Writer, ASecondCreateFinishesTheOpenFileFirst) {
    const std::string one = flicheck::temp_path("first-of-two.fli");
    const std::string two = flicheck::temp_path("second-of-two.fli");
    const Picture a = flicheck::random_runs(5), b = flicheck::random_runs(6);
    ASSERT_EQ(fli::CREATE_FLI(one.c_str(), 4), 1);
    show(a);
    ASSERT_EQ(fli::SAVE_NEXT_FLI(), 1);
    // There is no END_FLI before this call, so the check of the first file below passes only if
    // the create itself wrote its loop frame and final header.
    ASSERT_EQ(fli::CREATE_FLI(two.c_str(), 5), 1);
    show(b);
    ASSERT_EQ(fli::SAVE_NEXT_FLI(), 1);  // the first frame of the new file
    fli::END_FLI();
    flicheck::expect_animation(one, {a}, 4);
    flicheck::expect_animation(two, {b}, 5);
}

TEST_F(Writer, AFrameWithoutPixelsOrColoursLeavesTheEarlierFile) {
    const Picture a = flicheck::solid(4);
    for (int missing = 0; missing < 2; ++missing) {
        const std::string path = flicheck::temp_path("missing.fli");
        const std::vector<uint8_t> earlier = put_earlier(path);
        ASSERT_EQ(fli::CREATE_FLI(path.c_str(), 4), 1);
        // Sets both pointers again, so the second turn lacks the colours alone and not the pixels
        // as well. The good frame saved here makes the later failure hit a file already under way.
        show(a);
        ASSERT_EQ(fli::SAVE_NEXT_FLI(), 1);
        (missing == 0 ? reelsmith::VF.P : reelsmith::VF.CMAP) = nullptr;
        EXPECT_EQ(fli::SAVE_NEXT_FLI(), 0);
        // Missing input is not a limit, so the refusal comes without a message.
        EXPECT_EQ(fli::LIMITMSG, nullptr);
        expect_closed();
        expect_untouched(path, earlier);
    }
}

TEST_F(Writer, AFileThatCanTakeNoMoreFramesSaysWhichLimitAndReplacesNothing) {
    // FRAME_COUNT would wrap to 0 and the next frame pass for a first frame;
    // SIZE would pass its signed 32-bit range.
    const Picture a = flicheck::solid(4), b = flicheck::solid(5);
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        const std::string path = flicheck::temp_path("full.fli");
        const std::vector<uint8_t> earlier = put_earlier(path);
        ASSERT_EQ(fli::CREATE_FLI(path.c_str(), 4), 1);
        EXPECT_EQ(fli::LIMITMSG, nullptr);  // cleared from the run before
        show(a);
        ASSERT_EQ(fli::SAVE_NEXT_FLI(), 1);
        // Setting the header fields by hand reaches the limits without writing 65535 frames or two
        // gigabytes. In the size case a change between solid pictures, 2026 bytes in the header
        // test, would by itself still end below INT32_MAX, so the writer must refuse while there
        // is still room for a small frame.
        if (which == 0) fli::SFHEAD.FRAME_COUNT = 65535;
        else fli::SFHEAD.SIZE = INT32_MAX - 128 - 64800;
        show(b);
        EXPECT_EQ(fli::SAVE_NEXT_FLI(), 0);
        EXPECT_STREQ(fli::LIMITMSG, which == 0 ? fli::TOO_MANY_FRAMES : fli::TOO_LARGE);
        expect_closed();
        expect_untouched(path, earlier);
    }
}

// A disk that takes whole write calls until call FAIL_AT (counted from 1),
// which it takes only SHORT_TO bytes of (or refuses, for -1); the calls after
// it are taken whole again unless FULL is set.
struct Disk {
    // Static, because transfer is installed as a plain function and has no object to keep its
    // count in.
    static inline int calls = 0;
    static inline int fail_at = 0;
    static inline ssize_t short_to = 0;
    static inline bool full = false;
    static ssize_t transfer(int fd, uint8_t* buf, size_t n, bool write) {
        // Reads pass through uncounted, so FAIL_AT refers to writes alone.
        if (!write) return dosfile::SYSTEM_TRANSFER(fd, buf, n, write);
        ++calls;
        if ((calls == fail_at) || (full && calls > fail_at)) {
            // With set(2, 1000, true), call 1 is taken whole, call 2 takes 1000 bytes and call 3
            // fails with ENOSPC. With set(3, -1, false), call 3 is refused and call 4 is taken
            // whole again.
            if (short_to < 0 || calls > fail_at) {
                errno = ENOSPC;
                return -1;
            }
            return dosfile::SYSTEM_TRANSFER(fd, buf, static_cast<size_t>(short_to), write);
        }
        return dosfile::SYSTEM_TRANSFER(fd, buf, n, write);
    }
    static void set(int at, ssize_t to, bool stays_full) {
        // Counting restarts here, so the moment a test calls set decides which write is number 1.
        calls = 0;
        fail_at = at;
        short_to = to;
        full = stays_full;
        dosfile::TRANSFER = transfer;
    }
};

TEST_F(Writer, AShortHeaderWriteClosesTheFile) {
    for (ssize_t to : {-1, 0, 100}) {
        const std::string path = flicheck::temp_path("short-head.fli");
        const std::vector<uint8_t> earlier = put_earlier(path);
        // Installed before the create, so call 1 is the header write: refused, taking nothing, or
        // taking 100 of its 128 bytes.
        Disk::set(1, to, false);
        EXPECT_EQ(fli::CREATE_FLI(path.c_str(), 4), 0);
        expect_closed();
        expect_untouched(path, earlier);
        EXPECT_EQ(fli::SAVE_NEXT_FLI(), 0);
    }
}

TEST_F(Writer, AShortFrameWriteClosesTheFileUnfinishedAndLaterCallsDoNothing) {
    const Picture a = flicheck::random_runs(1), b = flicheck::noise(2), c = flicheck::random_runs(3);
    // Write calls after the header: 1 frame a, 2-3 frame b (two pieces), 4 the loop frame.
    struct Case {
        const char* what;
        int fail_at;
        ssize_t short_to;
        bool full;
        int16_t saved_frames;  // SAVE_NEXT_FLI answers 1 this often
    };
    // In the rows without a full disk, later writes would succeed. The writer must still give the
    // file up, since finishing it would leave out a frame that was handed over.
    const std::vector<Case> cases = {
        {"first piece of frame b short, loop frame taken", 2, 1000, false, 1},
        {"second piece of frame b refused, loop frame taken", 3, -1, false, 1},
        {"frame b short and the disk full after it", 2, 1000, true, 1},
        {"the first frame refused", 1, -1, false, 0},
        {"the first frame short and the disk full", 1, 10, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = flicheck::temp_path("short-frame.fli");
        const std::vector<uint8_t> earlier = put_earlier(path);
        ASSERT_EQ(fli::CREATE_FLI(path.c_str(), 4), 1);
        // Set after the create, so the header write stays out of the count.
        Disk::set(k.fail_at, k.short_to, k.full);
        int16_t saved = 0;
        // Goes on after the failure on purpose: the saves that follow must add 0, even where the
        // disk takes writes again.
        for (const Picture* p : {&a, &b, &c}) {
            show(*p);
            saved = static_cast<int16_t>(saved + fli::SAVE_NEXT_FLI());
        }
        EXPECT_EQ(saved, k.saved_frames);
        expect_closed();
        EXPECT_EQ(fli::END_FLI(), 0);
        // A file missing a frame handed over never takes the name's place.
        expect_untouched(path, earlier);
        // The next turn's create must reach the disk whole. After a row with FULL set, its header
        // write would otherwise be refused.
        dosfile::TRANSFER = dosfile::SYSTEM_TRANSFER;
    }
}

TEST_F(Writer, ALoopFrameOrHeaderThatFallsShortLeavesTheEarlierFile) {
    const Picture a = flicheck::random_runs(1), b = flicheck::random_runs(2);
    // Write calls of END_FLI: 1 the loop frame, 2 the header rewritten.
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
        const std::string path = flicheck::temp_path("short-end.fli");
        const std::vector<uint8_t> earlier = put_earlier(path);
        ASSERT_EQ(fli::CREATE_FLI(path.c_str(), 4), 1);
        show(a);
        ASSERT_EQ(fli::SAVE_NEXT_FLI(), 1);
        show(b);
        ASSERT_EQ(fli::SAVE_NEXT_FLI(), 1);
        // Both frames are already written, so call 1 is the first write END_FLI makes.
        Disk::set(k.fail_at, k.short_to, false);
        EXPECT_EQ(fli::END_FLI(), 0);
        expect_closed();
        expect_untouched(path, earlier);
        // When the header is at fault, the count of 2 also shows that the loop frame went out in
        // one call before it.
        EXPECT_EQ(Disk::calls, k.fail_at == 1 ? 1 : 2);  // a short loop frame: no header rewrite
        dosfile::TRANSFER = dosfile::SYSTEM_TRANSFER;
    }
}

TEST_F(Writer, ADiskThatFillsUpMidFrame) {
    // A real limit on the file's size: writes past it fail with EFBIG once
    // SIGXFSZ is ignored. The second frame (noise, 64,800 bytes) falls short.
    std::filesystem::create_directories(flicheck::temp_path("fsize"));
    // The directory belongs to this test alone, so the listing at the end can demand that it holds
    // one file.
    const std::string path = flicheck::temp_path("fsize/fsize.fli");
    const std::vector<uint8_t> earlier = put_earlier(path);
    const Picture a = flicheck::solid(1), b = flicheck::noise(7), c = flicheck::solid(2);
    // 32328 bytes hold the header and the first frame; the second would end at 128 + 2200 + 64800
    // = 67128, so it breaks off partway.
    const rlim_t limit = 128 + 2200 + 30000;
    // Runs in a child because the limit and the ignored signal hold for a whole process and would
    // carry over into the other tests. The return values 30 to 36 tell the parent which step went
    // wrong.
    const auto r = flicheck::run_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit l{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &l) != 0) return 30;
        if (fli::CREATE_FLI(path.c_str(), 4) != 1) return 31;
        show(a);
        if (fli::SAVE_NEXT_FLI() != 1) return 32;
        show(b);
        if (fli::SAVE_NEXT_FLI() != 0) return 33;
        if (fli::SFLIF != 0 || fli::SLF != nullptr) return 34;
        show(c);
        if (fli::SAVE_NEXT_FLI() != 0) return 35;
        if (fli::END_FLI() != 0) return 36;
        return 0;
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    // Nothing else appeared beside the file, which is as it was.
    expect_untouched(path, earlier);
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(e.path().filename(), "fsize.fli");
}

TEST_F(Writer, AFullDeviceRefusesTheHeader) {
    // The device is not present on every system.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(fli::CREATE_FLI("/dev/full", 4), 0);
    expect_closed();
    show(flicheck::solid(0));
    EXPECT_EQ(fli::SAVE_NEXT_FLI(), 0);
}

TEST(FliCheck, CatchesBrokenFiles) {
    // The checker itself: a sound two-frame file, then single faults in it.
    const std::string path = flicheck::temp_path("check.fli");
    // Differs from the first picture in pixel 100 of row 0 and the red of entry 10, so the second
    // frame has both a colour chunk and a line delta to damage.
    Picture b = flicheck::solid(0);
    b.pixels[100] = 5;
    b.palette[30] = 9;
    ASSERT_TRUE(flicheck::write_animation(path, {flicheck::solid(0), b}));
    const std::vector<uint8_t> good = flicheck::read_file(path);
    // If the base file already had errors, each fault below would seem to be caught.
    ASSERT_TRUE(flicheck::check_file(good).errors.empty());
    const size_t f2 = 128 + 2200;  // colour chunk at f2 + 16, line delta after it
    struct Fault {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // The colour chunk takes 14 bytes, so the line delta starts at f2 + 30. Past its 6-byte header
    // come the first line and then the line count, at f2 + 38; a count of 201 runs past the 200
    // rows.
    const std::vector<Fault> faults = {
        {"file SIZE", [](auto& v) { v[0] ^= 2; }},
        {"file TYPE", [](auto& v) { v[4] = 0x12; }},
        {"FRAME_COUNT", [](auto& v) { v[6] = 3; }},
        {"header pad", [](auto& v) { v[100] = 1; }},
        {"frame TYPE", [&](auto& v) { v[f2 + 4] = 0; }},
        {"frame CHUNKS", [&](auto& v) { v[f2 + 6] = 1; }},
        {"frame pad", [&](auto& v) { v[f2 + 9] = 1; }},
        {"chunk type", [&](auto& v) { v[f2 + 16 + 4] = 13; }},
        {"colour packet past 255", [&](auto& v) { v[f2 + 16 + 9] = 0; }},  // 256 entries after skip 10
        {"line delta past the bottom", [&](auto& v) { v[f2 + 16 + 14 + 6 + 2] = 201; }},
        {"cut short", [](auto& v) { v.resize(v.size() - 2); }},
    };
    for (const Fault& f : faults) {
        // A fresh copy for each fault, so that one cannot hide behind another.
        std::vector<uint8_t> bad = good;
        f.apply(bad);
        EXPECT_FALSE(flicheck::check_file(bad).errors.empty()) << f.what;
    }
}

}  // namespace
