/*
 * Checks DOS-style file calls at two levels. The fixture swaps the process-wide TRANSFER hook for
 * a scripted function to see how DFREADWRITE cuts a request into pieces and reacts to short,
 * refused or interrupted ones. The other tests use real files: DFCREATE opens a hidden new file
 * for a regular name, DFREADWRITE and DFSEEK work on it through a 16-bit handle, DFCOMMIT puts it
 * in place, and DFCLOSE without a commit takes it away. A handle above zero means success and 0
 * failure.
 */
#include "platform/dosfile.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/flicheck.hpp"

namespace {

// A scripted transfer: records every call and answers from a list; past the
// end of the list every piece is taken whole.
struct Script {
    struct Call {
        size_t n;
        const uint8_t* buf;
    };
    // transfer is static and has no object to reach, so its state is static too and outlives a
    // test; SetUp clears both lists, and the table test sets them again for each case.
    static inline std::vector<Call> calls;
    static inline std::vector<ssize_t> answers;  // -1 refuses (errno EIO), -2 is EINTR

    static ssize_t transfer(int, uint8_t* buf, size_t n, bool) {
        calls.push_back({n, buf});
        // The call is recorded before its answer is looked up, so call number k takes answers[k -
        // 1]. An EINTR entry uses up its place like the others, which is why the interrupted case
        // lists -2 and then 128.
        if (calls.size() > answers.size()) return static_cast<ssize_t>(n);
        const ssize_t a = answers[calls.size() - 1];
        if (a == -2) {
            errno = EINTR;
            return -1;
        }
        if (a < 0) errno = EIO;
        return a;
    }
};

class DosfileTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        Script::calls.clear();
        Script::answers.clear();
        dosfile::TRANSFER = Script::transfer;
    }
    // The hook is shared by the whole process, so it must go back to the system transfer, or the
    // tests on real files would record calls and move no bytes.
    void TearDown() override { dosfile::TRANSFER = dosfile::SYSTEM_TRANSFER; }
};

TEST_F(DosfileTransfer, SplitsIntoPiecesAndStopsAtTheFirstShortOrRefusedOne) {
    struct Case {
        const char* what;
        int32_t size;
        std::vector<ssize_t> answers;
        std::vector<size_t> pieces;
        int32_t result;
    };
    // Each row gives the size asked for, the scripted answers, the pieces expected and the total.
    // A short piece counts and ends the transfer: 49152 + 15000 = 64152. A refusal keeps what
    // earlier pieces moved, an interruption repeats the same piece, and an answer of 500 for 128
    // counts as 128.
    const std::vector<Case> cases = {
        {"a frame of 64,800 bytes", 64800, {}, {49152, 15648}, 64800},
        {"a header of 128 bytes", 128, {}, {128}, 128},
        {"exactly one piece", 49152, {}, {49152}, 49152},
        {"three pieces", 2 * 49152 + 1, {}, {49152, 49152, 1}, 2 * 49152 + 1},
        {"nothing to move", 0, {}, {}, 0},
        {"a negative size", -5, {}, {}, 0},
        {"short first piece", 64800, {1000}, {49152}, 1000},
        {"nothing taken", 64800, {0}, {49152}, 0},
        {"short second piece", 64800, {49152, 15000}, {49152, 15648}, 64152},
        {"refused at once", 64800, {-1}, {49152}, 0},
        {"refused after a piece", 64800, {49152, -1}, {49152, 15648}, 49152},
        {"interrupted, then asked again", 128, {-2, 128}, {128, 128}, 128},
        {"claims more than asked", 128, {500}, {128}, 128},
    };
    // Larger than the biggest case, 98305 bytes, so the pointers compared below stay inside one
    // array. The script never touches the contents, and handle 5 need not be open.
    static std::vector<uint8_t> buf(3 * 49152);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script::calls.clear();
        Script::answers = c.answers;
        EXPECT_EQ(dosfile::DFREADWRITE(5, buf.data(), c.size, dosfile::DF_WRITE), c.result);
        // Each piece starts where the last whole one ended (a repeat after an
        // interruption starts where the interrupted one did).
        std::vector<size_t> pieces;
        size_t offset = 0;
        for (size_t i = 0; i < Script::calls.size(); ++i) {
            pieces.push_back(Script::calls[i].n);
            EXPECT_EQ(Script::calls[i].buf - buf.data(), static_cast<ptrdiff_t>(offset)) << "piece " << i;
            // A piece is whole when the script has run out or its answer covers n. For {-2, 128}
            // the first answer is below 128, so offset stays 0 and the second call must start at
            // buf again; after an answer of 49152 the next must start at buf + 49152.
            const bool whole = i >= c.answers.size() || c.answers[i] >= static_cast<ssize_t>(Script::calls[i].n);
            if (whole) offset += Script::calls[i].n;
        }
        EXPECT_EQ(pieces, c.pieces);
    }
}

