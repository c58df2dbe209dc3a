// Names found without regard to case on a file system that tells upper from
// lower case, and the files found opened.
#include "platform/path_lookup.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Names looked up in directories read once give what resolve gives, in the
// first round as in later ones, which read no directory again.
TEST_F(PathLookup, LookupsInDirectoriesReadOnceGiveWhatResolveGives) {
    fs::current_path(root_.path());
    path_lookup::Directories directories;
    uint64_t first_reads = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, want] : kRelative) EXPECT_EQ(directories.locate(name, "").path, want) << name;
        for (const auto& [name, want] : kRelative) {
            if (*name == '\0') continue;
            EXPECT_EQ(directories.locate(root() + "\\" + name, "").path, root() + "/" + want) << name;
        }
        if (round == 0) first_reads = directories.directories_read();
    }
    EXPECT_GT(first_reads, 0u);
    EXPECT_EQ(directories.directories_read(), first_reads);
}

// What was read of a directory is what later lookups through the same object
// see; another object reads the directory as it is then.
TEST_F(PathLookup, DirectoriesAreSeenAsTheyWereWhenFirstRead) {
    fs::current_path(root_.path());
    path_lookup::Directories before;
    EXPECT_EQ(before.locate("HOUSE.SLB", "").path, "house.slb");
    EXPECT_EQ(before.locate("NODIR\\X", "").path, "NODIR/X");
    const uint64_t reads = before.directories_read();
    touch("House.slb");  // a spelling that sorts first
    fs::create_directory(root_ / "nodir");
    touch("nodir/x");
    EXPECT_EQ(before.locate("HOUSE.SLB", "").path, "house.slb");
    EXPECT_EQ(before.locate("NODIR\\X", "").path, "NODIR/X");
    EXPECT_EQ(before.directories_read(), reads);
    path_lookup::Directories after;
    EXPECT_EQ(after.locate("HOUSE.SLB", "").path, "House.slb");
    EXPECT_EQ(after.locate("NODIR\\X", "").path, "nodir/x");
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
// gives up within its budget and returns the first choices.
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
    // Directories read once change nothing of that: the budget counts lookups, not reads.
    path_lookup::Directories directories;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(directories.locate(name + "MISSING", "").path, first_choices + "MISSING");
        EXPECT_EQ(directories.locate(name + "THERE", "").path, first_choices + "there");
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
    path_lookup::Directories directories;
    for (const Case& c : cases) {
        EXPECT_EQ(path_lookup::Directories().locate(c.name, c.also_in).path, c.want) << c.name << " in " << c.also_in;
        EXPECT_EQ(directories.locate(c.name, c.also_in).path, c.want) << c.name << " in " << c.also_in;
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

TEST(PathLookupFind, OnlyRegularFilesAreOpenedAndAreReadAtAnyOffset) {
    support::ScratchDir root;
    std::ofstream(root / "plain.sld") << "0123456789";
    fs::create_directory(root / "dir.sld");
    fs::create_symlink("/dev/zero", root / "zero.sld");
    fs::create_symlink(root / "plain.sld", root / "link.sld");
    ASSERT_EQ(::mkfifo((root / "pipe.sld").c_str(), 0600), 0);
    const std::string dir = root.path().string();
    path_lookup::Directories directories;
    const auto open = [&](const std::string& name) { return path_lookup::open_regular(directories.locate(name, dir)); };
    const std::pair<std::string, path_lookup::OpenFailure> failing[] = {
        {"DIR.SLD", path_lookup::OpenFailure::kNotRegular},
        {"ZERO.SLD", path_lookup::OpenFailure::kNotRegular},
        {"/dev/zero", path_lookup::OpenFailure::kNotRegular},
        {"PIPE.SLD", path_lookup::OpenFailure::kNotRegular},  // opened without waiting for a writer
        {"MISSING.SLD", path_lookup::OpenFailure::kNotFound},
        {"PLAIN.SLD\\X", path_lookup::OpenFailure::kNotFound},
    };
    for (const auto& [name, failure] : failing) {
        const path_lookup::ReadOnlyFile file = open(name);
        EXPECT_FALSE(file.is_open()) << name;
        EXPECT_EQ(file.failure(), failure) << name;
    }
    const path_lookup::Location ran_short{"", path_lookup::OpenFailure::kOutOfDescriptors};
    EXPECT_EQ(path_lookup::open_regular(ran_short).failure(), path_lookup::OpenFailure::kOutOfDescriptors);
    EXPECT_EQ(open("LINK.SLD").path(), dir + "/link.sld");
    const path_lookup::ReadOnlyFile file = open("PLAIN.SLD");
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.failure(), path_lookup::OpenFailure::kNone);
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
    const path_lookup::ReadOnlyFile file = path_lookup::open_regular({path.string()});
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
        const path_lookup::FilePtr f = path_lookup::open("SUB\\DEEPER\\X.RND", "rb");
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
