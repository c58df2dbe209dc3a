#include "platform/peekpoke.hpp"

#include <gtest/gtest.h>

#include <array>

#include "platform/vga.hpp"

TEST(Peekpoke, EnormPointerRoundsUpToEven) {
    alignas(4) std::array<uint8_t, 8> buf{};
    EXPECT_EQ(peekpoke::ENORM_POINTER(buf.data()), buf.data());
    EXPECT_EQ(peekpoke::ENORM_POINTER(buf.data() + 1), buf.data() + 2);
}

TEST(Peekpoke, CopyStructureWithOddCountLeavesLastByte) {
    std::array<uint8_t, 5> src{1, 2, 3, 4, 5};
    std::array<uint8_t, 5> dst{};
    peekpoke::COPY_STRUCTURE(src.data(), dst.data(), 5);
    EXPECT_EQ(dst, (std::array<uint8_t, 5>{1, 2, 3, 4, 0}));
}

TEST(Peekpoke, StuffWordsStoresLittleEndian) {
    std::array<uint8_t, 6> dst{9, 9, 9, 9, 9, 9};
    peekpoke::STUFF_WORDS(0x1234, dst.data(), 2);
    EXPECT_EQ(dst, (std::array<uint8_t, 6>{0x34, 0x12, 0x34, 0x12, 9, 9}));
}

TEST(Peekpoke, LoadDacLoadsEntriesFromFirstModulo256) {
    const std::array<uint8_t, 6> colors{1, 2, 3, 4, 5, 6};
    peekpoke::load_dac(255, 2, colors);
    const auto& dac = vga::dac();
    EXPECT_EQ(dac[765], 1);
    EXPECT_EQ(dac[767], 3);
    EXPECT_EQ(dac[0], 4);
    EXPECT_EQ(dac[2], 6);
}
