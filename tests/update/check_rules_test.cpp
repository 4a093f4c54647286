// The parts of the update check that need no network: dates, settings, the
// manifest rules, URL templates, the bundle marker and the platform choice.
#include <gtest/gtest.h>

#include "update/bundle_marker.h"
#include "update/check_platform.h"
#include "update/check_url.h"
#include "update/manifest.h"
#include "update/rfc3339.h"
#include "update/settings.h"

namespace ivz {
namespace {

using Json = nlohmann::ordered_json;

// The output is a normal form, not always the input text: lower-case t and z become capitals, zero
// offsets of either sign become Z, and trailing zeros of the fraction go, so .500 gives .5 and
// .000 gives no fraction. At most nine fraction digits survive. Other offsets stay as written
// instead of being converted to UTC. The zoned leap seconds are valid because they fall on
// 23:59:60 UTC: 15:59:60-08:00 is 15:59 plus 8 hours.
TEST(Rfc3339Test, RoundTripsWithTheOffsetKeptAndTheFractionTrimmed) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-05-01T12:00:00+02:00", "2024-05-01T12:00:00+02:00"},
      {"2024-05-01T10:00:00.500Z", "2024-05-01T10:00:00.5Z"},
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00Z"},
      {"2024-05-01t10:00:00.123456789z", "2024-05-01T10:00:00.123456789Z"},
      {"2024-05-01T10:00:00.1234567891Z", "2024-05-01T10:00:00.123456789Z"},
      {"2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00-00:00", "2024-05-01T10:00:00Z"},
      {"2024-02-29T23:59:59-09:30", "2024-02-29T23:59:59-09:30"},
      {"1999-12-31T23:59:60Z", "1999-12-31T23:59:60Z"},
      // A leap second at the end of the UTC day, written in other zones.
      {"1998-12-31T15:59:60-08:00", "1998-12-31T15:59:60-08:00"},
      {"1999-01-01T00:59:60+01:00", "1999-01-01T00:59:60+01:00"},
      {"2016-12-31T18:29:60-05:30", "2016-12-31T18:29:60-05:30"},
  };
  for (const auto& [input, expected] : cases) {
    auto parsed = parse_rfc3339(input);
    // A failed parse has no value to dereference, so this stops the test before the next line does
    // so.
    ASSERT_TRUE(parsed.ok()) << input << ": " << parsed.error();
    EXPECT_EQ(format_rfc3339(*parsed), expected) << input;
  }
}

