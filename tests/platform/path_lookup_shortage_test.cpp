// Finding and opening files when the process runs short: a lookup or an open
// that finds no descriptor left says so, and is not taken for a missing file; memory
// that runs out comes out as std::bad_alloc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "descriptor_shortage.hpp"
#include "platform/path_lookup.hpp"
#include "support/slidewriter.hpp"

namespace {

namespace fs = std::filesystem;
using descriptortest::DescriptorShortage;
using path_lookup::OpenFailure;

std::string text_of(const path_lookup::ReadOnlyFile& file) {
    std::string text(64, '\0');
    text.resize(file.read_at(0, {reinterpret_cast<uint8_t*>(text.data()), text.size()}));
    return text;
}

class PathLookupShortage : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(root_ / "Sub");
        for (const char* f : {"GEARS.SLD", "surf01.rnd", "Sub/deep.sld"}) std::ofstream(root_ / f) << f;
        fs::create_directory(root_ / "dir.sld");
    }
    std::string root() const { return root_.path().string(); }

    struct Case {
        const char* what;
        std::string name;
        std::string also_in;
        const char* text;  // what the file holds
    };
    // Each reaches its file another way: as written (only the open needs a
    // descriptor), through a search of a directory for another case, and from
    // the other directory after a search of the current one.
    std::vector<Case> cases() const {
        return {
            {"as written", root() + "/GEARS.SLD", "", "GEARS.SLD"},
            {"another case", root() + "/SURF01.RND", "", "surf01.rnd"},
            {"a directory of another case", root() + "\\SUB\\DEEP.SLD", "", "Sub/deep.sld"},
            {"from the other directory", "SURF01.RND", root(), "surf01.rnd"},
        };
    }

    support::ScratchDir root_;
};

TEST_F(PathLookupShortage, NoDescriptorLeftIsToldApartFromAMissingFile) {
    path_lookup::Directories directories;
    std::vector<path_lookup::Location> found_before;  // with descriptors to spare
    for (const Case& c : cases()) found_before.push_back(path_lookup::Directories().locate(c.name, c.also_in));
    {
        DescriptorShortage shortage;
        ASSERT_GT(shortage.taken(), 0u);
        const std::vector<Case> all = cases();
        for (size_t k = 0; k < all.size(); ++k) {
            const Case& c = all[k];
            SCOPED_TRACE(c.what);
            // Found now (as written, lstat needs no descriptor; another case
            // needs the directory read) or before: the open cannot be made.
            for (const path_lookup::Location& file : {directories.locate(c.name, c.also_in), found_before[k]}) {
                const path_lookup::ReadOnlyFile opened = path_lookup::open_regular(file);
                EXPECT_FALSE(opened.is_open());
                EXPECT_EQ(opened.failure(), OpenFailure::kOutOfDescriptors);
            }
        }
    }
    // Descriptors free again: the same object finds every file, so none of
    // the directories it could not read was kept as empty.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const path_lookup::ReadOnlyFile file = path_lookup::open_regular(directories.locate(c.name, c.also_in));
        ASSERT_TRUE(file.is_open());
        EXPECT_EQ(file.failure(), OpenFailure::kNone);
        EXPECT_EQ(text_of(file), c.text);
    }
    // The other failures are what they were.
    struct Failing {
        std::string name;
        OpenFailure failure;
    };
    const Failing failing[] = {
        {root() + "/MISSING.SLD", OpenFailure::kNotFound},
        {root() + "/NODIR/GEARS.SLD", OpenFailure::kNotFound},
        {root() + "/DIR.SLD", OpenFailure::kNotRegular},
        {"/dev/null", OpenFailure::kNotRegular},
    };
    for (const Failing& r : failing)
        EXPECT_EQ(path_lookup::open_regular(directories.locate(r.name, "")).failure(), r.failure) << r.name;
    if (::geteuid() != 0) {
        std::ofstream(root_ / "locked.sld") << "locked";
        fs::permissions(root_ / "locked.sld", fs::perms::none);
        EXPECT_EQ(path_lookup::open_regular(directories.locate(root() + "/locked.sld", "")).failure(), OpenFailure::kOther);
    }
}

