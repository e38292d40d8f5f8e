/*
 * Checks how PackTrailer::Locate finds the trailer by way of the executable's own headers. It
 * reads the PE offset at byte 60, then the size of the certificate table from the PE headers, and
 * steps back from the end of the file over that table and the 284 bytes of the trailer. The status
 * names the step that failed, and signSizeKnown tells whether the certificate size had been read
 * by then. The packages come from PackageBuilder and are cut, patched or served by a failing
 * MemorySource to stop Locate at each step.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "MemorySource.h"
#include "PackTrailer.h"
#include "PackageBuilder.h"

namespace {

using packtest::MemorySource;
using packtest::Package;
using packtest::PackageBuilder;
using Status = PackTrailer::Status;

// For packages whose source behaves normally; tests that need the knobs make their own
// MemorySource.
PackTrailer Locate(const packtest::Bytes& bytes) {
    MemorySource source(bytes);
    return PackTrailer::Locate(source);
}

// The security entry sits at a different offset in PE32 and PE32+ headers, so each magic is tried
// with and without a certificate table. With 4096 bytes of certificates the trailer starts at the
// file size - 4096 - 284.
TEST(PackTrailerTest, FindsTheTrailerForBothMagicsSignedOrNot) {
    const struct {
        uint16_t magic;
        uint32_t certSize;
    } cases[] = {
        {packtest::kPe32, 0},      {packtest::kPe32Plus, 0}, {packtest::kPe32, 16},
        {packtest::kPe32Plus, 16}, {packtest::kPe32, 4096},  {packtest::kPe32Plus, 1232},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("magic " + std::to_string(c.magic) + ", certificate table " + std::to_string(c.certSize));
        const Package package =
            PackageBuilder().Magic(c.magic).HeadLength(1000).Add("a.txt", 10).Certificate(c.certSize).Build();
        const PackTrailer trailer = Locate(package.bytes);
        ASSERT_EQ(trailer.status, Status::Ok) << PackTrailer::Describe(trailer.status);
        EXPECT_TRUE(trailer.signSizeKnown);
        EXPECT_EQ(trailer.magic, c.magic);
        EXPECT_EQ(trailer.signSize, static_cast<int32_t>(c.certSize));
        EXPECT_EQ(trailer.trailerOffset, package.trailerOffset);
        // The trailer's data size is the length of the head, and so the offset of the first record
        // header.
        EXPECT_EQ(trailer.headerOffset, 1000u);
    }
}

TEST(PackTrailerTest, NegativeSignSizeCountsAsNone) {
    // Taken as written, -8 would put the trailer 8 bytes too far back and its end past the end of
    // the file. It counts as 0 for the offset, while signSize still reports the value found.
    for (int32_t announced : {-1, -8, INT32_MIN}) {
        SCOPED_TRACE(announced);
        const Package package = PackageBuilder().Add("a.txt", 10).AnnounceSignSize(announced).Build();
        const PackTrailer trailer = Locate(package.bytes);
        ASSERT_EQ(trailer.status, Status::Ok);
        EXPECT_EQ(trailer.signSize, announced);
        EXPECT_EQ(trailer.trailerOffset, package.trailerOffset);
    }
}

TEST(PackTrailerTest, FileShorterThanADosHeader) {
    const packtest::Bytes head = packtest::MakeHead(packtest::kPe32, 0);
    // The DOS header has 64 bytes and keeps the PE offset in the last four, so even 63 bytes lack
    // a part of it.
    for (size_t length : {0u, 1u, 2u, 63u}) {
        SCOPED_TRACE(length);
        const PackTrailer trailer = Locate(packtest::Bytes(head.begin(), head.begin() + length));
        EXPECT_EQ(trailer.status, Status::ShortDosHeader);
        EXPECT_FALSE(trailer.signSizeKnown);
    }
}

TEST(PackTrailerTest, PeOffsetOutsideTheFile) {
    Package package = PackageBuilder().Add("a.txt", 10).Build();
    const uint64_t size = package.bytes.size();
    // The first two are negative when taken as int32_t, the last is the largest positive one. size
    // + 1 is the nearest offset outside; an offset equal to the size counts as headers cut short,
    // as the next test shows.
    for (uint32_t offset : {0x80000000u, 0xFFFFFFFFu, static_cast<uint32_t>(size + 1), 0x7FFFFFFFu}) {
        SCOPED_TRACE(offset);
        package.Put32(60, offset);
        const PackTrailer trailer = Locate(package.bytes);
        EXPECT_EQ(trailer.status, Status::BadPeOffset);
        EXPECT_FALSE(trailer.signSizeKnown);
    }
}

TEST(PackTrailerTest, PeHeadersCutShort) {
    const uint64_t pe = packtest::kPeAt;
    const struct {
        uint16_t magic;
        // Needed are 4 bytes of signature, 20 of file header and the optional header: 24 + 224 =
        // 248 for PE32 and 24 + 240 = 264 for PE32+. The lengths 247 and 263 are one byte short of
        // that. 248 with the PE32+ magic shows that the magic decides which size applies.
        uint64_t length;
    } cases[] = {
        {packtest::kPe32, pe},                                             // the offset points at the very end
        {packtest::kPe32, pe + 100},                                       // cut inside the optional header
        {packtest::kPe32, pe + 247},     {packtest::kPe32Plus, pe + 248},  // enough for PE32, not for PE32+
        {packtest::kPe32Plus, pe + 263},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("magic " + std::to_string(c.magic) + ", length " + std::to_string(c.length));
        packtest::Bytes head = packtest::MakeHead(c.magic, 0);
        head.resize(c.length);
        const PackTrailer trailer = Locate(head);
        EXPECT_EQ(trailer.status, Status::ShortPeHeader);
        EXPECT_FALSE(trailer.signSizeKnown);
    }
}

TEST(PackTrailerTest, SignSizeBiggerThanTheFile) {
    const Package package = PackageBuilder().Add("a.txt", 10).Build();
    // The limits below depend on the file size, so the entry is patched in place, which keeps the
    // size as it is.
    const auto size = static_cast<int32_t>(package.bytes.size());
    const struct {
        // The largest size that leaves room is size - 284. One more would put the trailer at
        // offset -1, which wraps to a huge number if computed unsigned.
        int32_t announced;
        Status status;
    } cases[] = {
        {size - 284 + 1, Status::NoRoomForTrailer},
        {size, Status::NoRoomForTrailer},
        {INT32_MAX, Status::NoRoomForTrailer},
        {size - 284, Status::Ok},  // the trailer would start at offset 0: still inside the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.announced);
        Package announced = package;
        announced.Put32(packtest::kPeAt + packtest::SecuritySizeAt(packtest::kPe32),
                        static_cast<uint32_t>(c.announced));
        const PackTrailer trailer = Locate(announced.bytes);
        EXPECT_EQ(trailer.status, c.status);
        // The size was read even though it does not fit, so it is known and reported as found.
        EXPECT_TRUE(trailer.signSizeKnown);
        EXPECT_EQ(trailer.signSize, c.announced);
        if (c.status == Status::Ok) {
            // What lies there is the beginning of the head, not a trailer: Locate judges the room,
            // not the content.
            EXPECT_EQ(trailer.trailerOffset, 0u);
        }
    }
}

TEST(PackTrailerTest, TrailerCut) {
    // A signed package cut inside its certificate table no longer has room for it and the trailer.
    Package cut = PackageBuilder().HeadLength(400).Certificate(1024).Build();
    // The table announced in the head still has 1024 bytes, and with the trailer 1308 are needed;
    // the cut file holds fewer.
    cut.Truncate(cut.trailerOffset + 100);
    EXPECT_EQ(Locate(cut.bytes).status, Status::NoRoomForTrailer);

    // A file that shrank after its size was taken delivers less than a trailer.
    const Package package = PackageBuilder().Add("a.txt", 10).Build();
    // The offset is computed from the claimed size, so the trailer should start 284 bytes before
    // that end. The last 100 are gone, and the read delivers 184.
    MemorySource shrunk(packtest::Bytes(package.bytes.begin(), package.bytes.end() - 100));
    shrunk.ClaimSize(package.bytes.size());
    EXPECT_EQ(PackTrailer::Locate(shrunk).status, Status::ShortTrailer);
}

TEST(PackTrailerTest, TrailerDataSizeIsReportedAsFound) {
    // Whether the first record makes sense is the walker's and the caller's business.
    const Package plain = PackageBuilder().Build();
    // The plain package serves for its size alone. The builder calls below give the same length,
    // as the value fills a field of fixed width.
    for (uint64_t value : {uint64_t{0}, uint64_t(plain.bytes.size()), uint64_t(plain.bytes.size()) + 1, UINT64_MAX}) {
        SCOPED_TRACE(value);
        const PackTrailer trailer = Locate(PackageBuilder().TrailerDataSize(value).Build().bytes);
        ASSERT_EQ(trailer.status, Status::Ok);
        EXPECT_EQ(trailer.headerOffset, value);
    }
}

TEST(PackTrailerTest, ReadAndSeekFailures) {
    const Package package = PackageBuilder().Add("a.txt", 10).Build();
    const struct {
        const char* what;
        // A knob fails from its offset on, so the steps before that offset still work. The trailer
        // lies behind the PE headers, which is why the certificate size is known in the two
        // trailer cases.
        std::optional<uint64_t> failReadFrom, failSeekFrom;
        bool signSizeKnown;
    } cases[] = {
        {"read fails at once", 0, std::nullopt, false},
        {"read of the PE headers fails", packtest::kPeAt, std::nullopt, false},
        {"read of the trailer fails", package.trailerOffset, std::nullopt, true},
        {"seek fails at once", std::nullopt, 0, false},
        {"seek to the trailer fails", std::nullopt, package.trailerOffset, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySource source(package.bytes);
        source.failReadFrom = c.failReadFrom;
        source.failSeekFrom = c.failSeekFrom;
        const PackTrailer trailer = PackTrailer::Locate(source);
        // Failed seeks come out as ReadError too; PackTrailer has no status of its own for them,
        // unlike the walker.
        EXPECT_EQ(trailer.status, Status::ReadError);
        EXPECT_EQ(trailer.signSizeKnown, c.signSizeKnown);
    }
}

TEST(PackTrailerTest, EveryStatusHasItsOwnDescription) {
    std::set<std::string> seen;
    // A new status has to be added to this list by hand to be covered.
    for (Status status : {Status::Ok, Status::ShortDosHeader, Status::BadPeOffset, Status::ShortPeHeader,
                          Status::NoRoomForTrailer, Status::ShortTrailer, Status::ReadError}) {
        const std::string text = PackTrailer::Describe(status);
        EXPECT_NE(text, "unknown");
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

}  // namespace
