/*
 * Walks the records of packages built in memory and checks what PackRecordWalker delivers, why it
 * stops and at which offset. Next moves from header to header and leaves the source at the
 * record's data, which WalkAll reads before it asks for the next one. The caller passes the number
 * of records taken so far, and the walker weighs it against the file count in the header it has
 * just read. A walk can end normally, at the count or at the end of the file, or by damage, and
 * IsDamage tells the two apart. Damage is put in by changing the built package, failures by the
 * knobs of MemorySource.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MemorySource.h"
#include "PackRecordWalker.h"
#include "PackageBuilder.h"

namespace {

using packtest::Bytes;
using packtest::MemorySource;
using packtest::Package;
using packtest::PackageBuilder;
using End = PackRecordWalker::End;

// What one walk gave: the records and their data at matching indexes, then the reason and the
// offset at which it stopped.
struct Walk {
    std::vector<PackRecordWalker::Record> records;
    std::vector<Bytes> data;
    End end = End::None;
    uint64_t endOffset = 0;
};

// Takes every record as written, like the head does. The step bound turns a
// walk that would never end into a failure (End::None) instead of a hang.
Walk WalkAll(MemorySource& source, uint64_t firstHeader) {
    PackRecordWalker walker(source, firstHeader);
    Walk walk;
    PackRecordWalker::Record record;
    // The number of records taken so far is the index of the one asked for. A header whose file
    // count is not above it ends the walk: with a count of 2, the call with 2 stops at the third
    // header.
    for (int step = 0; step < 100 && walker.Next(static_cast<int32_t>(walk.records.size()), record); ++step) {
        Bytes data(static_cast<size_t>(record.header.dataSize));
        // There is no seek here: the read starts where Next left the source. For an empty record,
        // 0 bytes are asked for and 0 must come back.
        EXPECT_EQ(source.Read(data.data(), data.size()), static_cast<int64_t>(data.size()));
        walk.records.push_back(record);
        walk.data.push_back(data);
    }
    walk.end = walker.GetEnd();
    walk.endOffset = walker.EndOffset();
    return walk;
}

// The plain case: a source without failures, walked from the end of the head, where the first
// header sits.
Walk WalkAll(const Package& package) {
    MemorySource source(package.bytes);
    return WalkAll(source, package.headLength);
}

TEST(PackRecordWalkerTest, DeliversEveryRecordWithItsDataWhateverItsSize) {
    // Empty records stand first and in the middle, where a header follows the previous one
    // directly. The running totals come to 0, 1024, 1025, 4097, 4097 and 6145.
    const std::vector<size_t> sizes = {0, 1024, 1, 3 * 1024, 0, 2048};
    PackageBuilder builder;
    builder.HeadLength(1001);
    for (size_t i = 0; i < sizes.size(); ++i) builder.Add("file" + std::to_string(i) + ".bin", sizes[i]);
    const Package package = builder.Build();

    const Walk walk = WalkAll(package);
    ASSERT_EQ(walk.records.size(), sizes.size());
    uint64_t runningTotal = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& record = walk.records[i];
        runningTotal += sizes[i];
        EXPECT_EQ(record.name, "file" + std::to_string(i) + ".bin");
        EXPECT_EQ(record.headerOffset, package.headers[i]);
        EXPECT_EQ(record.dataOffset, package.DataOffset(i));
        EXPECT_EQ(record.header.dataSize, sizes[i]);
        // File ordinals start at 2, because the trailer, which describes the head, has 1.
        EXPECT_EQ(record.header.ordinal, i + 2);
        EXPECT_EQ(record.header.runningTotal, runningTotal);
        EXPECT_EQ(walk.data[i], packtest::Pattern(sizes[i], static_cast<unsigned>(i)));  // source left at the data
    }
    EXPECT_EQ(walk.end, End::CountReached);
    EXPECT_EQ(walk.endOffset, package.fillerOffset);
}

TEST(PackRecordWalkerTest, StopsAtTheFillerOrTheTrailerWithoutTakingItAsARecord) {
    // The trailer's name field has no NUL: reading it as a record would show as damage.
    for (size_t records : {0u, 2u}) {
        // With 0 the trailer itself is read as the next header. With 4, 7 or 11 the header read
        // begins in the filler and runs on into the trailer, and 300 bytes hold a whole 284-byte
        // header of filler. In each case the first four bytes alone must end the walk, before the
        // name is looked at.
        for (size_t filler : {0u, 4u, 7u, 11u, 300u}) {
            SCOPED_TRACE(std::to_string(records) + " records, filler " + std::to_string(filler));
            PackageBuilder builder;
            builder.Filler(filler).HeadName(std::string(260, 'H'));
            for (size_t i = 0; i < records; ++i) builder.Add(std::string(1, static_cast<char>('a' + i)), 100);
            const Package package = builder.Build();

            const Walk walk = WalkAll(package);
            EXPECT_EQ(walk.records.size(), records);
            EXPECT_EQ(walk.end, End::CountReached);
            EXPECT_EQ(walk.endOffset, package.fillerOffset);
            EXPECT_FALSE(PackRecordWalker::IsDamage(walk.end));
        }
    }
}

TEST(PackRecordWalkerTest, FileCountInTheHeadersDecidesWhereTheWalkEnds) {
    const struct {
        const char* what;
        int32_t fileCount;
        // Without a value the builder chooses the filler; 0 puts the trailer right behind the last
        // record.
        std::optional<size_t> filler;
        bool trailerCutOff;
        size_t records;
        End end;
    } cases[] = {
        {"huge count, stopped by the filler", INT32_MAX, std::nullopt, false, 3, End::CountReached},
        {"huge count, stopped by the trailer", INT32_MAX, 0, false, 3, End::CountReached},
        {"huge count, no trailer: end of file", INT32_MAX, 0, true, 3, End::NoMoreBytes},
        {"count smaller than the records", 2, std::nullopt, false, 2, End::CountReached},
        {"count zero", 0, std::nullopt, false, 0, End::CountReached},
        {"count negative", -5, std::nullopt, false, 0, End::CountReached},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackageBuilder builder;
        builder.Add("a", 10).Add("b", 1024).Add("c", 5).FileCount(c.fileCount);
        if (c.filler) builder.Filler(*c.filler);
        Package package = builder.Build();
        // Cutting at the filler offset leaves a file that ends exactly with the data of the last
        // record, so there is nothing left to stop the huge count but the end of the file.
        if (c.trailerCutOff) package.Truncate(package.fillerOffset);

        const Walk walk = WalkAll(package);
        EXPECT_EQ(walk.records.size(), c.records);
        EXPECT_EQ(walk.end, c.end);
        // The walk ends at the first header it did not take: a count of 2 stops at headers[2].
        // With all three taken, that is the filler offset.
        EXPECT_EQ(walk.endOffset,
                  c.records < package.headers.size() ? package.headers[c.records] : package.fillerOffset);
        EXPECT_FALSE(PackRecordWalker::IsDamage(walk.end));
    }
}

TEST(PackRecordWalkerTest, DamageEndsTheWalkAtTheDamagedHeader) {
    // Damage always hits the second of three records, so the first is delivered.
    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. The two
        // wrapping sizes are chosen so that data offset plus size comes to 0 and to 300 in 64
        // bits. A check on that sum would find both inside the file; the size has to be held
        // against the bytes that are left.
        void (*damage)(Package&);
        End end;
    } cases[] = {
        {"header cut short", [](Package& p) { p.Truncate(p.headers[1] + 100); }, End::ShortHeader},
        {"header cut after one byte", [](Package& p) { p.Truncate(p.headers[1] + 1); }, End::ShortHeader},
        {"file ends right before the header", [](Package& p) { p.Truncate(p.headers[1]); }, End::NoMoreBytes},
        {"name without NUL", [](Package& p) { p.UnterminateName(p.headers[1]); }, End::NameNotTerminated},
        {"data one byte past the end", [](Package& p) { p.SetDataSize(1, p.bytes.size() - p.DataOffset(1) + 1); },
         End::DataPastEnd},
        {"data size 0xFFFFFFFFFFFFFFFF", [](Package& p) { p.SetDataSize(1, UINT64_MAX); }, End::DataPastEnd},
        {"data size wrapping to offset 0", [](Package& p) { p.SetDataSize(1, 0 - p.DataOffset(1)); }, End::DataPastEnd},
        {"data size wrapping into the file", [](Package& p) { p.SetDataSize(1, 0 - p.DataOffset(1) + 300); },
         End::DataPastEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, since the damage changes the package itself.
        Package package = PackageBuilder().Add("a", 10).Add("b", 1024).Add("c", 20).Build();
        c.damage(package);
        MemorySource source(package.bytes);

        const Walk walk = WalkAll(source, package.headLength);
        // ASSERT, because the next line uses the first record.
        ASSERT_EQ(walk.records.size(), 1u);
        EXPECT_EQ(walk.records[0].name, "a");
        EXPECT_EQ(walk.end, c.end) << PackRecordWalker::Describe(walk.end);
        EXPECT_EQ(walk.endOffset, package.headers[1]);
        // A file that ends exactly where a header would start counts as a normal end; one byte of
        // a header is already damage.
        EXPECT_EQ(PackRecordWalker::IsDamage(walk.end), c.end != End::NoMoreBytes);
        // The count includes the read of the first record's data made by WalkAll.
        EXPECT_LE(source.reads, 5);  // no spinning over the same bytes
    }
}

TEST(PackRecordWalkerTest, DataReachingExactlyTheEndOfTheFileIsARecord) {
    // The second record is stretched over the filler and the trailer up to the last byte. The next
    // header would start at the size of the file, so the walk ends there without damage.
    Package package = PackageBuilder().Add("a", 10).Add("b", 1024).Build();
    package.SetDataSize(1, package.bytes.size() - package.DataOffset(1));
    const Walk walk = WalkAll(package);
    EXPECT_EQ(walk.records.size(), 2u);
    EXPECT_EQ(walk.end, End::NoMoreBytes);
    EXPECT_EQ(walk.endOffset, package.bytes.size());
}

TEST(PackRecordWalkerTest, ReadAndSeekFailures) {
    const Package package = PackageBuilder().Add("a", 10).Add("b", 1024).Add("c", 20).Build();
    const struct {
        const char* what;
        bool failRead;
        End end;
    } cases[] = {
        {"read fails", true, End::ReadError},
        {"seek fails", false, End::SeekError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One of the two knobs gets the offset of the second header. The first record's header and
        // data start before it, so that record still arrives.
        MemorySource source(package.bytes);
        (c.failRead ? source.failReadFrom : source.failSeekFrom) = package.headers[1];
        const Walk walk = WalkAll(source, package.headLength);
        EXPECT_EQ(walk.records.size(), 1u);
        EXPECT_EQ(walk.end, c.end);
        EXPECT_EQ(walk.endOffset, package.headers[1]);
        EXPECT_TRUE(PackRecordWalker::IsDamage(walk.end));
    }
}

TEST(PackRecordWalkerTest, FirstHeaderAtOrAfterTheEndOfTheFile) {
    const Package package = PackageBuilder().Add("a", 10).Build();
    // The last value would wrap if a header size were added to it: UINT64_MAX + 284 is 283, an
    // offset inside the file. The start must also come back unchanged as the end offset.
    for (uint64_t first : {uint64_t(package.bytes.size()), uint64_t(package.bytes.size()) + 1, UINT64_MAX}) {
        SCOPED_TRACE(first);
        MemorySource source(package.bytes);
        const Walk walk = WalkAll(source, first);
        EXPECT_TRUE(walk.records.empty());
        EXPECT_EQ(walk.end, End::NoMoreBytes);
        EXPECT_EQ(walk.endOffset, first);
    }
}

TEST(PackRecordWalkerTest, AnEndedWalkStaysEndedWithoutTouchingTheSource) {
    const Package package = PackageBuilder().Add("a", 10).Build();
    MemorySource source(package.bytes);
    PackRecordWalker walker(source, package.headLength);
    PackRecordWalker::Record record;
    ASSERT_TRUE(walker.Next(0, record));
    ASSERT_FALSE(walker.Next(1, record));
    // Taken after the walk has ended, so that any further read or seek shows as a difference.
    const int reads = source.reads, seeks = source.seeks;
    EXPECT_FALSE(walker.Next(0, record));  // even with a count that would read on
    EXPECT_EQ(walker.GetEnd(), End::CountReached);
    EXPECT_EQ(source.reads, reads);
    EXPECT_EQ(source.seeks, seeks);
}

TEST(PackRecordWalkerTest, EveryEndHasItsOwnDescription) {
    std::set<std::string> seen;
    // The values are listed by hand: a new End is tested only once it is added here. A text used
    // twice fails at the insert, which reports whether the set took it.
    for (End end : {End::None, End::NoMoreBytes, End::CountReached, End::ShortHeader, End::NameNotTerminated,
                    End::DataPastEnd, End::ReadError, End::SeekError}) {
        const std::string text = PackRecordWalker::Describe(end);
        EXPECT_NE(text, "unknown");
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

}  // namespace