TEST(Rfc3339Test, RejectsWhatIsNotADateTime) {
  // Besides malformed text, the list holds well-formed values that are out of range: 2023 has no
  // 29 February, and hour 24, minute 60 and offset hour 24 are each one too many. For second 60
  // the offset decides: 15:59:60-07:00 is 22:59:60 UTC and is refused, though the same clock time
  // at -08:00 is accepted above.
  for (const char* bad :
       {"", "2024-05-01", "2024-05-01T12:00:00", "2024-05-01 12:00:00Z", "2024-13-01T00:00:00Z",
        "2023-02-29T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z",
        "2024-05-01T12:00:00.Z", "2024-05-01T12:00:00+2:00", "2024-05-01T12:00:00+24:00",
        "2024-05-01T12:00:00Zjunk", "24-05-01T12:00:00Z", "May 1, 2024",
        // Second 60 anywhere but 23:59 UTC.
        "1998-12-31T22:59:60Z", "1998-12-31T23:58:60Z", "1998-12-31T23:59:60+01:00",
        "1998-12-31T15:59:60-07:00", "1998-12-31T00:00:60Z"}) {
    auto parsed = parse_rfc3339(bad);
    EXPECT_FALSE(parsed.ok()) << bad;
    // The error text is read only after a failure, so a wrongly accepted input is reported by the
    // check above and the loop goes on.
    if (!parsed.ok()) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

TEST(CheckUrlTest, EncodesTheVersionForUrls) {
  EXPECT_EQ(encode_version_for_url("1.0.3"), "1.0.3");
  // A bare + in a query is commonly read as a space, so the build separator has to travel as %2B.
  EXPECT_EQ(encode_version_for_url("1.0.3+7"), "1.0.3%2B7");
  EXPECT_EQ(encode_version_for_url("1.0.3-rc.1+b.2"), "1.0.3-rc.1%2Bb.2");
  // The eight bytes are a, two control characters, the two UTF-8 bytes of one accented letter, a
  // space, ~ and /. Control and non-ASCII bytes are escaped one by one, while the last three pass
  // through unchanged.
  EXPECT_EQ(encode_version_for_url(std::string("a\x01\x7f\xc3\xa9 ~/", 8)), "a%01%7F%C3%A9 ~/");
}

TEST(CheckUrlTest, SubstitutesEveryVariableInPathAndQuery) {
  // The version is already escaped here. The expected URLs contain %2B and not %252B, so
  // substitution must not escape it a second time.
  const TemplateValues values{"1.0.3%2B7", "windows", "x86_64", "nsis"};
  const std::pair<const char*, const char*> cases[] = {
      {"https://u.example/latest.json", "https://u.example/latest.json"},
      {"https://u.example/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
       "https://u.example/windows/x86_64/1.0.3%2B7?b=nsis"},
      {"https://u.example/check?v={{current_version}}&t={{target}}-{{arch}}",
       "https://u.example/check?v=1.0.3%2B7&t=windows-x86_64"},
      {"https://u.example/%7B%7Bcurrent_version%7D%7D", "https://u.example/1.0.3%2B7"},
      {"https://u.example/{{unknown}}", "https://u.example/%7B%7Bunknown%7D%7D"},
  };
  for (const auto& [endpoint, expected] : cases) {
    // Endpoints are parsed before substitution, and parsing turns braces in a path into %7B and
    // %7D. The replacement therefore has to recognise the escaped spelling too, as the fourth case
    // shows by starting from it. An unknown name is no error and stays in its escaped form.
    auto url = endpoint_for_check(*net::parse_url(endpoint), values);
    ASSERT_TRUE(url.ok()) << endpoint << ": " << url.error();
    EXPECT_EQ(url->href(), expected) << endpoint;
  }
}

TEST(CheckUrlTest, AResultThatDoesNotParseFailsWithTheParsersMessage) {
  // A placeholder in the host still parses as an endpoint, so the failure can only appear once a
  // value is put in. The space in "bad host" makes the resulting host invalid.
  const auto endpoint = net::parse_url("https://{{target}}.example/latest.json");
  ASSERT_TRUE(endpoint.has_value());
  auto url = endpoint_for_check(*endpoint, {"1.0.3", "bad host", "x86_64", "nsis"});
  ASSERT_FALSE(url.ok());
  // The same bad URL given straight to the parser supplies the expected message, so the test does
  // not depend on its wording.
  auto direct = net::parse_url_or_error("https://bad host.example/latest.json");
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(url.error(), direct.error());
}

TEST(BundleMarkerTest, MapsTheCodeOfAWholeMarkerOnly) {
  // A match needs the exact prefix and exactly one known three-letter code in capitals. NSSX is a
  // letter too long, NS a letter too short, and nss has the wrong case, so all of them give no
  // installer, as does the UNK code.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"__IVZ_BUNDLE_MARKER_VAR_DEB", "deb"},        {"__IVZ_BUNDLE_MARKER_VAR_RPM", "rpm"},
      {"__IVZ_BUNDLE_MARKER_VAR_APP", "appimage"},   {"__IVZ_BUNDLE_MARKER_VAR_MSI", "msi"},
      {"__IVZ_BUNDLE_MARKER_VAR_NSS", "nsis"},       {"__IVZ_BUNDLE_MARKER_VAR_UNK", std::nullopt},
      {"__IVZ_BUNDLE_MARKER_VAR_nss", std::nullopt}, {"__IVZ_BUNDLE_MARKER_VAR_NSSX", std::nullopt},
      {"__IVZ_BUNDLE_MARKER_VAR_NS", std::nullopt},  {"__XXX_BUNDLE_MARKER_VAR_NSS", std::nullopt},
  };
  for (const auto& [marker, expected] : cases) {
    EXPECT_EQ(installer_name_for_marker(marker), expected) << marker;
  }
}

TEST(BundleMarkerTest, ThisBuildNamesItsSystemAndX8664AndReadsItsOwnMarker) {
#ifdef _WIN32
  // Fixed by the platform the test is compiled for, so a wrong choice inside
  // build_platform_values() shows up as a mismatch.
  constexpr std::string_view kThisTarget = "windows";
#else
  constexpr std::string_view kThisTarget = "linux";
#endif
  const auto marker = bundle_type_marker();
  EXPECT_EQ(marker.size(), kBundleMarkerLength);
  EXPECT_TRUE(marker.starts_with(kBundleMarkerPrefix));
  const auto values = build_platform_values();
  EXPECT_EQ(values.target, kThisTarget);
  // The manifest's spelling of this machine, which release keys are written in.
  EXPECT_EQ(values.arch, "x86_64");
  // Compared through the mapping and not with a fixed name, so the test holds for whichever marker
  // the binary carries, including one that maps to nothing.
  EXPECT_EQ(values.installer, installer_name_for_marker(marker));
  EXPECT_EQ(PlatformValues({"linux", "x86_64", std::nullopt}).installer_or_unknown(), "unknown");
}

TEST(UpdaterSettingsTest, ReadsTheEntryWithItsDefaults) {
  // In nlohmann's braces, a list made up solely of pairs that start with a string becomes an
  // object, and other lists become arrays. The unknown key at the end must be ignored, not
  // refused.
  auto settings = parse_updater_settings(
      {{"endpoints", {"https://u.example/latest.json", "https://b.example/{{target}}"}},
       {"pubkey", "KEY"},
       {"somethingElse", 1}});
  ASSERT_TRUE(settings.ok()) << settings.error();
  ASSERT_EQ(settings->endpoints.size(), 2u);
  // The placeholder is kept for later substitution, but the URL parser has escaped its braces.
  EXPECT_EQ(settings->endpoints[1].href(), "https://b.example/%7B%7Btarget%7D%7D");
  EXPECT_EQ(settings->pubkey, "KEY");
  EXPECT_EQ(settings->windows.install_mode, InstallMode::kPassive);
  EXPECT_TRUE(settings->windows.installer_args.empty());
  EXPECT_FALSE(settings->require_signed_version);

  // Leaving out the endpoints is allowed and gives an empty list, whereas a missing pubkey is an
  // error in the next test.
  auto full = parse_updater_settings(
      {{"pubkey", "KEY"},
       {"windows", {{"installMode", "quiet"}, {"installerArgs", {"/D=C:\\x"}}}},
       {"requireSignedVersion", true}});
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_TRUE(full->endpoints.empty());
  EXPECT_EQ(full->windows.install_mode, InstallMode::kQuiet);
  EXPECT_EQ(full->windows.installer_args, std::vector<std::string>{"/D=C:\\x"});
  EXPECT_TRUE(full->require_signed_version);
}

TEST(UpdaterSettingsTest, RefusesWrongTypesRelativeUrlsAndInsecureEndpoints) {
  const std::string secure =
      "The configured updater endpoint must use a secure protocol like `https`.";
  // Each pair holds an entry and a part of the expected error, with an empty text meaning that the
  // entry is accepted. The second case puts the bad scheme after a good endpoint, so checking only
  // the first one would not be enough. The scheme is compared after parsing, which is why HTTPS in
  // capitals passes.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {{{"endpoints", {"http://u.example/latest.json"}}, {"pubkey", "K"}}, secure},
      {{{"endpoints", {"https://a.example/", "ftp://u.example/x"}}, {"pubkey", "K"}}, secure},
      {{{"endpoints", {"HTTPS://u.example/"}}, {"pubkey", "K"}}, ""},  // normalised to https
      {{{"endpoints", {"/latest.json"}}, {"pubkey", "K"}}, "not an absolute URL"},
      {{{"endpoints", "https://u.example/"}, {"pubkey", "K"}}, "expected a sequence"},
      {{{"endpoints", {1}}, {"pubkey", "K"}}, "expected a string"},
      {{{"endpoints", {"https://u.example/"}}}, "missing field `pubkey`"},
      {{{"pubkey", 5}}, "expected a string"},
      {{{"pubkey", "K"}, {"windows", {{"installMode", "loud"}}}}, "unknown variant"},
      {{{"pubkey", "K"}, {"windows", {{"installerArgs", "/S"}}}}, "expected a sequence"},
      {{{"pubkey", "K"}, {"requireSignedVersion", "yes"}}, "expected a boolean"},
      {nullptr, "expected a map"},
  };
  for (const auto& [entry, error] : cases) {
    auto settings = parse_updater_settings(entry);
    if (error.empty()) {
      EXPECT_TRUE(settings.ok()) << entry.dump();
      // Without this, an accepted entry would go on to the assertion below that demands a failure.
      continue;
    }
    ASSERT_FALSE(settings.ok()) << entry.dump();
    EXPECT_NE(settings.error().find(error), std::string::npos)
        << entry.dump() << " -> " << settings.error();
  }
}

