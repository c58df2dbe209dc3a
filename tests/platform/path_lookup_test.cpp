// DOS names found on a file system that tells upper from lower case.
#include "platform/path_lookup.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/slidewriter.hpp"

namespace {

namespace fs = std::filesystem;

class PathLookup : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"dir", "Sub", "Sub/Deeper", "two", "aRT", "arT", "m1", "m1/Deep", "M1", "M1/deep"})
            fs::create_directory(root_ / d);
        for (const char* f : {"house.slb", "House.lib", "hOUSE.lib", "ABC.txt", "abc.txt", "dir/frame.sld",
                              "Sub/Deeper/x.Rnd", "two/a", "two/A", "two/b.B", "aRT/y", "arT/y", "arT/x.sld",
                              "M1/deep/file"})
            touch(f);
        old_cwd_ = fs::current_path();
    }
    void TearDown() override { fs::current_path(old_cwd_); }

    void touch(const std::string& rel) { std::ofstream(root_ / rel) << rel; }
    std::string root() const { return root_.path().string(); }

    support::ScratchDir root_;
    fs::path old_cwd_;
};

const std::pair<const char*, const char*> kRelative[] = {
    {"HOUSE.SLB", "house.slb"},
    {"house.slb", "house.slb"},
    {"HOUSE.LIB", "House.lib"},  // House.lib and hOUSE.lib: the first in byte order
    {"abc.txt", "abc.txt"},      // an exact match wins over ABC.txt, which sorts first
    {"ABC.TXT", "ABC.txt"},
    {"DIR\\FRAME.SLD", "dir/frame.sld"},
    {"DIR/FRAME.SLD", "dir/frame.sld"},
    {"SUB\\DEEPER\\X.RND", "Sub/Deeper/x.Rnd"},
    {".\\DIR\\..\\HOUSE.SLB", "./dir/../house.slb"},
    {"DIR\\\\FRAME.SLD", "dir//frame.sld"},  // empty component kept
    {"DIR\\", "dir/"},
    {"TWO\\A", "two/A"},  // "A" exists exactly
    {"TWO\\B.b", "two/b.B"},
    {"NEW.FLI", "NEW.FLI"},                  // nothing matches: kept as written
    {"DIR\\NEW.SLD", "dir/NEW.SLD"},
    {"NODIR\\HOUSE.SLB", "NODIR/HOUSE.SLB"},  // nothing after an unmatched component is looked up
    {"HOUSE.SLB\\X", "house.slb/X"},
    {"HOUSE.SL", "HOUSE.SL"},  // no prefix matching
    // Several spellings of a directory: each is tried until the rest is found.
    {"ART\\X.SLD", "arT/x.sld"},      // aRT sorts first but holds no x.sld
    {"ART\\Y", "aRT/y"},              // both hold y: the first in byte order
    {"arT\\Y", "arT/y"},              // the exact spelling first
    {"M1\\DEEP\\FILE", "M1/deep/file"},
    {"m1\\DEEP\\FILE", "M1/deep/file"},  // exact m1, then Deep, lead nowhere: back up to M1
    {"ART\\NEW.FLI", "aRT/NEW.FLI"},  // found nowhere: the first choices, the new name as written
    {"arT\\NEW.FLI", "arT/NEW.FLI"},
    {"m1\\DEEP\\NEW", "m1/Deep/NEW"},
    {"", ""},
};

TEST_F(PathLookup, RelativeNamesResolveInTheCurrentDirectory) {
    fs::current_path(root_.path());
    for (const auto& [name, want] : kRelative) EXPECT_EQ(path_lookup::resolve(name), want) << name;
}

// Clocks for the cache: one by which every directory changed long ago, so
// that every listing is kept, and one by which none has settled yet.
int64_t long_after() { return std::numeric_limits<int64_t>::max() / 2; }
int64_t long_before() { return 0; }

