/*
 * Pins down the 284-byte form of a PackRecordHeader: four little-endian numbers, then a name field
 * of 260 bytes. Headers go through ToBytes and FromBytes and are compared with bytes laid out by
 * hand, so a mistake made alike in both directions still shows. The name has rules of its own:
 * SetName takes up to 259 bytes and clears the rest of the field, and TerminatedName gives the
 * text before the first NUL or fails if there is none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "PackRecordHeader.h"

namespace {

// 4 + 4 + 8 + 8 bytes of numbers, then the 260-byte name field.
using Raw = std::array<unsigned char, 284>;

TEST(PackRecordHeaderTest, FieldsSitLittleEndianAtTheirOffsets) {
    ASSERT_EQ(PackRecordHeader::kSize, 284u);
    PackRecordHeader header;
    // No byte value occurs twice in the four numbers, so a swapped byte or field cannot go
    // unnoticed.
    header.fileCount = 0x04030201;
    header.ordinal = 0x0D0C0B0A;
    header.dataSize = 0x1817161514131211ULL;
    header.runningTotal = 0x2827262524232221ULL;
    ASSERT_TRUE(header.SetName("F\xE4hre.txt"));

    Raw raw;
    // Any value but 0 would do: bytes that ToBytes left out would then differ from the zeros
    // expected as padding.
    raw.fill(0xEE);
    header.ToBytes(raw.data());

    Raw expected{};
    const unsigned char fields[24] = {0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x12, 0x13, 0x14,
                                      0x15, 0x16, 0x17, 0x18, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
    std::copy(std::begin(fields), std::end(fields), expected.begin());
    const std::string name = "F\xE4hre.txt";
    std::copy(name.begin(), name.end(), expected.begin() + 24);
    EXPECT_EQ(raw, expected);  // every byte written, the name padded with NULs

    const PackRecordHeader back = PackRecordHeader::FromBytes(raw.data());
    EXPECT_EQ(back.fileCount, header.fileCount);
    EXPECT_EQ(back.ordinal, header.ordinal);
    EXPECT_EQ(back.dataSize, header.dataSize);
    EXPECT_EQ(back.runningTotal, header.runningTotal);
    EXPECT_EQ(back.name, header.name);
}

TEST(PackRecordHeaderTest, FileCountIsSigned) {
    // 0xFFFFFFFF is what the filler reads as: it must come out as -1, which stops every walk.
    const struct {
        // Lowest byte first, as in the package: 00 00 00 80 is 0x80000000, the smallest int32_t.
        std::array<unsigned char, 4> bytes;
        int32_t count;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {{0x00, 0x00, 0x00, 0x80}, INT32_MIN},
        {{0xFF, 0xFF, 0xFF, 0x7F}, INT32_MAX},
        {{0x00, 0x00, 0x00, 0x00}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Raw raw{};
        std::copy(c.bytes.begin(), c.bytes.end(), raw.begin());
        EXPECT_EQ(PackRecordHeader::FromBytes(raw.data()).fileCount, c.count);

        PackRecordHeader header;
        header.fileCount = c.count;
        Raw written{};
        header.ToBytes(written.data());
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), written.begin()));
    }
}

TEST(PackRecordHeaderTest, TerminatedNameStopsAtTheFirstNul) {
    Raw raw{};
    // sizeof counts the closing NUL too, so six bytes land at 24 to 29; the cd behind the first
    // NUL must not come back.
    const char field[] = "ab\0cd";
    std::copy(field, field + sizeof field, raw.begin() + 24);
    // Old content has to be replaced, not appended to.
    std::string name = "stale";
    ASSERT_TRUE(PackRecordHeader::FromBytes(raw.data()).TerminatedName(name));
    EXPECT_EQ(name, "ab");

    raw.fill(0);
    // The longest name that fits: 259 bytes at 24 to 282, with the zero left at 283 as its
    // terminator.
    std::fill(raw.begin() + 24, raw.begin() + 24 + 259, static_cast<unsigned char>(0xE4));
    ASSERT_TRUE(PackRecordHeader::FromBytes(raw.data()).TerminatedName(name));
    EXPECT_EQ(name, std::string(259, '\xE4'));
}

TEST(PackRecordHeaderTest, NameFieldWithoutNulIsRefused) {
    Raw raw{};
    std::fill(raw.begin() + 24, raw.end(), static_cast<unsigned char>('A'));
    std::string name;
    EXPECT_FALSE(PackRecordHeader::FromBytes(raw.data()).TerminatedName(name));
}

TEST(PackRecordHeaderTest, SetNameTakesAtMost259Bytes) {
    PackRecordHeader header;
    ASSERT_TRUE(header.SetName(std::string(259, 'x')));
    EXPECT_EQ(header.name[258], 'x');
    EXPECT_EQ(header.name[259], '\0');

    // 260 is the first length refused: it would fill the field and leave no room for the NUL.
    for (size_t length : {260u, 261u, 1000u}) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(header.SetName(std::string(length, 'y')));
        std::string kept;
        ASSERT_TRUE(header.TerminatedName(kept));
        EXPECT_EQ(kept, std::string(259, 'x'));  // a refused name leaves the field alone
    }
}

TEST(PackRecordHeaderTest, ShorterNameLeavesNoStaleBytes) {
    PackRecordHeader header;
    ASSERT_TRUE(header.SetName(std::string(200, 'x')));
    ASSERT_TRUE(header.SetName("a.txt"));
    Raw raw{};
    header.ToBytes(raw.data());
    // The new name takes 24 to 28; from 29 on, the 195 letters left over from the longer name must
    // be gone.
    EXPECT_TRUE(std::all_of(raw.begin() + 24 + 5, raw.end(), [](unsigned char b) { return b == 0; }));
}

}  // namespace