TEST(ManifestTest, ReadsEveryForm) {
  // Both leading v's are dropped from the version while its build part is kept. This manifest also
  // has a top-level url next to its platforms, to show which of the two wins.
  auto platforms = parse_update_manifest(Json::parse(R"({
    "version": "vv1.0.4+build.9", "notes": "Fixes", "pub_date": "2024-05-01T12:00:00+02:00",
    "platforms": {"windows-x86_64": {"url": "https://d.example/a.exe", "signature": "S1"}},
    "url": "https://d.example/ignored", "extra": [1, 2]})"));
  ASSERT_TRUE(platforms.ok()) << platforms.error();
  EXPECT_EQ(platforms->version.to_string(), "1.0.4+build.9");
  EXPECT_EQ(platforms->notes, "Fixes");
  ASSERT_TRUE(platforms->pub_date);
  EXPECT_EQ(format_rfc3339(*platforms->pub_date), "2024-05-01T12:00:00+02:00");
  ASSERT_TRUE(platforms->platforms);
  EXPECT_EQ(platforms->platforms->at("windows-x86_64").signature, "S1");
  EXPECT_FALSE(platforms->url);  // not used when `platforms` is there

  // The flat form uses `name` in place of `version`. Its null fields count as absent, so a null
  // `platforms` sends the parser to the top-level url and signature.
  auto flat = parse_update_manifest(Json::parse(
      R"({"name": "1.0.4", "notes": null, "pub_date": null, "platforms": null,
          "url": "https://d.example/setup.exe", "signature": "S"})"));
  ASSERT_TRUE(flat.ok()) << flat.error();
  EXPECT_EQ(flat->version.to_string(), "1.0.4");
  EXPECT_FALSE(flat->notes);
  EXPECT_FALSE(flat->pub_date);
  EXPECT_FALSE(flat->platforms);
  EXPECT_EQ(flat->url, "https://d.example/setup.exe");
  EXPECT_EQ(flat->signature, "S");
}