TEST_F(PathLookup, LookupsThroughACacheGiveWhatLookupsWithoutOneGive) {
    fs::current_path(root_.path());
    for (const path_lookup::NameCache::Clock& clock : std::vector<path_lookup::NameCache::Clock>{long_after, long_before, nullptr}) {
        path_lookup::NameCache cache(clock);
        // Twice: the second round from the listings kept in the first.
        for (int round = 0; round < 2; ++round) {
            for (const auto& [name, want] : kRelative) EXPECT_EQ(path_lookup::resolve(name, &cache), want) << name;
            for (const auto& [name, want] : kRelative) {
                if (*name == '\0') continue;
                EXPECT_EQ(path_lookup::resolve(root() + "\\" + name, &cache), root() + "/" + want) << name;
            }
        }
    }
}

// Waits until a change made now gets other time stamps than the directory
// DIR has, so that the kept listing's times must tell the change.
void wait_for_a_later_stamp(const fs::path& dir) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    const int64_t last = std::max(ns(st.st_mtim), ns(st.st_ctim));
    for (timespec now{}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && ns(now) <= last;) {
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

// A listing is trusted for a while: the directory changed meanwhile, the
// kept listing still answers without a look at it; once the time is past,
// the change is seen.
TEST_F(PathLookup, AKeptListingGivesWayToTheDirectoryChangedOnceItsTrustIsPast) {
    fs::current_path(root_.path());
    int64_t now = long_after();  // every directory settled
    path_lookup::NameCache cache([&now] { return now; });
    EXPECT_EQ(path_lookup::resolve("HOUSE.SLB", &cache), "house.slb");
    const uint64_t first_reads = cache.directories_read();
    EXPECT_EQ(path_lookup::resolve("HOUSE.SLB", &cache), "house.slb");
    EXPECT_EQ(path_lookup::resolve("ABC.TXT", &cache), "ABC.txt");
    EXPECT_EQ(cache.directories_read(), first_reads) << "a kept listing is not read again";
    EXPECT_EQ(cache.directories_checked(), 0u) << "nor checked while it is trusted";

    struct Change {
        const char* what;
        std::function<void()> make;
        const char* want;  // HOUSE.SLB resolved after the change
    };
    const Change changes[] = {
        {"a spelling that sorts first added", [&] { touch("House.slb"); }, "House.slb"},
        {"it removed again", [&] { fs::remove(root_ / "House.slb"); }, "house.slb"},
        {"the file renamed", [&] { fs::rename(root_ / "house.slb", root_ / "hOUSE.slb"); }, "hOUSE.slb"},
        {"the exact spelling added", [&] { touch("HOUSE.SLB"); }, "HOUSE.SLB"},
        {"every spelling removed", [&] { fs::remove(root_ / "HOUSE.SLB"); fs::remove(root_ / "hOUSE.slb"); }, "HOUSE.SLB"},
    };
    std::string before = "house.slb";
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        wait_for_a_later_stamp(root_.path());
        change.make();
        EXPECT_EQ(path_lookup::resolve("HOUSE.SLB", &cache), before) << "within the trust";
        now += path_lookup::NameCache::kTrustNs - 1;
        EXPECT_EQ(path_lookup::resolve("HOUSE.SLB", &cache), before) << "at the end of the trust";
        now += 1;
        const uint64_t checked = cache.directories_checked();
        EXPECT_EQ(path_lookup::resolve("HOUSE.SLB", &cache), change.want);
        EXPECT_EQ(cache.directories_checked(), checked + 1);
        EXPECT_EQ(path_lookup::resolve("HOUSE.SLB"), change.want);
        before = change.want;
    }

    // The current directory moved elsewhere: the listing of "" is not that one.
    fs::current_path(root_ / "dir");
    now += path_lookup::NameCache::kTrustNs;
    EXPECT_EQ(path_lookup::resolve("FRAME.SLD", &cache), "frame.sld");
    // A clock that goes back ends the trust.
    wait_for_a_later_stamp(root_ / "dir");
    touch("dir/frame2.sld");
    now -= 1;
    EXPECT_EQ(path_lookup::resolve("FRAME2.SLD", &cache), "frame2.sld");
}

