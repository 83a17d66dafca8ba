// The record beside each kept file: what is written reads back, and anything else
// reads as no record at all.
#include <gtest/gtest.h>

#include "cache/CacheRecord.h"

namespace qw {
namespace {

// A partial's record: 19999 bytes of 33554432 are there, and the key is the URL itself. The key
// holds a space and the etag its own quotes, so a format that cuts values at blanks or strips
// quotes fails the round trip.
CacheRecord sample() {
    CacheRecord record;
    record.kind = CacheRecord::Kind::Partial;
    record.key = "http://updates.example/mod/big file.pak";
    record.url = record.key;
    record.validators.etag = "\"5f-a1\"";
    record.validators.lastModified = "Tue, 03 Jun 2025 10:00:00 GMT";
    record.length = 19999;
    record.total = 33554432;
    return record;
}

TEST(CacheRecord, WhatIsWrittenReadsBack) {
    for (CacheRecord::Kind kind :
         {CacheRecord::Kind::Partial, CacheRecord::Kind::Archive, CacheRecord::Kind::Index}) {
        CacheRecord record = sample();
        record.kind = kind;
        // An archive and an index are whole, so length equals total. Each also drops a different
        // validator, which makes an empty etag and an empty date survive the trip as well as full
        // ones.
        if (kind == CacheRecord::Kind::Archive) {
            record.key = "maps\\maps.zip";
            record.validators.etag.clear();
            record.length = record.total;
        } else if (kind == CacheRecord::Kind::Index) {
            record.key = "index.idx";
            record.url = "http://updates.example/mod/index.idx";
            record.validators.lastModified.clear();
            record.length = record.total;
        }
        const std::optional<CacheRecord> read = parseCacheRecord(formatCacheRecord(record));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind, record.kind);
        EXPECT_EQ(read->key, record.key);
        EXPECT_EQ(read->url, record.url);
        EXPECT_EQ(read->validators.etag, record.validators.etag);
        EXPECT_EQ(read->validators.lastModified, record.validators.lastModified);
        EXPECT_EQ(read->length, record.length);
        EXPECT_EQ(read->total, record.total);
    }
}

TEST(CacheRecord, AnythingElseIsNoRecord) {
    const std::string good = formatCacheRecord(sample());
    // Each call edits its own copy of the good record in one place, so a refusal can be put down
    // to that edit. The check on the position catches a changed format: without the text to
    // replace, the case would test nothing, and replace would throw.
    auto with = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::string::size_type at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // The numbers sit at the edges: 33554433 is one more than the total, and the 21-digit length
    // does not fit in 64 bits, whose largest value has 20 digits.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other format", with("QUELLWIND_CACHE_RECORD 1", "QUELLWIND_CACHE_RECORD 2")},
        {"kind", with("kind partial", "kind other")},
        {"no key", with("key http", "kex http")},
        {"no url", with("url http", "uri http")},
        {"length not a number", with("length 19999", "length 19x99")},
        {"negative length", with("length 19999", "length -1")},
        {"length too long", with("length 19999", "length 123456789012345678901")},
        {"no total", with("total ", "totals ")},
        {"length beyond total", with("length 19999", "length 33554433")},
        {"control character", with("\"5f-a1\"", "\"5f\ra1\"")},
        {"cut short", good.substr(0, good.find("length"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseCacheRecord(c.text));
    }
}

}  // namespace
}  // namespace qw