TEST(ManifestTest, BrokenRulesGiveTheirMessages) {
  // The expected texts are fragments, since messages may carry more detail, such as the reason
  // after `pub_date`. When url and signature are both null, the url is the one reported, so it is
  // checked first. Inside `platforms`, a bad url is named by its full path, as in
  // `platforms.l.url`.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"version": "1.0.4", "signature": "S"})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.4", "url": null, "signature": null})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.4", "url": "https://d.example/x"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.0.4", "pub_date": "yesterday", "url": "https://d/x", "signature": "S"})",
       "invalid value for `pub_date`: "},
      {R"({"version": "1.0.4", "pub_date": "1998-12-31T22:59:60Z", "url": "https://d/x",
          "signature": "S"})",
       "invalid value for `pub_date`: "},
      {R"({"version": "1.1", "url": "https://d/x", "signature": "S"})", "1.1"},
      {R"({"version": "01.0.4", "url": "https://d/x", "signature": "S"})", "01.0.4"},
      {R"({"url": "https://d/x", "signature": "S"})", "missing field `version`"},
      {R"({"version": 104, "url": "https://d/x", "signature": "S"})", "expected a string"},
      {R"({"version": "1.0.4", "url": "relative/x", "signature": "S"})", "invalid value for `url`"},
      {R"({"version": "1.0.4", "platforms": {"linux-x86_64": {"url": "https://d/x"}}})",
       "missing field `signature`"},
      {R"({"version": "1.0.4", "platforms": {"linux-x86_64": {"signature": "S"}}})",
       "missing field `url`"},
      {R"({"version": "1.0.4", "platforms": {"l": {"url": "x", "signature": "S"}}})",
       "invalid value for `platforms.l.url`"},
      {R"({"version": "1.0.4", "platforms": []})", "expected a map"},
      {R"({"version": "1.0.4", "notes": 3, "url": "https://d/x", "signature": "S"})",
       "expected a string"},
      {R"(["1.0.4"])", "expected a map"},
  };
  for (const auto& [text, error] : cases) {
    // The text must be valid JSON, because Json::parse() throws on a syntax error; the cases break
    // the manifest's rules, not its syntax.
    auto manifest = parse_update_manifest(Json::parse(text));
    ASSERT_FALSE(manifest.ok()) << text;
    EXPECT_NE(manifest.error().find(error), std::string::npos)
        << text << " -> " << manifest.error();
  }
}

TEST(ChooseDownloadTest, PicksTheFirstKeyThisBuildCanUse) {
  // Builds each url and signature from its key, so the result reveals which entry was picked and
  // that both parts came from the same one.
  const auto manifest_with = [](std::vector<std::string> keys) {
    UpdateManifest manifest;
    std::map<std::string, ManifestPlatformEntry> platforms;
    for (const auto& key : keys) platforms[key] = {"https://d.example/" + key, "sig-" + key};
    manifest.platforms = platforms;
    return manifest;
  };
  const PlatformValues nsis{"windows", "x86_64", "nsis"};
  const PlatformValues unmarked{"windows", "x86_64", std::nullopt};
  struct Case {
    std::vector<std::string> keys;
    PlatformValues platform;
    std::optional<std::string> target;
    std::string expected;  // the chosen key, or the failure text
  };
  // Without a target, the keys tried are system-arch-installer and then system-arch; a build with
  // no installer tries just the second. The order is the build's own: the map sorts
  // "windows-x86_64" ahead of "windows-x86_64-nsis", yet the first case picks the longer key. An
  // explicit target is looked up as it stands with no fallback, so "windows" fails even though a
  // key beginning with it is present.
  const Case cases[] = {
      {{"windows-x86_64-nsis", "windows-x86_64"}, nsis, {}, "windows-x86_64-nsis"},
      {{"windows-x86_64"}, nsis, {}, "windows-x86_64"},
      {{"windows-x86_64-nsis", "windows-x86_64"}, unmarked, {}, "windows-x86_64"},
      {{"linux-x86_64"},
       nsis,
       {},
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
       "in the response `platforms` object"},
      {{"linux-x86_64"},
       unmarked,
       {},
       "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response "
       "`platforms` object"},
      {{"windows-x86_64-nsis", "custom"}, nsis, "custom", "custom"},
      {{"windows-x86_64-nsis"},
       nsis,
       "windows",
       "the platform `windows` was not found in the response `platforms` object"},
  };
  for (const auto& c : cases) {
    auto chosen = choose_download(manifest_with(c.keys), c.platform, c.target);
    // `expected` serves both outcomes. If a case that should fail succeeds, its url is compared
    // with the failure text and the test still fails.
    if (chosen.ok()) {
      EXPECT_EQ(chosen->url, "https://d.example/" + c.expected);
      EXPECT_EQ(chosen->signature, "sig-" + c.expected);
    } else {
      EXPECT_EQ(chosen.error(), c.expected);
    }
  }

  // With no platforms map there is nothing to look a key up in, so the top-level pair is returned
  // and even an explicit target such as "any" is not an error.
  UpdateManifest flat;
  flat.url = "https://d.example/flat";
  flat.signature = "flat-sig";
  for (const auto& target : {std::optional<std::string>(), std::optional<std::string>("any")}) {
    auto chosen = choose_download(flat, nsis, target);
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(chosen->url, "https://d.example/flat");
    EXPECT_EQ(chosen->signature, "flat-sig");
  }
}

}  // namespace
}  // namespace ivz