// Opening a file looks again at once when what trusted listings tell finds
// no regular file: a failure is told of the directory as it is, and a file
// that moved to another spelling is found. What the listings found as a
// regular file is opened without a look at the directory.
TEST_F(PathLookup, OpeningLooksAgainWhenTrustedListingsFindNoRegularFile) {
    fs::current_path(root_.path());
    path_lookup::NameCache cache([] { return long_after(); });  // trusted throughout
    struct Change {
        const char* what;
        std::function<void()> make;
        const char* name;
        path_lookup::OpenFailure failure;
        const char* path;  // what is opened
    };
    const Change changes[] = {
        {"nothing changed", [] {}, "ABC.TXT", path_lookup::OpenFailure::kNone, "ABC.txt"},
        {"the file renamed", [&] { fs::rename(root_ / "ABC.txt", root_ / "aBC.txt"); }, "ABC.TXT",
         path_lookup::OpenFailure::kNone, "aBC.txt"},
        {"the file removed", [&] { fs::remove(root_ / "aBC.txt"); }, "ABC.TXT", path_lookup::OpenFailure::kNone, "abc.txt"},
        {"every spelling removed", [&] { fs::remove(root_ / "abc.txt"); }, "ABC.TXT", path_lookup::OpenFailure::kNotFound, ""},
        {"a file made where there was none", [&] { touch("Abc.txt"); }, "ABC.TXT", path_lookup::OpenFailure::kNone,
         "Abc.txt"},
        {"a directory in its place", [&] { fs::remove(root_ / "Abc.txt"); fs::create_directory(root_ / "Abc.txt"); },
         "ABC.TXT", path_lookup::OpenFailure::kNotRegular, ""},
        {"a FIFO in the place of a file", [&] {
             fs::remove(root_ / "house.slb");
             ASSERT_EQ(::mkfifo((root_ / "house.slb").c_str(), 0600), 0);
         },
         "HOUSE.SLB", path_lookup::OpenFailure::kNotRegular, ""},
    };
    // Every name is first opened as the directory was, so that its listing is kept.
    for (const char* name : {"ABC.TXT", "HOUSE.SLB"}) ASSERT_TRUE(path_lookup::open_regular(name, "", &cache).is_open());
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        wait_for_a_later_stamp(root_.path());
        change.make();
        const path_lookup::ReadOnlyFile file = path_lookup::open_regular(change.name, "", &cache);
        EXPECT_EQ(file.failure(), change.failure);
        EXPECT_EQ(file.path(), change.path);
    }
}

// A listing read while its directory was still changing is not checked
// against the directory's times, which might not show a change made right
// after: once its trust is past, it is read again. A settled one is only
// checked.
TEST_F(PathLookup, AListingOfADirectoryChangedLatelyIsReadAgainOnceItsTrustIsPast) {
    fs::current_path(root_.path());
    int64_t now = long_before();
    path_lookup::NameCache fresh([&now] { return now; });
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(path_lookup::resolve("HOUSE.SLB", &fresh), "house.slb");
        EXPECT_EQ(path_lookup::resolve("ABC.TXT", &fresh), "ABC.txt");
        EXPECT_EQ(fresh.directories_read(), static_cast<uint64_t>(k));
        now += path_lookup::NameCache::kTrustNs;
    }
    EXPECT_EQ(fresh.directories_checked(), 0u);
    now = long_after();
    path_lookup::NameCache settled([&now] { return now; });
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(path_lookup::resolve("HOUSE.SLB", &settled), "house.slb");
        now += path_lookup::NameCache::kTrustNs;
    }
    EXPECT_EQ(settled.directories_read(), 1u);
    EXPECT_EQ(settled.directories_checked(), 2u);
    // A directory that cannot be read is looked at afresh each time.
    EXPECT_EQ(path_lookup::resolve("NODIR\\X", &settled), "NODIR/X");
    EXPECT_EQ(path_lookup::resolve("HOUSE.SLB\\X", &settled), "house.slb/X");
}

TEST_F(PathLookup, AbsoluteNamesResolveFromTheRoot) {
    for (const auto& [name, want] : kRelative) {
        if (*name == '\0') continue;
        std::string backslashed = root() + "\\" + name;
        EXPECT_EQ(path_lookup::resolve(backslashed), root() + "/" + want) << name;
    }
    // A leading backslash is the root directory.
    std::string dos = root();
    for (char& c : dos)
        if (c == '/') c = '\\';
    EXPECT_EQ(path_lookup::resolve(dos + "\\HOUSE.SLB"), root() + "/house.slb");
}

