// DOS names found on a file system that tells upper from lower case.
#include "platform/dosname.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/slidewriter.hpp"

namespace {

namespace fs = std::filesystem;

class Dosname : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"dir", "Sub", "Sub/Deeper", "two"}) fs::create_directory(root_ / d);
        for (const char* f : {"house.slb", "House.lib", "hOUSE.lib", "ABC.txt", "abc.txt", "dir/frame.sld",
                              "Sub/Deeper/x.Rnd", "two/a", "two/A", "two/b.B"})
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
    {"", ""},
};

TEST_F(Dosname, RelativeNamesResolveInTheCurrentDirectory) {
    fs::current_path(root_.path());
    for (const auto& [name, want] : kRelative) EXPECT_EQ(dosname::RESOLVE(name), want) << name;
}

TEST_F(Dosname, AbsoluteNamesResolveFromTheRoot) {
    for (const auto& [name, want] : kRelative) {
        if (*name == '\0') continue;
        std::string backslashed = root() + "\\" + name;
        EXPECT_EQ(dosname::RESOLVE(backslashed.c_str()), root() + "/" + want) << name;
    }
    // A leading backslash is the root directory.
    std::string dos = root();
    for (char& c : dos)
        if (c == '/') c = '\\';
    EXPECT_EQ(dosname::RESOLVE((dos + "\\HOUSE.SLB").c_str()), root() + "/house.slb");
}

TEST_F(Dosname, OnlyAsciiLettersFoldTogether) {
    touch("\xe4x.txt");
    fs::current_path(root_.path());
    EXPECT_EQ(dosname::RESOLVE("\xc4X.TXT"), "\xc4X.TXT");  // no folding above 127
    EXPECT_EQ(dosname::RESOLVE("\xe4X.TXT"), "\xe4x.txt");
}

TEST_F(Dosname, DosFopenOpensTheResolvedFile) {
    fs::current_path(root_.path());
    std::FILE* f = dosname::DOS_FOPEN("SUB\\DEEPER\\X.RND", "rb");
    ASSERT_NE(f, nullptr);
    char text[32] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, f), 16u);
    EXPECT_STREQ(text, "Sub/Deeper/x.Rnd");
    std::fclose(f);

    EXPECT_EQ(dosname::DOS_FOPEN("MISSING.SLD", "rb"), nullptr);
    EXPECT_EQ(dosname::DOS_FOPEN(nullptr, "rb"), nullptr);

    // Writing a new file creates it under the name as written.
    f = dosname::DOS_FOPEN("DIR\\OUT.FLI", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(root_ / "dir" / "OUT.FLI"));
}

}  // namespace
