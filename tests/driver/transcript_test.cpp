/*
 * Checks that queued texts keep their order and their stream until play() writes them out and
 * empties the queue. Neighbouring texts for one stream merge into one entry, whether they come
 * from add(), add_formatted() or append(). The first case looks at texts() before it plays,
 * because nothing is left in the queue afterwards.
 */
#include "driver/transcript.hpp"
#include "driver/program_exit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using program_exit::Stream;
using reelsmith::Transcript;

TEST(Transcript, PlaysEachTextOnItsStreamInTheOrderAdded) {
    Transcript t;
    t.add(Stream::kStandardOutput, "one ");
    t.add_formatted(Stream::kStandardOutput, "%d %s\n", 2, "three");
    t.add(Stream::kStandardError, "note\n");
    t.add_formatted(Stream::kStandardOutput, "%s", "");  // nothing to add
    t.add(Stream::kStandardOutput, "four\n");
    ASSERT_EQ(t.texts().size(), 3u);  // neighbours on one stream are one text
    EXPECT_EQ(t.texts()[0].second, "one 2 three\n");

    // Both captures must start before play(), as only what is written after that point is caught.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    t.play();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "note\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one 2 three\nfour\n");
    EXPECT_TRUE(t.empty());
}

TEST(Transcript, AppendsAnothersTextsAfterItsOwn) {
    Transcript a;
    Transcript b;
    a.add(Stream::kStandardError, "a");
    b.add(Stream::kStandardError, "b");
    b.add(Stream::kStandardOutput, "c");
    // The entries that meet are both for standard error, so they join: one entry plus two makes
    // two, not three.
    a.append(b);
    EXPECT_TRUE(b.empty());
    ASSERT_EQ(a.texts().size(), 2u);
    EXPECT_EQ(a.texts()[0].second, "ab");
    EXPECT_EQ(a.texts()[1].second, "c");
}

TEST(Transcript, KeepsALongFormattedTextWhole) {
    Transcript t;
    const std::string name(5000, 'N');
    t.add_formatted(Stream::kStandardOutput, "Processing file %s...\n", name.c_str());
    EXPECT_EQ(t.texts()[0].second, "Processing file " + name + "...\n");
}

}  // namespace