// The empty call list at the end shows that each request is turned down before the hook is
// reached, not answered with 0 because a transfer failed.
TEST_F(DosfileTransfer, RefusesWhatIsNoTransfer) {
    uint8_t buf[16] = {};
    EXPECT_EQ(dosfile::DFREADWRITE(0, buf, 16, dosfile::DF_WRITE), 0);   // no file
    EXPECT_EQ(dosfile::DFREADWRITE(-1, buf, 16, dosfile::DF_WRITE), 0);
    EXPECT_EQ(dosfile::DFREADWRITE(5, nullptr, 16, dosfile::DF_WRITE), 0);
    EXPECT_EQ(dosfile::DFREADWRITE(5, buf, 16, 0x41), 0);                // neither read nor write
    EXPECT_TRUE(Script::calls.empty());
}

// Closes the handle at the end of the scope, also when an ASSERT leaves the test early. DFCREATE's
// 0 for failure may be held too, since DFCLOSE(0) does nothing.
struct Fd {
    int16_t h;
    ~Fd() { dosfile::DFCLOSE(h); }
};

std::string text_of(const std::string& path) {
    const std::vector<uint8_t> b = flicheck::read_file(path);
    return std::string(b.begin(), b.end());
}

std::vector<std::string> hidden_files() { return flicheck::hidden_files(flicheck::temp_path("")); }

void put_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

TEST(Dosfile, CreateLeavesAnExistingFileUntilCommitAndTheHandleReadsWritesAndSeeks) {
    const std::string path = flicheck::temp_path("existing.bin");
    put_text(path, "old contents that must go");
    Fd f{dosfile::DFCREATE(path.c_str())};
    ASSERT_GT(f.h, 0);
    EXPECT_EQ(text_of(path), "old contents that must go");
    EXPECT_EQ(flicheck::open_file_bytes(f.h).size(), 0u);
    EXPECT_EQ(hidden_files().size(), 1u);
    EXPECT_TRUE(::fcntl(f.h, F_GETFD) & FD_CLOEXEC);

    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(dosfile::DFREADWRITE(f.h, data.data(), 100000, dosfile::DF_WRITE), 100000);
    EXPECT_EQ(dosfile::DFSEEK(f.h, 0, 1), 100000);
    EXPECT_EQ(dosfile::DFSEEK(f.h, 0, 0), 0);
    std::vector<uint8_t> back(100000);
    EXPECT_EQ(dosfile::DFREADWRITE(f.h, back.data(), 100000, dosfile::DF_READ), 100000);
    EXPECT_EQ(back, data);
    // A read past the end is short and says so.
    EXPECT_EQ(dosfile::DFSEEK(f.h, -10, 2), 99990);
    EXPECT_EQ(dosfile::DFREADWRITE(f.h, back.data(), 100, dosfile::DF_READ), 10);
    EXPECT_EQ(dosfile::DFSEEK(f.h, 5, 0), 5);
    EXPECT_EQ(dosfile::DFSEEK(f.h, 5, 1), 10);
    EXPECT_EQ(text_of(path), "old contents that must go");

    EXPECT_EQ(dosfile::DFCOMMIT(f.h), 1);
    EXPECT_EQ(flicheck::read_file(path), data);
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
    EXPECT_EQ(dosfile::DFCOMMIT(0), 0);
}

