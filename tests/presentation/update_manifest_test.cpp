// Reading the update manifest, the verdict for a version, the daily rule for the automatic
// check, which addresses "Download" may open, and the alert texts.

#include "presentation/update_manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace driftwell::presentation {
namespace {

// A missing, null, empty or non-text "dmg" still reads as Usable with an empty download, since a
// version alone is enough to offer an update. The version is stricter: it must be non-empty text,
// so the number 2.1 and "" both give NoVersion.
TEST(UpdateManifest, ReadsVersionAndDownloadOrSaysWhyNot) {
    struct Case {
        std::string body;
        ManifestReading reading;
        std::string version;
        std::string download;
    };
    // NoVersion means the body parsed as an object that lacks a usable version. NotAnObject covers
    // the rest: other JSON values, broken or cut-off JSON, text after the closing brace, and bytes
    // that are not UTF-8.
    const Case cases[] = {
        {R"({"version": "2.1.0", "dmg": "https://example.test/d.dmg"})", ManifestReading::Usable,
         "2.1.0", "https://example.test/d.dmg"},
        {R"({"version": "2.1.0"})", ManifestReading::Usable, "2.1.0", ""},
        {R"({"version": "2.1.0", "dmg": 7})", ManifestReading::Usable, "2.1.0", ""},
        {R"({"version": "2.1.0", "dmg": ""})", ManifestReading::Usable, "2.1.0", ""},
        {R"({"version": "3", "other": [1, 2], "dmg": null})", ManifestReading::Usable, "3", ""},
        {R"({"version": 2.1})", ManifestReading::NoVersion, "", ""},
        {R"({"version": ""})", ManifestReading::NoVersion, "", ""},
        {R"({"dmg": "https://example.test/d.dmg"})", ManifestReading::NoVersion, "", ""},
        {R"({})", ManifestReading::NoVersion, "", ""},
        {R"(["version", "2.1.0"])", ManifestReading::NotAnObject, "", ""},
        {R"("2.1.0")", ManifestReading::NotAnObject, "", ""},
        {"42", ManifestReading::NotAnObject, "", ""},
        {"null", ManifestReading::NotAnObject, "", ""},
        {"", ManifestReading::NotAnObject, "", ""},
        {"<html>Not Found</html>", ManifestReading::NotAnObject, "", ""},
        {R"({"version": "2.1.0")", ManifestReading::NotAnObject, "", ""},
        {R"({"version": "2.1.0"} trailing)", ManifestReading::NotAnObject, "", ""},
        {"{\"version\": \"2.\xFF\"}", ManifestReading::NotAnObject, "", ""}, // not UTF-8
    };
    for (const Case& c : cases) {
        // A new manifest for each row keeps values of an earlier row from hiding a missing write.
        // The failing rows also expect both texts empty, even where the body holds a good "dmg"
        // but no version.
        UpdateManifest manifest;
        EXPECT_EQ(readUpdateManifest(c.body, &manifest), c.reading) << c.body;
        EXPECT_EQ(manifest.version, c.version) << c.body;
        EXPECT_EQ(manifest.download, c.download) << c.body;
    }
}

TEST(UpdateManifest, RefusesABodyOverOneMebibyte) {
    const std::string object = R"({"version": "9.0", "pad": ")";
    // The 2 stands for the closing quote and brace, so the prefix, the padding and the end add up
    // to exactly kMaxManifestBytes, the largest size still accepted.
    std::string body = object + std::string(kMaxManifestBytes - object.size() - 2, 'x') + "\"}";
    ASSERT_EQ(body.size(), kMaxManifestBytes);
    // The caller may pass a null manifest when it wants the reading alone.
    EXPECT_EQ(readUpdateManifest(body, nullptr), ManifestReading::Usable);
    // The extra x goes inside the "pad" text, before the closing quote and brace. The body stays
    // well-formed JSON, so its length is the one reason left to refuse it.
    body.insert(body.size() - 2, "x");
    EXPECT_EQ(readUpdateManifest(body, nullptr), ManifestReading::NotAnObject);
}

TEST(UpdateManifest, AutomaticCheckRunsOncePerDayFromTheStoredTime) {
    struct Case {
        double last;
        double now;
        bool due;
    };
    const double day = kAutomaticCheckInterval;
    const double t = 1'800'000'000;
    // The interval's end is inclusive: one less than a day after the last check is too early,
    // exactly a day is due. A last time in the future gives a negative age, which is not due
    // however far back the clock went.
    const Case cases[] = {
        {0, t, true}, // never checked
        {-5, t, true},
        {t, t, false},
        {t, t + day - 1, false},
        {t, t + day, true},
        {t, t + 3 * day, true},
        {t, t - 10, false}, // the clock was set back
        {t, t - 2 * day, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(automaticCheckDue(c.last, c.now), c.due) << c.last << " " << c.now;
    }
}

TEST(UpdateManifest, VerdictForTheRunningVersion) {
    struct Case {
        std::string latest;
        std::string current;
        std::string skipped;
        // True makes the check answer in every case: an equal or older version gives UpToDate
        // instead of Silent, and a skipped version is offered again.
        bool showNoUpdate;
        UpdateVerdict verdict;
    };
    // A newer version is offered unless its text equals the skipped one on a check that may stay
    // silent. Order follows the numeric components, so 1.10 is newer than 1.9 and 2.0.0 equals
    // 2.0, but the skip compares plain text: skipping 2.1.0 does not skip 2.1.
    const Case cases[] = {
        {"1.10", "1.9", "", false, UpdateVerdict::Offer},
        {"1.10", "1.9", "", true, UpdateVerdict::Offer},
        {"2.0.0", "2.0", "", true, UpdateVerdict::UpToDate},
        {"2.0.0", "2.0", "", false, UpdateVerdict::Silent},
        {"1.0", "2.0", "", true, UpdateVerdict::UpToDate}, // running a newer build
        {"2.1.0", "2.0", "2.1.0", false, UpdateVerdict::Silent},
        {"2.1.0", "2.0", "2.1.0", true, UpdateVerdict::Offer}, // a manual check offers it still
        {"2.1.1", "2.0", "2.1.0", false, UpdateVerdict::Offer},
        {"2.1", "2.0", "2.1.0", false, UpdateVerdict::Offer}, // the skipped text must match exactly
        {"0.2", "", "", false, UpdateVerdict::Offer},         // no version: the empty text is 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decideUpdate(c.latest, c.current, c.skipped, c.showNoUpdate), c.verdict)
            << c.latest << " " << c.current << " " << c.skipped << " " << c.showNoUpdate;
    }
}

TEST(UpdateManifest, DownloadOpensOnlyWebAddressesElseTheHomepage) {
    const std::string home = "https://home.example.test/";
    struct Case {
        std::string download;
        std::string opened;
    };
    // An accepted address comes back unchanged, with its upper-case scheme, user, port, query and
    // fragment. It needs the whole scheme http or https, a host that is not empty once user and
    // port are taken off, and no white space anywhere, even at the start. The rest fall back to
    // the homepage.
    const Case cases[] = {
        {"https://example.test/Driftwell-2.1.0.deb", "https://example.test/Driftwell-2.1.0.deb"},
        {"http://example.test/d", "http://example.test/d"},
        {"HTTPS://Example.test/d", "HTTPS://Example.test/d"},
        {"https://user@example.test:8443/d?x=1#y", "https://user@example.test:8443/d?x=1#y"},
        {"", home},
        {"file:///etc/passwd", home},
        {"javascript:alert(1)", home},
        {"/usr/bin/xterm", home},
        {"example.test/d.dmg", home},
        {"ftp://example.test/d", home},
        {"https://", home},
        {"https:///path", home},
        {"https://user@/path", home},
        {"https://:80/path", home},
        {"https://example.test/a b", home},
        {"https://example.test/\n", home},
        {" https://example.test/", home},
        {"httpx://example.test/", home},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(downloadAddressToOpen(c.download, home), c.opened) << c.download;
    }
}

TEST(UpdateManifest, AlertTexts) {
    // The offered version comes first and the running one second. Both appear as passed in, so 2.0
    // is not padded to 2.0.0.
    EXPECT_EQ(
        updateAvailableText("2.1.0", "2.0"),
        "Driftwell 2.1.0 is available \u2014 you have 2.0.\n\nWould you like to download it?");
    EXPECT_EQ(upToDateText("2.0"), "Driftwell 2.0 is the latest version.");
}

} // namespace
} // namespace driftwell::presentation
