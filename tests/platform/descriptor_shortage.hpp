// A process that has run out of file descriptors, for real: while a
// DescriptorShortage is in force, every slot of the descriptor table is
// taken, so the next open() or opendir() fails with EMFILE. The soft limit is
// first lowered to a little above the highest descriptor in use, so that
// filling the table takes a few dup() calls, not a million; release() (or
// the end of the object) closes what was taken and puts the limit back.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace descriptortest {

class DescriptorShortage {
public:
    DescriptorShortage() {
        int highest = 2;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
            ADD_FAILURE() << "getrlimit: " << errno;
            return;
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest) + 1 + kSlack);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
            ADD_FAILURE() << "setrlimit: " << errno;
            return;
        }
        lowered_ = true;
        taken_.reserve(static_cast<size_t>(lowered.rlim_cur));
        for (;;) {
            const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) {
                if (errno != EMFILE) ADD_FAILURE() << "dup failed with " << errno << ", not EMFILE";
                break;
            }
            taken_.push_back(fd);
        }
    }
    ~DescriptorShortage() { release(); }
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;

    // How many descriptors were taken to fill the table.
    size_t taken() const { return taken_.size(); }

    // Frees the descriptors and restores the limit.
    void release() {
        for (int fd : taken_) ::close(fd);
        taken_.clear();
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
        lowered_ = false;
    }

private:
    static constexpr int kSlack = 8;
    rlimit saved_{};
    bool lowered_ = false;
    std::vector<int> taken_;
};

}  // namespace descriptortest