TEST(Dosfile, AHandleClosedBeforeCommitTakesTheNewFileAway) {
    const std::string path = flicheck::temp_path("kept.bin");
    const std::string fresh = flicheck::temp_path("never.bin");
    put_text(path, "kept");
    for (const std::string& name : {path, fresh}) {
        const int16_t h = dosfile::DFCREATE(name.c_str());
        ASSERT_GT(h, 0);
        uint8_t b[3] = {1, 2, 3};
        EXPECT_EQ(dosfile::DFREADWRITE(h, b, 3, dosfile::DF_WRITE), 3);
        dosfile::DFCLOSE(h);
    }
    EXPECT_EQ(text_of(path), "kept");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST(Dosfile, TwoNewFilesForOneNameLastCommitWins) {
    const std::string path = flicheck::temp_path("both.bin");
    const int16_t one = dosfile::DFCREATE(path.c_str());
    const int16_t two = dosfile::DFCREATE(path.c_str());
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);
    EXPECT_EQ(hidden_files().size(), 2u);
    uint8_t a[2] = {'a', 'a'}, b[1] = {'b'};
    EXPECT_EQ(dosfile::DFREADWRITE(one, a, 2, dosfile::DF_WRITE), 2);
    EXPECT_EQ(dosfile::DFREADWRITE(two, b, 1, dosfile::DF_WRITE), 1);
    // Committed in the opposite order to creation: the later commit decides the contents, so the
    // "aa" of one replaces the "b" that two had already put in place.
    EXPECT_EQ(dosfile::DFCOMMIT(two), 1);
    EXPECT_EQ(text_of(path), "b");
    EXPECT_EQ(dosfile::DFCOMMIT(one), 1);
    EXPECT_EQ(text_of(path), "aa");
    dosfile::DFCLOSE(one);
    dosfile::DFCLOSE(two);
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST(Dosfile, ALinkedNameReplacesTheFileTheLinkPointsTo) {
    namespace fs = std::filesystem;
    fs::create_directories(flicheck::temp_path("target"));
    const std::string target = flicheck::temp_path("target/real.bin");
    const std::string link = flicheck::temp_path("link.bin");
    const std::string dangling = flicheck::temp_path("dangling.bin");
    put_text(target, "old");
    fs::create_symlink("target/real.bin", link);
    // A relative link target is resolved from the link's own directory, so both links point into
    // target. made.bin does not exist until the commit, and the link must survive it.
    fs::create_symlink("target/made.bin", dangling);
    for (const std::string& name : {link, dangling}) {
        SCOPED_TRACE(name);
        Fd f{dosfile::DFCREATE(name.c_str())};
        ASSERT_GT(f.h, 0);
        // The new file waits beside the target, so that the rename stays in one directory.
        EXPECT_EQ(flicheck::hidden_files(flicheck::temp_path("target")).size(), 1u);
        uint8_t b[3] = {'n', 'e', 'w'};
        EXPECT_EQ(dosfile::DFREADWRITE(f.h, b, 3, dosfile::DF_WRITE), 3);
        EXPECT_EQ(dosfile::DFCOMMIT(f.h), 1);
        EXPECT_TRUE(fs::is_symlink(name));
        EXPECT_EQ(text_of(name), "new");
    }
    EXPECT_EQ(text_of(target), "new");
    EXPECT_EQ(text_of(flicheck::temp_path("target/made.bin")), "new");
    EXPECT_EQ(flicheck::hidden_files(flicheck::temp_path("target")), std::vector<std::string>{});
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST(Dosfile, ANameThatIsNoRegularFileIsWrittenDirectly) {
    const std::string fifo = flicheck::temp_path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end has to be open first: opening a FIFO for writing waits for a reader, or
    // fails if non-blocking. O_NONBLOCK lets this open return although no writer exists yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const std::string& name : {std::string("/dev/null"), fifo}) {
        SCOPED_TRACE(name);
        Fd f{dosfile::DFCREATE(name.c_str())};
        ASSERT_GT(f.h, 0);
        uint8_t b[4] = {'d', 'a', 't', 'a'};
        EXPECT_EQ(dosfile::DFREADWRITE(f.h, b, 4, dosfile::DF_WRITE), 4);
        EXPECT_EQ(dosfile::DFCOMMIT(f.h), 1);
    }
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "data");
    ::close(reader);
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST(Dosfile, AFileThatCannotBeWrittenIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes any file";
    const std::string path = flicheck::temp_path("read-only.bin");
    put_text(path, "mine");
    ::chmod(path.c_str(), 0444);
    // Renaming over a file needs write permission on the directory only, which is there, so the
    // refusal has to come from the file's own mode.
    EXPECT_EQ(dosfile::DFCREATE(path.c_str()), 0);
    EXPECT_EQ(text_of(path), "mine");
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST(Dosfile, FailuresAnswerZeroOrMinusOne) {
    EXPECT_EQ(dosfile::DFCREATE(flicheck::temp_path("no-such-dir/x.fli").c_str()), 0);
    EXPECT_EQ(dosfile::DFCREATE(flicheck::temp_path("").c_str()), 0);  // a directory
    EXPECT_EQ(dosfile::DFCREATE(""), 0);
    EXPECT_EQ(dosfile::DFCREATE(nullptr), 0);
    EXPECT_EQ(dosfile::DFSEEK(0, 0, 0), -1);
    Fd f{dosfile::DFCREATE(flicheck::temp_path("seek.bin").c_str())};
    ASSERT_GT(f.h, 0);
    EXPECT_EQ(dosfile::DFSEEK(f.h, -1, 0), -1);
    EXPECT_EQ(dosfile::DFSEEK(f.h, 0, 3), -1);
    dosfile::DFCLOSE(0);  // nothing happens
}

TEST(Dosfile, ANewFileGetsMode0666LessTheUmaskAndAReplacedFileKeepsItsBits) {
    // 0666 less 027 gives 0640. The existing file's 0604 would become 0600 if the mask were
    // applied, so finding 0604 shows that the bits were carried over. The mask belongs to the
    // whole process and is put back before the checks.
    const mode_t old = ::umask(027);
    const std::string path = flicheck::temp_path("mode.bin");
    const std::string kept = flicheck::temp_path("kept-mode.bin");
    put_text(kept, "x");
    ::chmod(kept.c_str(), 0604);
    for (const std::string& name : {path, kept}) {
        Fd f{dosfile::DFCREATE(name.c_str())};
        EXPECT_EQ(dosfile::DFCOMMIT(f.h), 1);
    }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST(Dosfile, BackslashesSeparateDirectories) {
    std::filesystem::create_directories(flicheck::temp_path("sub"));
    const std::string dos = flicheck::temp_path("sub") + "\\OUT.FLI";
    {
        Fd f{dosfile::DFCREATE(dos.c_str())};
        EXPECT_GT(f.h, 0);
        EXPECT_EQ(dosfile::DFCOMMIT(f.h), 1);
    }
    EXPECT_TRUE(std::filesystem::exists(flicheck::temp_path("sub/OUT.FLI")));
}

TEST(Dosfile, NeverHandsOutZeroWhenStandardInputIsClosed) {
    const std::string path = flicheck::temp_path("stdin-closed.bin");
    // An open takes the lowest free descriptor, which is 0 once standard input is closed, and 0
    // means failure to DFCREATE's callers. The child keeps the closing away from the other tests,
    // and each exit code tells which step failed.
    const auto r = flicheck::run_child([&] {
        ::close(0);
        const int16_t h = dosfile::DFCREATE(path.c_str());
        if (h <= 0) return 10;
        if (::fcntl(0, F_GETFD) != -1) return 11;  // 0 is left closed
        if (!(::fcntl(h, F_GETFD) & FD_CLOEXEC)) return 12;
        uint8_t b[4] = {1, 2, 3, 4};
        if (dosfile::DFREADWRITE(h, b, 4, dosfile::DF_WRITE) != 4) return 13;
        if (dosfile::DFCOMMIT(h) != 1) return 14;
        dosfile::DFCLOSE(h);
        return 0;
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(flicheck::read_file(path).size(), 4u);
}

TEST(Dosfile, HandlesStayWithinSixteenBits) {
    // With every descriptor below 32768 taken, the new file would get one a
    // 16-bit handle cannot hold: it is refused, and its hidden file goes.
    const std::string dir = flicheck::temp_path("high-handle");
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/OUT.FLI";
    constexpr int high = dosfile::MAX_HANDLE + 1;
    const auto r = flicheck::run_child([&] {
        // The limit is set eight above the first descriptor too large for a handle, so opening the
        // file can still succeed there. The refusal then comes from the handle's width and not
        // from a full table.
        rlimit lim{};
        ::getrlimit(RLIMIT_NOFILE, &lim);
        // Raising the hard limit takes the right to; without it the case cannot be set up.
        lim.rlim_cur = static_cast<rlim_t>(high) + 8;
        if (lim.rlim_max < lim.rlim_cur) lim.rlim_max = lim.rlim_cur;
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return 77;
        // Fills only the free slots, with copies of stderr. Every number from 3 to high - 1 must
        // be taken, as one gap would give the file a handle that fits.
        for (int fd = 3; fd < high; ++fd)
            if (::fcntl(fd, F_GETFD) == -1 && ::dup2(2, fd) != fd) return 77;
        if (dosfile::DFCREATE(path.c_str()) != 0) return 10;
        if (::fcntl(high, F_GETFD) != -1) return 11;  // the refused descriptor is closed
        return 0;
    });
    ASSERT_TRUE(r.exited);
    if (r.status == 77) GTEST_SKIP() << "the descriptor limit cannot be raised past " << high;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "a hidden file was left";
}

}  // namespace
