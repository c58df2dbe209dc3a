// The driver's allocator never answers null.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "driver/reelsmith.hpp"

namespace {

TEST(Alloc, EveryRequestGetsABlockOfItsOwn) {
    for (uint16_t size : {uint16_t{0}, uint16_t{1}, uint16_t{768}, uint16_t{64000}, uint16_t{65535}}) {
        auto* a = static_cast<uint8_t*>(reelsmith::ALLOC(size));
        auto* b = static_cast<uint8_t*>(reelsmith::ALLOC(size));
        ASSERT_NE(a, nullptr) << size;
        ASSERT_NE(b, nullptr) << size;
        EXPECT_NE(a, b) << size;
        std::memset(a, 0xAB, size);  // the whole block is there to be written
        std::free(a);                // and goes back with the ordinary release
        std::free(b);
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define REELSMITH_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REELSMITH_UNDER_ASAN 1
#endif
#endif

#ifndef REELSMITH_UNDER_ASAN
// Takes 64 KB blocks until the heap, held to 256 MB of address space, runs out.
[[noreturn]] void exhaust_heap() {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t{256} << 20;
    setrlimit(RLIMIT_AS, &limit);
    for (;;) reelsmith::ALLOC(65535);
}
#endif

TEST(AllocDeathTest, ExhaustedHeapStopsWithMessage) {
#ifdef REELSMITH_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's own reservations cannot live under an address-space limit";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exhaust_heap(), testing::ExitedWithCode(255), "^Not enough memory\\.$");
#endif
}

}  // namespace