TEST_F(PathLookup, OnlyAsciiLettersFoldTogether) {
    touch("\xe4x.txt");
    fs::current_path(root_.path());
    EXPECT_EQ(path_lookup::resolve("\xc4X.TXT"), "\xc4X.TXT");  // no folding above 127
    EXPECT_EQ(path_lookup::resolve("\xe4X.TXT"), "\xe4x.txt");
}

// Every level holds the eight spellings of "abc", each a link to the next
// level: 8^12 paths to try for a name that is in none of them. The search
// gives up within its budget and answers with the first choices.
TEST_F(PathLookup, SearchOverManySpellingsIsBounded) {
    constexpr int kLevels = 12;
    for (int k = 0; k <= kLevels; ++k) fs::create_directory(root_ / ("level" + std::to_string(k)));
    std::string name;
    for (int k = 0; k < kLevels; ++k) {
        for (int variant = 0; variant < 8; ++variant) {
            std::string spelling = "abc";
            for (int b = 0; b < 3; ++b)
                if (variant & (1 << b)) spelling[b] = static_cast<char>(spelling[b] - 'a' + 'A');
            fs::create_directory_symlink(root_ / ("level" + std::to_string(k + 1)),
                                         root_ / ("level" + std::to_string(k)) / spelling);
        }
        name += "aBc\\";
    }
    touch("level12/there");
    fs::current_path(root_ / "level0");
    std::string first_choices;
    for (int k = 0; k < kLevels; ++k) first_choices += "aBc/";
    EXPECT_EQ(path_lookup::resolve(name + "MISSING"), first_choices + "MISSING");
    EXPECT_EQ(path_lookup::resolve(name + "THERE"), first_choices + "there");
    // Kept listings change nothing of that: the budget counts lookups, not reads.
    path_lookup::NameCache cache(&long_after);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(path_lookup::resolve(name + "MISSING", &cache), first_choices + "MISSING");
        EXPECT_EQ(path_lookup::resolve(name + "THERE", &cache), first_choices + "there");
    }
}

TEST(PathLookupFind, CurrentDirectoryFirstThenTheOtherDirectory) {
    support::ScratchDir root;
    for (const char* d : {"list", "list/Sub"}) fs::create_directory(root / d);
    for (const char* f : {"a.sld", "list/a.sld", "list/b.sld", "list/Sub/c.rnd"}) std::ofstream(root / f) << f;
    const fs::path old_cwd = fs::current_path();
    fs::current_path(root.path());
    const std::string abs_b = (root / "list" / "b.sld").string();
    struct Case {
        const char* name;
        std::string also_in;
        std::string want;
    };
    const Case cases[] = {
        {"A.SLD", "list", "a.sld"},                // found here: the other directory is not looked at
        {"B.SLD", "list", "list/b.sld"},
        {"SUB\\C.RND", "LIST", "list/Sub/c.rnd"},  // the other directory is resolved too
        {"B.SLD", "", "B.SLD"},                    // no other directory
        {"D.SLD", "list", "D.SLD"},                // found nowhere: as resolve gives it
        {"", "list", ""},                          // an empty name is not the other directory itself
        {"/B.SLD", "list", "/B.SLD"},              // an absolute name stays absolute
        {abs_b.c_str(), "elsewhere", abs_b},
    };
    path_lookup::NameCache cache;
    for (const Case& c : cases) {
        EXPECT_EQ(path_lookup::find(c.name, c.also_in), c.want) << c.name << " in " << c.also_in;
        EXPECT_EQ(path_lookup::find(c.name, c.also_in, &cache), c.want) << c.name << " in " << c.also_in;
    }
    fs::current_path(old_cwd);
}

