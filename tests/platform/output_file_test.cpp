/*
 * Exercises output_file::File, which collects data in a hidden new file and puts it in place of
 * the named one on commit. The transfer tests hand create a scripted function, so that short,
 * failed and interrupted writes happen on demand; its lists are static and must be reset before
 * each use. The other tests use real files and watch three things: the contents under the name,
 * the bytes behind the open descriptor and the hidden files left in the directory. Changes that a
 * process cannot undo, or that would disturb other tests, are made in a child.
 */
#include "platform/output_file.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/files.hpp"

namespace {

// A scripted transfer: records every call and returns from a list; past the
// end of the list every call writes all it is given.
struct Script {
    // Keeps the address and size of one request, not its bytes, which is enough to tell where a
    // write started.
    struct Call {
        size_t n;
        const uint8_t* buf;
    };
    // The transfer function has no argument through which to reach a Script object, so its state
    // has to be static.
    static inline std::vector<Call> calls;
    static inline std::vector<ssize_t> results;  // -1 fails with EIO, -2 with EINTR

    static ssize_t transfer(int, uint8_t* buf, size_t n, bool) {
        calls.push_back({n, buf});
        // The current call is already recorded, so call k takes results[k - 1]. With an empty list
        // the first call compares 1 > 0 and writes everything.
        if (calls.size() > results.size()) return static_cast<ssize_t>(n);
        const ssize_t a = results[calls.size() - 1];
        // Both failures return -1, so errno alone tells the interruption, which is asked again,
        // from the error, which is not.
        if (a == -2) {
            errno = EINTR;
            return -1;
        }
        if (a < 0) errno = EIO;
        return a;
    }
};

std::string text_of(const std::string& path) {
    const std::vector<uint8_t> b = support::read_file(path);
    return std::string(b.begin(), b.end());
}

// An uncommitted file shows up here, so the count is one for each pending file and zero once all
// are committed or closed.
std::vector<std::string> hidden_files() { return support::hidden_files(support::temp_path("")); }

// The temporary stream is destroyed at the end of the statement, so the text is in the file when
// this returns.
void put_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

// The span leaves out the terminating zero and refers to the caller's text, which must outlive it.
std::span<const uint8_t> bytes_of(const char* text) {
    return std::span(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

TEST(OutputFileTransfer, WritesInOneCallAskedAgainOnlyWhenInterrupted) {
    struct Case {
        const char* what;
        size_t size;
        std::vector<ssize_t> results;
        std::vector<size_t> calls;
        size_t result;
    };
    // A short count ends the write, and only an interruption repeats it: {-2, 100} gives two
    // requests of 128 and the result 100. A transfer that claims 500 of 128 bytes is cut to 128,
    // so the result never exceeds the request. An empty write makes no call at all.
    const std::vector<Case> cases = {
        {"a frame of 64,800 bytes", 64800, {}, {64800}, 64800},
        {"a header of 128 bytes", 128, {}, {128}, 128},
        {"more than a 16-bit machine wrote at once", 3 * 49152 + 1, {}, {3 * 49152 + 1}, 3 * 49152 + 1},
        {"nothing to write", 0, {}, {}, 0},
        {"short, and not asked again", 64800, {1000}, {64800}, 1000},
        {"nothing written", 64800, {0}, {64800}, 0},
        {"failed", 64800, {-1}, {64800}, 0},
        {"interrupted, then asked again", 128, {-2, -2, 128}, {128, 128, 128}, 128},
        {"interrupted, then short", 128, {-2, 100}, {128, 128}, 100},
        {"claims more than asked", 128, {500}, {128}, 128},
    };
    // As large as the biggest case, 147,457 bytes, since the cases take their spans from its
    // front.
    std::vector<uint8_t> buf(3 * 49152 + 1);
    output_file::File file = output_file::File::create(support::temp_path("pieces.bin").c_str(), Script::transfer);
    ASSERT_TRUE(file.is_open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script::calls.clear();
        Script::results = c.results;
        EXPECT_EQ(file.write(std::span(buf).first(c.size)), c.result);
        std::vector<size_t> calls;
        for (const Script::Call& call : Script::calls) {
            calls.push_back(call.n);
            // A repeated request must start at the same address again, because an interrupted call
            // moved nothing.
            EXPECT_EQ(call.buf, buf.data());
        }
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(OutputFileTransfer, GatheredPiecesStopAtTheFirstShortOne) {
    std::vector<uint8_t> buf(300);
    const std::array<std::span<const uint8_t>, 3> pieces = {std::span<const uint8_t>(buf).first(100),
                                                            std::span<const uint8_t>(buf).subspan(100, 150),
                                                            std::span<const uint8_t>(buf).subspan(250)};
    output_file::File file = output_file::File::create(support::temp_path("gathered.bin").c_str(), Script::transfer);
    ASSERT_TRUE(file.is_open());
    Script::calls.clear();
    // The pieces hold 100, 150 and 50 bytes. The second moves only 20, so the total is 120 and the
    // third is never tried; going on would leave a gap in the data.
    Script::results = {100, 20};
    EXPECT_EQ(file.write_gathered(pieces), 120u);
    ASSERT_EQ(Script::calls.size(), 2u);
    EXPECT_EQ(Script::calls[1].buf, buf.data() + 100);
    EXPECT_EQ(Script::calls[1].n, 150u);
}

TEST(OutputFileTransfer, AFileNotOpenMovesNothing) {
    Script::calls.clear();
    Script::results.clear();
    // A File made without create holds no descriptor, and its calls answer with their failure
    // values instead of ending the program.
    output_file::File file;
    std::array<uint8_t, 16> buf{};
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.write(buf), 0u);
    EXPECT_EQ(file.read(buf), 0u);
    EXPECT_EQ(file.seek(0, output_file::Seek::kFromStart), -1);
    EXPECT_FALSE(file.truncate());
    EXPECT_FALSE(file.commit());
    file.close();  // nothing happens
    EXPECT_TRUE(Script::calls.empty());
}

output_file::File create(const std::string& name) { return output_file::File::create(name.c_str()); }

TEST(OutputFile, CreateLeavesAnExistingFileUntilCommitAndTheFileReadsWritesAndSeeks) {
    using output_file::Seek;
    const std::string path = support::temp_path("existing.bin");
    put_text(path, "old contents that must go");
    output_file::File f = create(path);
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(text_of(path), "old contents that must go");
    // The new file is read through its descriptor, because the name still leads to the old
    // contents until commit.
    EXPECT_EQ(support::open_file_bytes(f.descriptor()).size(), 0u);
    EXPECT_EQ(hidden_files().size(), 1u);
    // The descriptor must not pass to programs started with exec.
    EXPECT_TRUE(::fcntl(f.descriptor(), F_GETFD) & FD_CLOEXEC);

    std::vector<uint8_t> data(100000);
    // As 7 is odd, the pattern repeats only after 256 bytes, so a block moved by any other
    // distance would not compare equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(f.write(data), 100000u);
    // A seek of 0 from the current place moves nothing and reports the position.
    EXPECT_EQ(f.seek(0, Seek::kFromCurrent), 100000);
    EXPECT_EQ(f.seek(0, Seek::kFromStart), 0);
    std::vector<uint8_t> back(100000);
    EXPECT_EQ(f.read(back), 100000u);
    EXPECT_EQ(back, data);
    // A read past the end is short and says so.
    EXPECT_EQ(f.seek(-10, Seek::kFromEnd), 99990);
    // Only 10 bytes follow 99,990, so a request for 100 returns 10.
    EXPECT_EQ(f.read(std::span(back).first(100)), 10u);
    EXPECT_EQ(f.seek(5, Seek::kFromStart), 5);
    EXPECT_EQ(f.seek(5, Seek::kFromCurrent), 10);
    EXPECT_EQ(text_of(path), "old contents that must go");

    EXPECT_TRUE(f.commit());
    EXPECT_EQ(support::read_file(path), data);
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST(OutputFile, TruncateCutsTheFileAtItsPosition) {
    output_file::File f = create(support::temp_path("cut.bin"));
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(f.write(bytes_of("0123456789")), 10u);
    // The cut is made at the position and not at the end of what was written: from 4, the bytes 0
    // to 3 stay.
    EXPECT_EQ(f.seek(4, output_file::Seek::kFromStart), 4);
    EXPECT_TRUE(f.truncate());
    EXPECT_EQ(support::open_file_bytes(f.descriptor()), (std::vector<uint8_t>{'0', '1', '2', '3'}));
}

TEST(OutputFile, AFileClosedOrGoneBeforeCommitTakesTheNewFileAway) {
    const std::string path = support::temp_path("kept.bin");
    const std::string fresh = support::temp_path("never.bin");
    put_text(path, "kept");
    // In the second round nothing calls close, so the destructor at the end of the inner loop body
    // has to remove the hidden file.
    for (const bool by_close : {true, false}) {
        for (const std::string& name : {path, fresh}) {
            output_file::File f = create(name);
            ASSERT_TRUE(f.is_open());
            EXPECT_EQ(f.write(bytes_of("abc")), 3u);
            if (by_close) {
                f.close();
                EXPECT_FALSE(f.is_open());
            }
        }
        // Checked after the inner loop, when both files are gone: the old contents are untouched
        // and the new name was never made.
        EXPECT_EQ(text_of(path), "kept");
        EXPECT_FALSE(std::filesystem::exists(fresh));
        EXPECT_EQ(hidden_files(), std::vector<std::string>{});
    }
}

TEST(OutputFile, AMovedFileIsClosedOnceByItsLastOwner) {
    const std::string path = support::temp_path("moved.bin");
    output_file::File a = create(path);
    ASSERT_TRUE(a.is_open());
    const int fd = a.descriptor();
    output_file::File b = std::move(a);
    // Looking at a moved-from File is intended here: it must have given up the descriptor, or two
    // owners would close the same one.
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(b.descriptor(), fd);
    output_file::File c;
    c = std::move(b);
    EXPECT_FALSE(b.is_open());
    EXPECT_EQ(c.write(bytes_of("moved")), 5u);
    EXPECT_TRUE(c.commit());
    EXPECT_EQ(text_of(path), "moved");
    // A file that takes another's place closes its own first.
    output_file::File d = create(support::temp_path("replaced.bin"));
    ASSERT_TRUE(d.is_open());
    // d still has an uncommitted file, which must be removed before it takes over. c brings a
    // descriptor that is still open although its file was committed.
    d = std::move(c);
    EXPECT_EQ(d.descriptor(), fd);
    EXPECT_FALSE(std::filesystem::exists(support::temp_path("replaced.bin")));
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST(OutputFile, TwoNewFilesForOneNameLastCommitWins) {
    const std::string path = support::temp_path("both.bin");
    output_file::File one = create(path);
    output_file::File two = create(path);
    ASSERT_TRUE(one.is_open());
    ASSERT_TRUE(two.is_open());
    // Each pending file needs a hidden name of its own, or the two writers would share one file.
    EXPECT_EQ(hidden_files().size(), 2u);
    EXPECT_EQ(one.write(bytes_of("aa")), 2u);
    EXPECT_EQ(two.write(bytes_of("b")), 1u);
    EXPECT_TRUE(two.commit());
    EXPECT_EQ(text_of(path), "b");
    // A commit replaces the whole file, so the later one leaves "aa" with nothing of "b", although
    // its File was created first.
    EXPECT_TRUE(one.commit());
    EXPECT_EQ(text_of(path), "aa");
    one.close();
    two.close();
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST(OutputFile, ALinkedNameReplacesTheFileTheLinkPointsTo) {
    namespace fs = std::filesystem;
    fs::create_directories(support::temp_path("target"));
    const std::string target = support::temp_path("target/real.bin");
    const std::string link = support::temp_path("link.bin");
    const std::string dangling = support::temp_path("dangling.bin");
    put_text(target, "old");
    // A relative link counts from the directory that holds it, not from the current one, so its
    // target has to be worked out from there. The second link points to a file that does not exist
    // yet and must be created in the target directory.
    fs::create_symlink("target/real.bin", link);
    fs::create_symlink("target/made.bin", dangling);
    for (const std::string& name : {link, dangling}) {
        SCOPED_TRACE(name);
        output_file::File f = create(name);
        ASSERT_TRUE(f.is_open());
        // The new file waits beside the target, so that the rename stays in one directory.
        EXPECT_EQ(support::hidden_files(support::temp_path("target")).size(), 1u);
        EXPECT_EQ(f.write(bytes_of("new")), 3u);
        EXPECT_TRUE(f.commit());
        // Renaming onto the link's own name would turn it into a regular file and leave the target
        // old.
        EXPECT_TRUE(fs::is_symlink(name));
        EXPECT_EQ(text_of(name), "new");
    }
    EXPECT_EQ(text_of(target), "new");
    EXPECT_EQ(text_of(support::temp_path("target/made.bin")), "new");
    EXPECT_EQ(support::hidden_files(support::temp_path("target")), std::vector<std::string>{});
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST(OutputFile, ANameThatIsNoRegularFileIsWrittenDirectly) {
    const std::string fifo = support::temp_path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing normally waits for a reader, so one is opened first; O_NONBLOCK
    // lets it open with no writer there.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const std::string& name : {std::string("/dev/null"), fifo}) {
        SCOPED_TRACE(name);
        output_file::File f = create(name);
        ASSERT_TRUE(f.is_open());
        EXPECT_EQ(f.write(bytes_of("data")), 4u);
        EXPECT_TRUE(f.commit());
    }
    char got[8] = {};
    // The writer is closed by now, but the pipe keeps its bytes while the reader is open. Four
    // arrive although eight were asked for.
    EXPECT_EQ(::read(reader, got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "data");
    ::close(reader);
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST(OutputFile, AFileThatCannotBeWrittenIsNotReplaced) {
    // Root writes any file: as root the child becomes "nobody", in a
    // directory nobody may write, beside a file of nobody's that nobody may
    // not write.
    const std::string dir = support::temp_path("read-only");
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/read-only.bin";
    put_text(path, "mine");
    ::chmod(path.c_str(), 0444);
    // Giving up root cannot be undone, so it happens in a child. Status 20 or 21 means the
    // preparation failed, 10 that the file was opened, and 0 that it was refused as expected.
    const auto r = support::run_child([&] {
        if (::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (::chown(dir.c_str(), kNobody, kNobody) != 0 || ::chown(path.c_str(), kNobody, kNobody) != 0) return 20;
            // The user comes last: once setuid has dropped root, the process may no longer change
            // its groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 21;
        }
        // The directory would allow a rename over the file, so create has to respect the
        // permissions of the file itself.
        return create(path).is_open() ? 10 : 0;
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text_of(path), "mine");
    EXPECT_EQ(support::hidden_files(dir), std::vector<std::string>{});
}

TEST(OutputFile, FailuresReturnNotOpenOrMinusOne) {
    // A missing directory is not created on the way.
    EXPECT_FALSE(create(support::temp_path("no-such-dir/x.fli")).is_open());
    EXPECT_FALSE(create(support::temp_path("")).is_open());  // a directory
    EXPECT_FALSE(create("").is_open());
    EXPECT_FALSE(output_file::File::create(nullptr).is_open());
    output_file::File f = create(support::temp_path("seek.bin"));
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(f.seek(-1, output_file::Seek::kFromStart), -1);
}

TEST(OutputFile, ANewFileGetsMode0666LessTheUmaskAndAReplacedFileKeepsItsBits) {
    // The umask belongs to the whole process, so it is put back before the first ASSERT can leave
    // the test.
    const mode_t old = ::umask(027);
    const std::string path = support::temp_path("mode.bin");
    const std::string kept = support::temp_path("kept-mode.bin");
    put_text(kept, "x");
    ::chmod(kept.c_str(), 0604);
    for (const std::string& name : {path, kept}) EXPECT_TRUE(create(name).commit());
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 0666 without the bits of 027 is 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    // The umask would have cut 0604 down to 0600, so the read bit for others shows that the mode
    // was taken over from the old file.
    EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST(OutputFile, BackslashesSeparateDirectories) {
    std::filesystem::create_directories(support::temp_path("sub"));
    const std::string dos = support::temp_path("sub") + "\\OUT.FLI";
    EXPECT_TRUE(create(dos).commit());
    // Were the backslash kept as an ordinary character, the file would lie beside the directory
    // under the name "sub\OUT.FLI".
    EXPECT_TRUE(std::filesystem::exists(support::temp_path("sub/OUT.FLI")));
}

TEST(OutputFile, NeverTakesDescriptorZeroWhenStandardInputIsClosed) {
    const std::string path = support::temp_path("stdin-closed.bin");
    // Closing descriptor 0 would affect every later test, hence the child; each failing step
    // returns its own status.
    const auto r = support::run_child([&] {
        ::close(0);
        output_file::File f = create(path);
        // The system hands out the lowest free number, which is 0 here, so create must end up on
        // another one.
        if (!f.is_open() || f.descriptor() == 0) return 10;
        if (::fcntl(0, F_GETFD) != -1) return 11;  // 0 is left closed
        // Checked again for this case, because a descriptor duplicated to a higher number does not
        // inherit the flag by itself.
        if (!(::fcntl(f.descriptor(), F_GETFD) & FD_CLOEXEC)) return 12;
        if (f.write(bytes_of("1234")) != 4u) return 13;
        if (!f.commit()) return 14;
        return 0;
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(support::read_file(path).size(), 4u);
}

}  // namespace