// Found before the shortage, a name that is missing or no regular file is
// still told as such: only a file to be opened lacks a descriptor.
// (The missing names are relative: a search that finds nothing backs up
// through every directory above for other spellings of it.)
TEST_F(PathLookupShortage, WhatWasFoundBeforeStillTellsAMissingFile) {
    const fs::path old_cwd = fs::current_path();
    fs::current_path(root_.path());
    path_lookup::Directories directories;
    const std::pair<const char*, OpenFailure> not_files[] = {
        {"MISSING.SLD", OpenFailure::kNotFound},
        {"SUB\\MISSING.SLD", OpenFailure::kNotFound},
        {"DIR.SLD", OpenFailure::kNotRegular},
    };
    std::vector<path_lookup::Location> found;
    for (const auto& [name, failure] : not_files) found.push_back(directories.locate(name, ""));
    for (const Case& c : cases()) ASSERT_TRUE(path_lookup::open_regular(directories.locate(c.name, c.also_in)).is_open());
    const uint64_t reads = directories.directories_read();
    {
        DescriptorShortage shortage;
        for (size_t k = 0; k < found.size(); ++k)
            EXPECT_EQ(path_lookup::open_regular(found[k]).failure(), not_files[k].second) << not_files[k].first;
        // Looked up again through directories read before: the same.
        for (const auto& [name, failure] : not_files)
            EXPECT_EQ(path_lookup::open_regular(directories.locate(name, "")).failure(), failure) << name;
        for (const Case& c : cases())
            EXPECT_EQ(path_lookup::open_regular(directories.locate(c.name, c.also_in)).failure(),
                      OpenFailure::kOutOfDescriptors)
                << c.what;
    }
    EXPECT_EQ(directories.directories_read(), reads);
    fs::current_path(old_cwd);
}

#if !defined(__SANITIZE_ADDRESS__)
// Maps the stack the next calls will need, below the caller's frame: once
// the address space is capped, a stack that grows faults.
[[gnu::noinline]] void map_stack_below() {
    volatile char stack[256 * 1024];
    for (size_t i = 0; i < sizeof stack; i += 4096) stack[i] = 0;
}

// Memory that runs out, for real: a forked child takes a reserve, lowers its
// address space limit to what it maps then and takes every free block of its
// heap, keeping CUSHION bytes back for the lookup's own small allocations;
// then it runs BODY, which may hand the reserve back with GIVE_BACK. The
// child's exit status is what BODY returns, 100 when BODY lets a
// std::bad_alloc out and 101 for any other exception; 200 + the signal's
// number when it was killed.
using Body = std::function<int(const std::function<void()>& give_back)>;

int out_of_memory_in_child(size_t cushion, const Body& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        map_stack_below();
        // volatile: the compiler may not drop an allocation it sees freed unused
        void* volatile reserve = std::malloc(size_t{1} << 20);
        void* volatile kept_back = std::malloc(cushion);
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        if (reserve == nullptr || pages <= 0) ::_exit(102);
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(102);
        // Halving sizes, then every size class of the small blocks, which
        // are kept apart by size.
        for (size_t size = size_t{1} << 20; size >= 8; size = size > 2048 ? size / 2 : size - 8)
            while (void* block = std::malloc(size)) *static_cast<volatile char*>(block) = 0;
        std::free(kept_back);
        int status = 101;
        try {
            status = body([&reserve] {
                std::free(reserve);
                reserve = nullptr;
            });
        } catch (const std::bad_alloc&) {
            status = 100;
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

#endif

TEST_F(PathLookupShortage, MemoryThatRunsOutIsThrownAsBadAlloc) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process when it has no memory, instead of failing the call";
#else
    // Short names, run from the directory, so that the lookup itself needs
    // little memory: what fails is the directory reading (opendir's buffer),
    // the stream (fdopen's) or the listing of a large directory.
    std::ofstream(root_ / "a.rnd") << "a";
    std::ofstream(root_ / "B.RND") << "b";
    constexpr int kMany = 3000;
    const auto many = [](int i, bool upper) {
        char name[16];
        std::snprintf(name, sizeof name, upper ? "MANY/F%04d" : "many/f%04d", i);
        return std::string(name);
    };
    fs::create_directory(root_ / "many");
    for (int i = 0; i < kMany; ++i) std::ofstream(root_ / many(i, false));
    const fs::path old_cwd = fs::current_path();
    fs::current_path(root_.path());
    struct Case {
        const char* what;
        size_t cushion;
        Body body;
        int want;
    };
    const Case cases[] = {
        {"a directory read", 4096, [](const auto&) { return path_lookup::resolve("A.RND") == "a.rnd"; }, 100},
        {"a directory read to be kept", 4096,
         [](const auto&) { return path_lookup::Directories().locate("A.RND", "").path == "a.rnd"; }, 100},
        // The listing of MANY runs out of memory part way; it is then read
        // again, as a whole, once there is memory.
        {"a listing cut short", 48 * 1024,
         [&many](const std::function<void()>& give_back) {
             path_lookup::Directories directories;
             try {
                 (void)directories.locate(many(0, true), "");
                 return 1;
             } catch (const std::bad_alloc&) {
             }
             give_back();
             for (int i = 0; i < kMany; ++i)
                 if (directories.locate(many(i, true), "").path != many(i, false)) return 2;
             return 0;
         },
         0},
    };
    for (const Case& c : cases) EXPECT_EQ(out_of_memory_in_child(c.cushion, c.body), c.want) << c.what;
    // The same calls with memory to spare find their files.
    EXPECT_EQ(path_lookup::resolve("A.RND"), "a.rnd");
    EXPECT_TRUE(path_lookup::open_regular(path_lookup::Directories().locate("B.RND", "")).is_open());
    fs::current_path(old_cwd);
#endif
}

}  // namespace