TEST(PathLookupFind, DirectoryOfAName) {
    const std::pair<const char*, const char*> cases[] = {
        {"show.lst", ""},          {"examples/show.lst", "examples"}, {"a\\b\\list", "a\\b"},
        {"/show.lst", "/"},        {"/x/y/list", "/x/y"},             {"dir/", "dir"},
        {"", ""},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(path_lookup::directory_of(name), want) << name;
}

TEST(PathLookupFind, OnlyRegularFilesAreOpenedForReading) {
    support::ScratchDir root;
    std::ofstream(root / "plain.rnd") << "bytes";
    fs::create_directory(root / "dir.rnd");
    fs::create_symlink("/dev/zero", root / "zero.rnd");
    fs::create_symlink(root / "plain.rnd", root / "link.rnd");
    const std::string dir = root.path().string();
    for (const char* refused : {"DIR.RND", "ZERO.RND", "MISSING.RND"})
        EXPECT_EQ(path_lookup::open_for_reading(refused, dir), nullptr) << refused;
    EXPECT_EQ(path_lookup::open_for_reading("/dev/zero", ""), nullptr);
    for (const char* opened : {"PLAIN.RND", "LINK.RND"}) {
        const process::FilePtr f = path_lookup::open_for_reading(opened, dir);
        ASSERT_NE(f, nullptr) << opened;
        char text[8] = {};
        EXPECT_EQ(std::fread(text, 1, sizeof text, f.get()), 5u);
        EXPECT_STREQ(text, "bytes");
    }
}

TEST(PathLookupFind, RegularFilesAreReadAtAnyOffset) {
    support::ScratchDir root;
    std::ofstream(root / "plain.sld") << "0123456789";
    fs::create_directory(root / "dir.sld");
    fs::create_symlink("/dev/zero", root / "zero.sld");
    const std::string dir = root.path().string();
    for (const char* refused : {"DIR.SLD", "ZERO.SLD", "MISSING.SLD"})
        EXPECT_FALSE(path_lookup::open_regular(refused, dir).is_open()) << refused;
    const path_lookup::ReadOnlyFile file = path_lookup::open_regular("PLAIN.SLD", dir);
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.path(), dir + "/plain.sld");
    EXPECT_EQ(file.status().st_size, 10);
    struct Case {
        uint64_t offset;
        size_t asked;
        std::string want;
    };
    const Case cases[] = {
        {0, 4, "0123"}, {6, 10, "6789"}, {9, 1, "9"}, {10, 5, ""}, {1u << 31, 5, ""}, {UINT64_MAX - 2, 5, ""}, {3, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.asked);
        const size_t got = file.read_at(c.offset, bytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got)), c.want) << c.offset;
    }
}

// The size fstat gave at the open only tells where a read may stop asking:
// a file that grew or shrank since is read as it now is.
TEST(PathLookupFind, AFileIsReadAsItIsWhenRead) {
    support::ScratchDir root;
    const fs::path path = root / "grows.rnd";
    std::ofstream(path) << "0123456789";
    const path_lookup::ReadOnlyFile file = path_lookup::open_regular(path.string(), "");
    ASSERT_TRUE(file.is_open());
    ASSERT_EQ(file.status().st_size, 10);
    const auto read_from = [&file](uint64_t offset, size_t asked) {
        std::string text(asked, '\0');
        text.resize(file.read_at(offset, {reinterpret_cast<uint8_t*>(text.data()), asked}));
        return text;
    };
    EXPECT_EQ(read_from(0, 11), "0123456789");
    std::ofstream(path, std::ios::app) << "abcde";
    EXPECT_EQ(read_from(0, 11), "0123456789a");
    EXPECT_EQ(read_from(0, 64), "0123456789abcde");
    EXPECT_EQ(read_from(12, 64), "cde");
    fs::resize_file(path, 4);
    EXPECT_EQ(read_from(0, 64), "0123");
    EXPECT_EQ(read_from(6, 64), "");
}

TEST_F(PathLookup, OpenOpensTheResolvedFile) {
    fs::current_path(root_.path());
    {
        const process::FilePtr f = path_lookup::open("SUB\\DEEPER\\X.RND", "rb");
        ASSERT_NE(f, nullptr);
        char text[32] = {};
        EXPECT_EQ(std::fread(text, 1, sizeof text - 1, f.get()), 16u);
        EXPECT_STREQ(text, "Sub/Deeper/x.Rnd");
    }
    EXPECT_EQ(path_lookup::open("MISSING.SLD", "rb"), nullptr);
    EXPECT_EQ(path_lookup::open(nullptr, "rb"), nullptr);

    // Writing a new file creates it under the name as written.
    EXPECT_NE(path_lookup::open("DIR\\OUT.FLI", "wb"), nullptr);
    EXPECT_TRUE(fs::exists(root_ / "dir" / "OUT.FLI"));
}

}  // namespace
