// The manifest trailer: what makes it valid, invalid or missing.
#include <gtest/gtest.h>

#include "base/Encoding.h"
#include "index/Manifest.h"

namespace qw {
namespace {

const std::string kHashA(64, 'a');
const std::string kHashB = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// The second name has a backslash and a blank in it, so a name must be read to the end of its line
// and not to the next blank.
const std::vector<std::string> kNames = {"readme.txt", "LScripts\\mod lua.lua"};

// The tests change these lines by position: 0 is the header, 1 the release, 2 the expiry, 3 and 4
// the hashes in the order of kNames. Moving a line here changes what the cases below test.
std::vector<std::string> good() {
    return {"QUELLWIND_MANIFEST 1", "release 20261217041500", "expires 2027-01-16T00:00:00Z",
            "sha256 " + kHashA + " readme.txt", "sha256 " + kHashB + " LScripts\\mod lua.lua"};
}

// Takes the lines by value, as do the two helpers below, so each case alters its own copy and
// calls can be nested. The position must exist; it is not checked.
std::vector<std::string> with(std::vector<std::string> lines, std::size_t at,
                              const std::string& text) {
    lines[at] = text;
    return lines;
}

std::vector<std::string> plus(std::vector<std::string> lines, const std::string& text) {
    lines.push_back(text);
    return lines;
}

std::vector<std::string> without(std::vector<std::string> lines, std::size_t at) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    return lines;
}

TEST(ManifestTest, AGoodManifest) {
    Manifest manifest;
    ASSERT_EQ(parseManifest(good(), kNames, manifest), ManifestStatus::Valid);
    // Fourteen digits, too large for 32 bits.
    EXPECT_EQ(manifest.release, 20261217041500ull);
    // Seconds since 1970 in UTC: 2027-01-16 is day 20834, and 20834 * 86400 = 1800057600.
    EXPECT_EQ(manifest.expires, 1800057600);
    EXPECT_FALSE(manifest.channel);
    // Must come before the lookups below, since operator[] adds an entry for a name that is
    // absent.
    ASSERT_EQ(manifest.hashes.size(), 2u);
    // A hash is kept as 32 bytes, not as its 64 hex digits, so it is turned back into text to
    // compare.
    EXPECT_EQ(toHex(manifest.hashes["LScripts\\mod lua.lua"].data(), 32), kHashB);
    EXPECT_EQ(toHex(manifest.hashes["readme.txt"].data(), 32), kHashA);
}

// Missing and Invalid are kept apart by the first line. If it is not the manifest's header, in its
// exact case, the trailer counts as no manifest at all, even when the header follows one line
// later. Once the header is there, a later version or a bad line gives Invalid.
TEST(ManifestTest, Variants) {
    struct Case {
        const char* name;
        std::vector<std::string> trailer;
        // The names of the index's records. They and the hash lines must match one to one: a name
        // without a hash, a hash without a name and a name given twice on either side are all
        // invalid.
        std::vector<std::string> names;
        ManifestStatus expected;
    };
    const Case cases[] = {
        {"no trailer", {}, kNames, ManifestStatus::Missing},
        {"something else after the list", {"hello"}, kNames, ManifestStatus::Missing},
        {"header in lower case", with(good(), 0, "quellwind_manifest 1"), kNames,
         ManifestStatus::Missing},
        {"a later version", with(good(), 0, "QUELLWIND_MANIFEST 2"), kNames,
         ManifestStatus::Invalid},
        {"lines in another order",
         {good()[4], good()[0], good()[1], good()[3]},
         kNames,
         ManifestStatus::Missing},
        {"no expires", without(good(), 2), kNames, ManifestStatus::Valid},
        {"unknown keywords skipped", plus(plus(good(), "signer Brakkel team"), "future"), kNames,
         ManifestStatus::Valid},
        {"empty lines skipped", plus(with(good(), 2, ""), ""), kNames, ManifestStatus::Valid},
        {"hash lines in another order",
         {good()[0], good()[4], good()[1], good()[3]},
         kNames,
         ManifestStatus::Valid},
        {"no release", without(good(), 1), kNames, ManifestStatus::Invalid},
        {"two releases", plus(good(), "release 1"), kNames, ManifestStatus::Invalid},
        {"release not a number", with(good(), 1, "release 12a"), kNames, ManifestStatus::Invalid},
        {"release too large", with(good(), 1, "release 18446744073709551616"), kNames,
         ManifestStatus::Invalid},
        {"release negative", with(good(), 1, "release -1"), kNames, ManifestStatus::Invalid},
        {"release with two blanks", with(good(), 1, "release  1"), kNames, ManifestStatus::Invalid},
        {"release without value", with(good(), 1, "release"), kNames, ManifestStatus::Invalid},
        {"expires in another form", with(good(), 2, "expires 2027-01-16"), kNames,
         ManifestStatus::Invalid},
        {"two expires", plus(good(), "expires 2027-01-16T00:00:00Z"), kNames,
         ManifestStatus::Invalid},
        {"a name without hash", without(good(), 4), kNames, ManifestStatus::Invalid},
        {"a hash for no record", plus(good(), "sha256 " + kHashA + " other.txt"), kNames,
         ManifestStatus::Invalid},
        {"a name twice", plus(good(), "sha256 " + kHashB + " readme.txt"), kNames,
         ManifestStatus::Invalid},
        {"upper-case hex", with(good(), 3, "sha256 " + std::string(64, 'A') + " readme.txt"),
         kNames, ManifestStatus::Invalid},
        {"short hex", with(good(), 3, "sha256 " + kHashA.substr(1) + " readme.txt"), kNames,
         ManifestStatus::Invalid},
        {"two blanks before the name", with(good(), 3, "sha256 " + kHashA + "  readme.txt"), kNames,
         ManifestStatus::Invalid},
        {"name with a trailing blank", with(good(), 3, "sha256 " + kHashA + " readme.txt "), kNames,
         ManifestStatus::Invalid},
        {"name in another case", with(good(), 3, "sha256 " + kHashA + " README.txt"), kNames,
         ManifestStatus::Invalid},
        {"the index names one file twice",
         good(),
         {"readme.txt", "LScripts\\mod lua.lua", "readme.txt"},
         ManifestStatus::Invalid},
        {"no records", {"QUELLWIND_MANIFEST 1", "release 5"}, {}, ManifestStatus::Valid},
        {"a channel", plus(good(), "channel stable-1.x_beta"), kNames, ManifestStatus::Valid},
        {"a channel of 64", plus(good(), "channel " + std::string(64, 'c')), kNames,
         ManifestStatus::Valid},
        {"a channel of 65", plus(good(), "channel " + std::string(65, 'c')), kNames,
         ManifestStatus::Invalid},
        {"two channels", plus(plus(good(), "channel a"), "channel a"), kNames,
         ManifestStatus::Invalid},
        {"an empty channel", plus(good(), "channel "), kNames, ManifestStatus::Invalid},
        {"a channel without value", plus(good(), "channel"), kNames, ManifestStatus::Invalid},
        {"a channel with a blank", plus(good(), "channel two words"), kNames,
         ManifestStatus::Invalid},
        {"a channel with a slash", plus(good(), "channel a/b"), kNames, ManifestStatus::Invalid},
        {"a channel with a non-ASCII letter", plus(good(), "channel caf\xC3\xA9"), kNames,
         ManifestStatus::Invalid},
        {"a mirror", plus(good(), "mirror http://a/ https://b/c/"), kNames, ManifestStatus::Valid},
        {"a mirror without its alternative", plus(good(), "mirror http://a/"), kNames,
         ManifestStatus::Invalid},
        {"a mirror with a third part", plus(good(), "mirror http://a/ http://b/ x"), kNames,
         ManifestStatus::Invalid},
        {"a mirror to another scheme", plus(good(), "mirror http://a/ ftp://b/"), kNames,
         ManifestStatus::Invalid},
        {"a mirror of an empty prefix", plus(good(), "mirror  http://b/"), kNames,
         ManifestStatus::Invalid},
        {"a mirror with a control character", plus(good(), "mirror http://a/ http://b/\t"), kNames,
         ManifestStatus::Invalid},
    };
    for (const Case& c : cases) {
        // New for each case, so no value is carried over from the one before.
        Manifest manifest;
        EXPECT_EQ(parseManifest(c.trailer, c.names, manifest), c.expected) << c.name;
    }
}

// A block map only saves bytes: a line that cannot be used is skipped, never a reason
// to distrust the manifest.
TEST(ManifestTest, BlockMapLinesThatCannotBeUsedAreSkipped) {
    const std::string map = "maps/" + kHashB + ".qwmap";
    // The line holds a hash, a path and then the name, which may contain blanks. In "no path" the
    // name stands where the path belongs, so nothing is left for the name. The path must be
    // relative, without "..", empty parts, a query or a scheme, and one of 201 characters is too
    // long.
    const struct {
        const char* name;
        std::string line;
        bool taken;
    } cases[] = {
        {"a good one", "blockmap " + kHashA + " " + map + " LScripts\\mod lua.lua", true},
        {"a nested path", "blockmap " + kHashA + " m/x-1/y_2.map readme.txt", true},
        {"no name", "blockmap " + kHashA + " " + map, false},
        {"no path", "blockmap " + kHashA + " readme.txt", false},
        {"alone", "blockmap", false},
        {"upper-case hash", "blockmap " + std::string(64, 'A') + " " + map + " readme.txt", false},
        {"short hash", "blockmap " + kHashA.substr(1) + " " + map + " readme.txt", false},
        {"a name no record has", "blockmap " + kHashA + " " + map + " other.txt", false},
        {"an absolute path", "blockmap " + kHashA + " /maps/a readme.txt", false},
        {"a path up", "blockmap " + kHashA + " maps/../../etc readme.txt", false},
        {"a path with a query", "blockmap " + kHashA + " maps/a?b readme.txt", false},
        {"a path with an empty part", "blockmap " + kHashA + " maps//a readme.txt", false},
        {"a path with a scheme", "blockmap " + kHashA + " http://x/a readme.txt", false},
        {"a path too long", "blockmap " + kHashA + " " + std::string(201, 'p') + " readme.txt",
         false},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        // The status must be Valid for lines that are taken and for those that are not; the count
        // below tells the two apart.
        EXPECT_EQ(parseManifest(plus(good(), c.line), kNames, manifest), ManifestStatus::Valid)
            << c.name;
        EXPECT_EQ(manifest.blockMaps.size(), c.taken ? 1u : 0u) << c.name;
    }
    // The first line for a record counts.
    Manifest manifest;
    // Unlike a second hash line for one name, a second block map is dropped without harm to the
    // manifest: "a.map" stays and "b.map" is not used.
    const auto twice = plus(plus(good(), "blockmap " + kHashA + " a.map readme.txt"),
                            "blockmap " + kHashB + " b.map readme.txt");
    ASSERT_EQ(parseManifest(twice, kNames, manifest), ManifestStatus::Valid);
    EXPECT_EQ(manifest.blockMaps["readme.txt"].path, "a.map");
}

TEST(ManifestTest, MirrorsInTheirOrderUpToTheirLimit) {
    std::vector<std::string> trailer = good();
    // Sixteen mirrors of one prefix, m0 to m15, which is exactly the limit.
    for (int i = 0; i < 16; ++i)
        trailer = plus(trailer, "mirror http://h/ http://m" + std::to_string(i) + "/");
    Manifest manifest;
    ASSERT_EQ(parseManifest(trailer, kNames, manifest), ManifestStatus::Valid);
    ASSERT_EQ(manifest.mirrors.size(), 16u);
    EXPECT_EQ(manifest.mirrors[3].alternative, "http://m3/");
    EXPECT_EQ(mirrorUrls(manifest.mirrors, "http://h/a/b.pak")[15], "http://m15/a/b.pak");
    // An address that starts with none of the prefixes gets no alternatives.
    EXPECT_TRUE(mirrorUrls(manifest.mirrors, "http://other/a/b.pak").empty());
    // A seventeenth mirror makes the whole manifest invalid; it is not just left out, as an
    // unusable block map would be.
    EXPECT_EQ(parseManifest(plus(trailer, "mirror http://h/ http://m16/"), kNames, manifest),
              ManifestStatus::Invalid);
}

TEST(ManifestTest, TheChannelAsWritten) {
    Manifest manifest;
    // The capital letter must survive, so a channel is not turned into lower case on reading.
    ASSERT_EQ(parseManifest(plus(good(), "channel Beta.2"), kNames, manifest),
              ManifestStatus::Valid);
    EXPECT_EQ(manifest.channel, "Beta.2");
}

}  // namespace
}  // namespace qw
