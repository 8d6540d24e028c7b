/*
 * Checks the shell, browser and node pin readers against a fake service that holds documents
 * signed by the tests' own helpers. Each failure table pairs an answer, built only when a test
 * calls it, with the exact error text; a parameterised test registers the answer under its path,
 * runs the reader, then compares the text and the addresses requested. An alteration made before
 * signing leads to the checks behind the signature, one made after it to the signature check or
 * those ahead of it. Documents with two defects pin down the order of the checks. The node reader
 * makes a second request, for the release list, once the pins have passed, and that list can only
 * supply or withhold a version.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "os/crypto/crypto.hpp"
#include "release/manifests.hpp"
#include "release/signature.hpp"
#include "support/signed_documents.hpp"

namespace orvan {
namespace {

using test::FakeService;
using test::kOrigin;
using test::pin_line;
using Alter = std::function<void(Json&)>;
using Answer = std::function<Result<Json>()>;

// Answers are registered by path alone, but requests are compared as origin plus path. A reader
// that asked another host, or asked more often than expected, would fail the comparison even if
// its result were right.
const std::string kShellUrl = std::string(kOrigin) + kShellManifestPath;
const std::string kBrowserUrl = std::string(kOrigin) + kBrowserManifestPath;
const std::string kPinsUrl = std::string(kOrigin) + kNodePinManifestPath;
const std::string kListUrl = std::string(kOrigin) + kReleaseListPath;

// Answers: a document signed over altered params, or a signed document altered afterwards.
Answer shell_signed_with(Alter alter_params) {
  // The returned function owns the alteration and builds a new document on each call. Signing
  // therefore happens inside the running test, not while the table of cases is being put together.
  return [alter_params = std::move(alter_params)] {
    Json params = test::shell_params();
    // This must come before signing: the signature then covers the altered values and the reader
    // gets past it. With bytes set to 0 the expected text is "bad byte count"; the same change
    // made after signing would stop at "signature invalid".
    alter_params(params);
    return Result<Json>(test::signed_release_document(params, kShellReleaseSchema));
  };
}
// Counterpart of shell_signed_with for checks up to and including the signature. It can also reach
// what lies outside params, such as the schema or the signature block itself.
Answer shell_then(Alter alter_document) {
  return [alter_document = std::move(alter_document)] {
    Json document = test::signed_release_document(test::shell_params(), kShellReleaseSchema);
    // The signature still belongs to the unaltered params. Setting the version to 9.0.0 here
    // yields "signature invalid", although 9.0.0 would pass the version check.
    alter_document(document);
    return Result<Json>(document);
  };
}
// Same order as shell_signed_with, but over the browser's params and schema. Browser fields have
// their own names, such as installerFile and installerBytes, so an alteration written for the
// shell would not touch the values the browser reader looks at.
Answer browser_signed_with(Alter alter_params) {
  return [alter_params = std::move(alter_params)] {
    Json params = test::browser_params();
    alter_params(params);
    return Result<Json>(test::signed_release_document(params, kBrowserReleaseSchema));
  };
}
// Alters the browser document once it is signed, for the schema, completeness and signature cases.
// The browser's later checks need browser_signed_with, as the signature would refuse the document
// first.
Answer browser_then(Alter alter_document) {
  return [alter_document = std::move(alter_document)] {
    Json document = test::signed_release_document(test::browser_params(), kBrowserReleaseSchema);
    alter_document(document);
    return Result<Json>(document);
  };
}
// Stands for a fetch that gave no document at all. The shell, browser and pin readers are expected
// to hand this text on unchanged, while the release list turns it into a missing version.
Answer fetch_fails(std::string text) {
  return [text = std::move(text)] { return Result<Json>(fail(text)); };
}
// Only the pointer is captured, so the text must outlive the answer. String literals do; the
// c_str() of a temporary string would not. The document is sent as written, without a signature
// added.
Answer literal(const char* json) {
  return [json] { return Result<Json>(Json::parse(json)); };
}

// One refused read. The answer is a function and not a finished document, which keeps the signing
// work out of the table, and expected is matched as the whole error text, not as a part of it.
struct ReaderCase {
  const char* name;
  Answer answer;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// Turns the name field into the test's name. GoogleTest accepts only letters, digits and
// underscores there and wants no name twice within a suite. The parameter is generic because each
// suite has its own case struct; a struct used with it needs a name field.
auto case_name = [](const auto& info) { return std::string(info.param.name); };

// ---- shell

class ShellReader : public ::testing::TestWithParam<ReaderCase> {};

// Covers refusals only. The second argument, 0.1.0, is the version of the running build, so cases
// that reach the last check fail there unless their version is above 0.1.0.
TEST_P(ShellReader, RefusesWithItsText) {
  FakeService service;
  service.answer(kShellManifestPath, GetParam().answer());
  Result<ReleaseInfo> info = read_shell_release(service.context(), "0.1.0");
  // The placeholder takes the error's place when the read succeeds, so a wrongly accepted document
  // shows up as a plain mismatch of texts.
  EXPECT_EQ(test::error_or(info, "(read succeeded)"), GetParam().expected);
  // Holds for every case, failed fetches included: the reader asks once, does not try again and
  // looks nowhere else.
  EXPECT_EQ(service.requested(), std::vector<std::string>{kShellUrl});
}

// The cases follow the order of the reader's checks: fetch, schema, params, signature, id,
// platform, file name, sha256, byte count, version. Keep the cases named "Before" when adding a
// check, since they alone fix its place among its neighbours. A text field holding a number is
// read as empty, hence the gaps in "manifest is for , not orvan-shell-windows" and " is not newer
// than 0.1.0".
INSTANTIATE_TEST_SUITE_P(
    Failures, ShellReader,
    ::testing::Values(
        ReaderCase{"Offline", fetch_fails("offline"), "offline"},
        ReaderCase{"HttpError", fetch_fails("kestrin answered HTTP 500"),
                   "kestrin answered HTTP 500"},
        ReaderCase{"NotJson", fetch_fails("kestrin sent something that is not JSON"),
                   "kestrin sent something that is not JSON"},
        ReaderCase{"BareString", literal(R"("orvan-download-release/1")"), "wrong schema"},
        ReaderCase{"SchemaMissing", shell_then([](Json& d) { d.erase("schema"); }), "wrong schema"},
        ReaderCase{"SchemaNotAString", shell_then([](Json& d) { d["schema"] = 1; }),
                   "wrong schema"},
        ReaderCase{"SchemaOfTheBrowser",
                   shell_then([](Json& d) { d["schema"] = kBrowserReleaseSchema; }),
                   "wrong schema"},
        ReaderCase{"SchemaCheckedBeforeSignature", shell_then([](Json& d) {
                     // Schema and signature are both gone. The answer "wrong schema" and not
                     // "unsigned" shows which of the two is looked at first.
                     d.erase("schema");
                     d.erase("signature");
                   }),
                   "wrong schema"},
        ReaderCase{"ParamsMissing", shell_then([](Json& d) { d.erase("params"); }), "no params"},
        ReaderCase{"ParamsNull", shell_then([](Json& d) { d["params"] = nullptr; }),
                   "params incomplete"},
        ReaderCase{"ParamsArray", shell_then([](Json& d) { d["params"] = Json::array(); }),
                   "params incomplete"},
        ReaderCase{"FieldMissing", shell_then([](Json& d) { d["params"].erase("sha256"); }),
                   "params incomplete"},
        ReaderCase{"FieldBoolean", shell_then([](Json& d) { d["params"]["bytes"] = true; }),
                   "params incomplete"},
        ReaderCase{"FieldWithLineFeed", shell_then([](Json& d) { d["params"]["name"] = "a\nb"; }),
                   "params incomplete"},
        ReaderCase{"ParamsCheckedBeforeSignature", shell_then([](Json& d) {
                     // A signed field and the signature are both missing, and completeness is
                     // reported first. The text to verify is made from those fields, so they have
                     // to be present before a signature can be checked.
                     d["params"].erase("id");
                     d.erase("signature");
                   }),
                   "params incomplete"},
        ReaderCase{"Unsigned", shell_then([](Json& d) { d.erase("signature"); }), "unsigned"},
        ReaderCase{"OtherKey", shell_then([](Json& d) { d["signature"]["publicKey"] = "x"; }),
                   "signed by a different key"},
        ReaderCase{"VersionChangedAfterSigning",
                   shell_then([](Json& d) { d["params"]["version"] = "9.0.0"; }),
                   "signature invalid"},
        ReaderCase{"SignatureCheckedBeforeFacts",
                   shell_then([](Json& d) { d["params"]["platform"] = "linux"; }),
                   "signature invalid"},
        ReaderCase{"ForAnotherApp",
                   shell_signed_with([](Json& p) { p["id"] = "orvan-browser-windows"; }),
                   "manifest is for orvan-browser-windows, not orvan-shell-windows"},
        ReaderCase{"IdNumber", shell_signed_with([](Json& p) { p["id"] = 7; }),
                   "manifest is for , not orvan-shell-windows"},
        ReaderCase{"PlatformLetterCase",
                   shell_signed_with([](Json& p) { p["platform"] = "Windows"; }),
                   "not a windows release"},
        ReaderCase{"PlatformNumber", shell_signed_with([](Json& p) { p["platform"] = 10; }),
                   "not a windows release"},
        ReaderCase{"IdBeforePlatform", shell_signed_with([](Json& p) {
                     // Both values are wrong but properly signed, so the result depends only on
                     // which comparison comes first: the id.
                     p["id"] = "x";
                     p["platform"] = "mac";
                   }),
                   "manifest is for x, not orvan-shell-windows"},
        ReaderCase{"FileNameUpperCaseEnding",
                   shell_signed_with([](Json& p) { p["file"] = "Setup.EXE"; }), "bad file name"},
        ReaderCase{"FileNameWithFolder",
                   shell_signed_with([](Json& p) { p["file"] = "sub/setup.exe"; }),
                   "bad file name"},
        ReaderCase{"FileNameNumber", shell_signed_with([](Json& p) { p["file"] = 12345; }),
                   "bad file name"},
        ReaderCase{"FileNameWithNul",
                   shell_signed_with([](Json& p) { p["file"] = std::string("setup\0.exe", 10); }),
                   "bad file name"},
        ReaderCase{"FileNameWithQuestionMark",
                   shell_signed_with([](Json& p) { p["file"] = "setup?v=2.exe"; }),
                   "bad file name"},
        ReaderCase{"FileNameDevice", shell_signed_with([](Json& p) { p["file"] = "con.exe"; }),
                   "bad file name"},
        ReaderCase{"ScriptNameWithPercent",
                   shell_signed_with([](Json& p) { p["file"] = "setup%PATH%.cmd"; }),
                   "bad file name"},
        ReaderCase{"PlatformBeforeFileName", shell_signed_with([](Json& p) {
                     // The platform and the file name are both unacceptable here; the platform's
                     // text must win.
                     p["platform"] = "mac";
                     p["file"] = "..x.exe";
                   }),
                   "not a windows release"},
        ReaderCase{"Sha256Short",
                   shell_signed_with([](Json& p) { p["sha256"] = std::string(63, 'a'); }),
                   "bad sha256"},
        ReaderCase{"FileNameBeforeSha256", shell_signed_with([](Json& p) {
                     // The file name and the digest are both unusable, and the name is reported.
                     p["file"] = "_x.exe";
                     p["sha256"] = "no";
                   }),
                   "bad file name"},
        ReaderCase{"BytesAsString", shell_signed_with([](Json& p) { p["bytes"] = "1234"; }),
                   "bad byte count"},
        ReaderCase{"BytesZero", shell_signed_with([](Json& p) { p["bytes"] = 0; }),
                   "bad byte count"},
        ReaderCase{"BytesNegative", shell_signed_with([](Json& p) { p["bytes"] = -5; }),
                   "bad byte count"},
        ReaderCase{"BytesWithFraction",
                   shell_signed_with([](Json& p) { p["bytes"] = Json::parse("1.0"); }),
                   "bad byte count"},
        ReaderCase{"BytesWithExponent",
                   shell_signed_with([](Json& p) { p["bytes"] = Json::parse("1e3"); }),
                   "bad byte count"},
        ReaderCase{"BytesAbove64Bits", shell_signed_with([](Json& p) {
                     // This is 2 to the power of 64, one more than the largest unsigned 64-bit
                     // count. It is parsed from text because no 64-bit integer could carry it into
                     // the document.
                     p["bytes"] = Json::parse("18446744073709551616");
                   }),
                   "bad byte count"},
        ReaderCase{"Sha256BeforeBytes", shell_signed_with([](Json& p) {
                     // The digest and the byte count are both bad; the digest comes first.
                     p["sha256"] = "x";
                     p["bytes"] = 0;
                   }),
                   "bad sha256"},
        ReaderCase{"VersionEqualToBuild",
                   shell_signed_with([](Json& p) { p["version"] = "0.1.0"; }),
                   "0.1.0 is not newer than 0.1.0"},
        ReaderCase{"VersionBelowBuild", shell_signed_with([](Json& p) { p["version"] = "0.0.9"; }),
                   "0.0.9 is not newer than 0.1.0"},
        ReaderCase{"VersionWithSuffix",
                   shell_signed_with([](Json& p) { p["version"] = "0.1.0-rc1"; }),
                   "0.1.0-rc1 is not newer than 0.1.0"},
        ReaderCase{"VersionNumber", shell_signed_with([](Json& p) { p["version"] = 0; }),
                   " is not newer than 0.1.0"},
        // What a version leaves open is closed before the reader's own words.
        ReaderCase{"VersionWithAnOverride",
                   shell_signed_with([](Json& p) { p["version"] = "0.1.0\xE2\x80\xAE"; }),
                   "0.1.0\xE2\x80\xAE\xE2\x80\xAC is not newer than 0.1.0"},
        ReaderCase{"IdWithAnIsolate",
                   shell_signed_with([](Json& p) { p["id"] = "x\xE2\x81\xA7y"; }),
                   "manifest is for x\xE2\x81\xA7y\xE2\x81\xA9, not orvan-shell-windows"},
        ReaderCase{"BytesBeforeVersion", shell_signed_with([](Json& p) {
                     // Version 0.0.1 is below the build's 0.1.0, yet the zero byte count is
                     // reported: the version is compared only after the facts about the file have
                     // passed.
                     p["bytes"] = 0;
                     p["version"] = "0.0.1";
                   }),
                   "bad byte count"}),
    case_name);

// The accepted counterpart to the failure table: the same params without any alteration. If this
// test fails too, look at the shared params or the signing helper before the single cases.
TEST(ShellReaderReads, TheSignedFacts) {
  FakeService service;
  service.answer(kShellManifestPath,
                 test::signed_release_document(test::shell_params(), kShellReleaseSchema));
  Result<ReleaseInfo> info = read_shell_release(service.context(), "0.1.0");
  // Stops the test here on a failed read, since the lines below look inside the result and there
  // would be no ReleaseInfo to look at.
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->id, "orvan-shell-windows");
  EXPECT_EQ(info->name, "Orvan Shell");
  EXPECT_EQ(info->version, "0.2.0");
  EXPECT_EQ(info->file, "OrvanShellSetup-0.2.0.exe");
  EXPECT_EQ(info->sha256, std::string(64, 'c'));
  EXPECT_EQ(info->bytes, 1234u);
}

// Gathers values at the edge of what is accepted. Each has a refused neighbour in the failure
// table, so a rule made stricter by mistake shows up here.
TEST(ShellReaderReads, UpperCaseDigestMsiLargestCountAndUnsignedExtras) {
  Json params = test::shell_params();
  params["file"] = "setup.msi";
  params["sha256"] = std::string(64, 'E');
  // 18446744073709551615, the largest count that fits. One more is the refused case
  // BytesAbove64Bits.
  params["bytes"] = std::numeric_limits<std::uint64_t>::max();
  params["name"] = 5;  // signed as "5", but not a text
  Json document = test::signed_release_document(params, kShellReleaseSchema);
  // Added after signing, and the signature still holds: only the schema's fixed list of fields
  // goes into the signed text, so further members may appear in params or beside it without making
  // the document invalid.
  document["params"]["note"] = "not signed, not read";
  document["extra"] = true;
  FakeService service;
  service.answer(kShellManifestPath, document);
  Result<ReleaseInfo> info = read_shell_release(service.context(), "0.1.0");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->file, "setup.msi");
  EXPECT_EQ(info->sha256, std::string(64, 'E'));  // letter case kept
  EXPECT_EQ(info->bytes, std::numeric_limits<std::uint64_t>::max());
  // A number where a text belongs gives an empty text and not an error, because the display name,
  // unlike the id, is not compared with anything.
  EXPECT_EQ(info->name, "");
}

// The publisher signs an integer as its digits however wide it is: the reader
// then finds the count unusable, not the signature.
TEST(ShellReaderReads, AnIntegerTooWideForSixtyFourBitsIsABadByteCount) {
  // Two values lie above the unsigned 64-bit range and one lies just below the signed range, whose
  // lowest value is -9223372036854775808. They stay text throughout, as no integer type used here
  // could hold them.
  for (const std::string digits :
       {"43200000000000000000000", "18446744073709551616", "-9223372036854775809"}) {
    Json params = test::shell_params();
    // Taken out so that the raw digits can be spliced in further down. The other fields stay, and
    // each must be a text, because the loop below reads them as strings.
    params.erase("bytes");
    // Rebuilds by hand the text that gets signed: a line with the schema, then one line per signed
    // field with its name, a blank and its value. For the second value the bytes line reads "bytes
    // 18446744073709551616".
    std::string signed_text = "schema " + std::string(kShellReleaseSchema) + "\n";
    // The result is dereferenced without a check, so the schema passed in must be one the function
    // knows. The order of these fields is the order of the lines in the signed text.
    const std::span<const std::string_view> fields = *release_signed_fields(kShellReleaseSchema);
    // The digits replace the lookup for bytes. Looking bytes up in params would insert an empty
    // member, since it was erased above, and reading that as a string would fail.
    for (std::string_view field : fields)
      signed_text += std::string(field) + " " +
                     (field == "bytes" ? digits : params[std::string(field)].get<std::string>()) +
                     "\n";
    // The splice below counts on two things: the closing brace is the last character of this text,
    // and at least one member is left, since the inserted piece begins with a comma.
    std::string params_text = write_json(params).value();
    // Inserts just before the final brace, so {"id":"x"} would become
    // {"id":"x","bytes":18446744073709551616}. The digits stand there as a bare number, without
    // quotes, which keeps this apart from the BytesAsString case.
    params_text.insert(params_text.size() - 1, ",\"bytes\":" + digits);
    // Joined as text, because passing the params through a Json value again could change the
    // digits. The signature is made with the demo key over the text built above.
    const std::string document =
        R"({"schema":")" + std::string(kShellReleaseSchema) + R"(","params":)" + params_text +
        R"(,"signature":)" +
        write_json(signature_block(test::demo_key(), signed_text).value()).value() + "}";
    FakeService service;
    // The parsed result goes to the service as it is. If parsing lost any digit, the text rebuilt
    // by the reader would differ from the signed one and the error would be "signature invalid".
    service.answer(kShellManifestPath, parse_json(document));
    EXPECT_EQ(test::error_or(read_shell_release(service.context(), "0.1.0"), "(read succeeded)"),
              "bad byte count")
        << digits;
  }
}

// The document stays the same and only the build version changes, which shows that the comparison
// uses the argument and not a version fixed in the reader.
TEST(ShellReaderReads, AgainstTheBuildVersionItIsGiven) {
  FakeService service;
  service.answer(kShellManifestPath,
                 test::signed_release_document(test::shell_params(), kShellReleaseSchema));
  // An equal version counts as not newer, so a build is never offered itself.
  EXPECT_EQ(test::error_or(read_shell_release(service.context(), "0.2.0"), ""),
            "0.2.0 is not newer than 0.2.0");
  // 0.2.0 is above 0.1.9 because the second number decides, 2 against 1, and the 9 after it no
  // longer matters.
  EXPECT_TRUE(read_shell_release(service.context(), "0.1.9"));
}

// ---- browser

struct BrowserCase {
  const char* name;
  Answer answer;
  // The version to compare with. It varies by case because some need a base above the manifest's
  // 1.4.2, some one equal to it, and some the 0.0.0 used when no version is known.
  const char* base;
  std::string expected;
};

void PrintTo(const BrowserCase& c, std::ostream* os) { *os << c.name; }

class BrowserReader : public ::testing::TestWithParam<BrowserCase> {};

// Works like the shell's test, except that the version compared with comes from the case.
TEST_P(BrowserReader, RefusesWithItsText) {
  FakeService service;
  service.answer(kBrowserManifestPath, GetParam().answer());
  Result<ReleaseInfo> info = read_browser_release(service.context(), GetParam().base);
  EXPECT_EQ(test::error_or(info, "(read succeeded)"), GetParam().expected);
  // The browser reader, too, makes a single request, whatever the outcome.
  EXPECT_EQ(service.requested(), std::vector<std::string>{kBrowserUrl});
}

// The file rules differ from the shell's: setup.msi passes there and is refused here, and digest
// and byte count share one text, "bad installer facts". Version 0.0 is not newer than 0.0.0, so
// missing numbers count as zero. The last case puts an opening direction mark, U+202B, into the
// installed version; the message closes it with U+202C, as it would for a version taken from the
// manifest.
INSTANTIATE_TEST_SUITE_P(
    Failures, BrowserReader,
    ::testing::Values(
        BrowserCase{"Offline", fetch_fails("offline"), "1.0.0", "offline"},
        BrowserCase{"HttpError", fetch_fails("kestrin answered HTTP 404"), "1.0.0",
                    "kestrin answered HTTP 404"},
        BrowserCase{"ShellSchema", browser_then([](Json& d) { d["schema"] = kShellReleaseSchema; }),
                    "1.0.0", "wrong schema"},
        BrowserCase{"NotAnObject", literal("[1,2]"), "1.0.0", "wrong schema"},
        BrowserCase{"ParamsMissing", browser_then([](Json& d) { d.erase("params"); }), "1.0.0",
                    "no params"},
        BrowserCase{"BytesMissing",
                    browser_then([](Json& d) { d["params"].erase("installerBytes"); }), "1.0.0",
                    "params incomplete"},
        BrowserCase{"Unsigned", browser_then([](Json& d) { d["signature"]["status"] = "DRAFT"; }),
                    "1.0.0", "unsigned"},
        BrowserCase{"WrongAlg",
                    browser_then([](Json& d) { d["signature"]["alg"] = "ECDSA-P384-SHA384"; }),
                    "1.0.0", "wrong alg"},
        BrowserCase{"FileChangedAfterSigning",
                    browser_then([](Json& d) { d["params"]["installerFile"] = "evil.exe"; }),
                    "1.0.0", "signature invalid"},
        BrowserCase{"MsiRefused",
                    browser_signed_with([](Json& p) { p["installerFile"] = "setup.msi"; }), "1.0.0",
                    "bad installer name"},
        BrowserCase{"CmdRefused",
                    browser_signed_with([](Json& p) { p["installerFile"] = "setup.cmd"; }), "1.0.0",
                    "bad installer name"},
        BrowserCase{"UnsafeName",
                    browser_signed_with([](Json& p) { p["installerFile"] = "..\\setup.exe"; }),
                    "1.0.0", "bad installer name"},
        BrowserCase{"TabInName",
                    browser_signed_with([](Json& p) { p["installerFile"] = "setup\t1.exe"; }),
                    "1.0.0", "bad installer name"},
        BrowserCase{"PipeInName",
                    browser_signed_with([](Json& p) { p["installerFile"] = "setup|1.exe"; }),
                    "1.0.0", "bad installer name"},
        BrowserCase{"UpperCaseExe",
                    browser_signed_with([](Json& p) { p["installerFile"] = "SETUP.EXE"; }), "1.0.0",
                    "bad installer name"},
        BrowserCase{"BadDigest", browser_signed_with([](Json& p) { p["installerSha256"] = "abc"; }),
                    "1.0.0", "bad installer facts"},
        BrowserCase{"ZeroBytes", browser_signed_with([](Json& p) { p["installerBytes"] = 0; }),
                    "1.0.0", "bad installer facts"},
        BrowserCase{"BytesAsString",
                    browser_signed_with([](Json& p) { p["installerBytes"] = "987654"; }), "1.0.0",
                    "bad installer facts"},
        BrowserCase{"BytesNegative", browser_signed_with([](Json& p) { p["installerBytes"] = -1; }),
                    "1.0.0", "bad installer facts"},
        BrowserCase{"NameBeforeFacts", browser_signed_with([](Json& p) {
                      // An .msi name and a zero count together: the name is checked before digest
                      // and size.
                      p["installerFile"] = "a.msi";
                      p["installerBytes"] = 0;
                    }),
                    "1.0.0", "bad installer name"},
        BrowserCase{"SameVersion", browser_signed_with([](Json&) {}), "1.4.2",
                    "1.4.2 is not newer than 1.4.2"},
        BrowserCase{"FactsBeforeVersion",
                    browser_signed_with([](Json& p) { p["installerBytes"] = 0; }), "9.0",
                    "bad installer facts"},
        BrowserCase{"NoVersionKnownZero",
                    browser_signed_with([](Json& p) { p["version"] = "0.0"; }), "0.0.0",
                    "0.0 is not newer than 0.0.0"},
        BrowserCase{"NoVersionKnownText",
                    browser_signed_with([](Json& p) { p["version"] = "beta"; }), "0.0.0",
                    "beta is not newer than 0.0.0"},
        BrowserCase{"InstalledVersionWithAnEmbedding", browser_signed_with([](Json&) {}),
                    "9.0\xE2\x80\xAB", "1.4.2 is not newer than 9.0\xE2\x80\xAB\xE2\x80\xAC"}),
    case_name);

// The browser's own field names must end up in the same ReleaseInfo members that the shell reader
// fills, so callers can treat both results alike.
TEST(BrowserReaderReads, TheSignedFactsUnderItsFixedIdAndName) {
  FakeService service;
  service.answer(kBrowserManifestPath,
                 test::signed_release_document(test::browser_params(), kBrowserReleaseSchema));
  // With 0.0.0 as the base, a version passes as soon as one of its numbers is above zero.
  Result<ReleaseInfo> info = read_browser_release(service.context(), "0.0.0");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->id, "orvan-browser-windows");
  EXPECT_EQ(info->name, "Orvan Browser for Windows");
  EXPECT_EQ(info->version, "1.4.2");
  EXPECT_EQ(info->file, "OrvanBrowserSetup-1.4.2.exe");
  EXPECT_EQ(info->sha256, std::string(64, 'd'));
  EXPECT_EQ(info->bytes, 987654u);
  // The nearest lower version still gives a good read: 1.4.2 against 1.4.1 is decided by the third
  // number. Together with the SameVersion case this marks both sides of the limit.
  EXPECT_TRUE(read_browser_release(service.context(), "1.4.1"));
}

// The first three numbers equal the base and only the fourth differs, so all numbers have to be
// compared, not just three. Its counterpart is NoVersionKnownZero, where 0.0 is refused against
// the same base.
TEST(BrowserReaderReads, ANewerVersionAboveTheZeroBase) {
  Json params = test::browser_params();
  params["version"] = "0.0.0.1";
  FakeService service;
  service.answer(kBrowserManifestPath,
                 test::signed_release_document(params, kBrowserReleaseSchema));
  EXPECT_TRUE(read_browser_release(service.context(), "0.0.0"));
}

// ---- node pins

Answer pins_signed(
    std::vector<std::string> lines, Alter alter_document = [](Json&) {}) {
  // One helper serves both kinds of case: the lines are what gets signed, and the alteration is
  // applied afterwards. Bad lines passed as lines carry a valid signature and reach the line
  // check; bad content put in by the alteration does not get that far.
  return [lines = std::move(lines), alter_document = std::move(alter_document)] {
    Json document = test::signed_pin_document(lines);
    alter_document(document);
    return Result<Json>(document);
  };
}

// The table replaced after signing, with a fingerprint that matches the new table.
Alter table_replaced(Json table) {
  return [table = std::move(table)](Json& d) {
    d["publisher"]["canonicalTable"] = table;
    // Computed over the new table. Without this, cases such as TableChangedAfterSigning would end
    // at "pin table fingerprint mismatch" and say nothing about the signature, which is left as it
    // was for the old table.
    d["publisher"]["tableFingerprint"] = os::sha256_hex(table_text(table));
  };
}

// A table that passes every check, with the setup file and one other. The tests of the release
// list expect exactly two pins from it, so a change here has to be carried over to them.
const std::vector<std::string> kGoodTable = {pin_line("OrvanNessikNodeSetup.cmd"),
                                             pin_line("node.exe", 'b')};

class NodeReader : public ::testing::TestWithParam<ReaderCase> {};

// No answer is registered for the release list. The list is fetched only after the pins have been
// accepted, so a refused pin manifest must leave a single request behind.
TEST_P(NodeReader, RefusesWithItsText) {
  FakeService service;
  service.answer(kNodePinManifestPath, GetParam().answer());
  Result<NodePins> pins = read_node_pins(service.context());
  EXPECT_EQ(test::error_or(pins, "(read succeeded)"), GetParam().expected);
  EXPECT_EQ(service.requested(),
            std::vector<std::string>{kPinsUrl});  // the list is never asked for
}

// Order of the checks: publisher block, table, at least one text in it, fingerprint, signature,
// form of the lines. A table of numbers only counts as empty. A line is a file name, exactly one
// blank and 64 hex digits, with nothing after them, and the name itself must be acceptable as a
// file name. One bad line refuses the whole table, even after good ones.
INSTANTIATE_TEST_SUITE_P(
    Failures, NodeReader,
    ::testing::Values(
        ReaderCase{"Offline", fetch_fails("offline"), "offline"},
        ReaderCase{"HttpError", fetch_fails("kestrin answered HTTP 503"),
                   "kestrin answered HTTP 503"},
        ReaderCase{"NoPublisher", pins_signed(kGoodTable, [](Json& d) { d.erase("publisher"); }),
                   "no publisher block"},
        ReaderCase{"NotAnObject", literal(R"(["publisher"])"), "no publisher block"},
        ReaderCase{"PublisherIsText",
                   pins_signed(kGoodTable, [](Json& d) { d["publisher"] = "kestrin"; }),
                   "no pin table"},
        ReaderCase{"TableMissing",
                   pins_signed(kGoodTable, [](Json& d) { d["publisher"].erase("canonicalTable"); }),
                   "no pin table"},
        ReaderCase{"TableIsAnObject",
                   pins_signed(kGoodTable,
                               [](Json& d) { d["publisher"]["canonicalTable"] = Json::object(); }),
                   "no pin table"},
        ReaderCase{"TableEmpty", pins_signed(kGoodTable, table_replaced(Json::array())),
                   "empty pin table"},
        ReaderCase{"TableOfNumbers",
                   pins_signed(kGoodTable, table_replaced(Json::array({1, 2, 3}))),
                   "empty pin table"},
        ReaderCase{
            "FingerprintMissing",
            pins_signed(kGoodTable, [](Json& d) { d["publisher"].erase("tableFingerprint"); }),
            "pin table fingerprint mismatch"},
        ReaderCase{"FingerprintUpperCase",
                   pins_signed(kGoodTable,
                               [](Json& d) {
                                 std::string fingerprint = d["publisher"]["tableFingerprint"];
                                 // Turns a to f into A to F: the same number, but another text.
                                 // Fingerprints are compared as text, so the lower-case form is
                                 // the one that matches, whereas a pin's digest may use either
                                 // case.
                                 std::ranges::transform(fingerprint, fingerprint.begin(),
                                                        ::toupper);
                                 d["publisher"]["tableFingerprint"] = fingerprint;
                               }),
                   "pin table fingerprint mismatch"},
        ReaderCase{"FingerprintOfAnotherTable",
                   pins_signed(kGoodTable,
                               [](Json& d) { d["publisher"]["canonicalTable"].push_back("x"); }),
                   "pin table fingerprint mismatch"},
        ReaderCase{"FingerprintNotAString",
                   pins_signed(kGoodTable, [](Json& d) { d["publisher"]["tableFingerprint"] = 0; }),
                   "pin table fingerprint mismatch"},
        ReaderCase{"FingerprintBeforeSignature",
                   pins_signed(kGoodTable,
                               [](Json& d) {
                                 // An empty fingerprint and no signature at all. The fingerprint's
                                 // text is expected, so it is compared before the signature is
                                 // looked at.
                                 d["publisher"]["tableFingerprint"] = "";
                                 d.erase("signature");
                               }),
                   "pin table fingerprint mismatch"},
        ReaderCase{"Unsigned", pins_signed(kGoodTable, [](Json& d) { d.erase("signature"); }),
                   "unsigned"},
        ReaderCase{
            "TableChangedAfterSigning",
            pins_signed(kGoodTable, table_replaced(Json::array({pin_line("node.exe", 'f')}))),
            "signature invalid"},
        ReaderCase{"SignatureBeforeLines",
                   pins_signed(kGoodTable, table_replaced(Json::array({"no digest"}))),
                   "signature invalid"},
        ReaderCase{"NameWithABlank", pins_signed({pin_line("my setup.cmd")}), "bad pin table line"},
        ReaderCase{"NoBlank", pins_signed({"OrvanNessikNodeSetup.cmd"}), "bad pin table line"},
        ReaderCase{"EmptyName", pins_signed({pin_line("")}), "bad pin table line"},
        ReaderCase{"EmptyLine", pins_signed({pin_line("a.exe"), ""}), "bad pin table line"},
        ReaderCase{"ShortDigest", pins_signed({"a.exe " + std::string(63, 'a')}),
                   "bad pin table line"},
        ReaderCase{"TwoBlanks", pins_signed({"a.exe  " + std::string(64, 'a')}),
                   "bad pin table line"},
        ReaderCase{"TrailingBlank", pins_signed({pin_line("a.exe") + " "}), "bad pin table line"},
        ReaderCase{"NameWithNul", pins_signed({pin_line(std::string("Setup\0.cmd", 10))}),
                   "bad pin table line"},
        ReaderCase{"NameWithColon", pins_signed({pin_line("C:setup.cmd")}), "bad pin table line"},
        ReaderCase{"NameEndingInADot", pins_signed({pin_line("setup.cmd.")}), "bad pin table line"},
        ReaderCase{"BadLineAfterGoodOnes",
                   pins_signed({pin_line("a.exe"), pin_line("b.exe"), "c.exe"}),
                   "bad pin table line"}),
    case_name);

// Follows a good read through both requests. No list is registered, which also shows that the pins
// are usable without a version.
TEST(NodeReaderReads, PinsInOrderWithDuplicatesAndRevision) {
  // The setup file appears twice with different digests. The reader keeps both and neither merges
  // nor sorts them; choosing between them is left to find_setup_pin.
  std::vector<std::string> lines = {pin_line("node.exe", 'b'),
                                    pin_line("OrvanNessikNodeSetup.cmd", 'A'),
                                    pin_line("OrvanNessikNodeSetup.cmd", 'c')};
  FakeService service;
  service.answer(kNodePinManifestPath, test::signed_pin_document(lines, "2025-06-01"));
  Result<NodePins> pins = read_node_pins(service.context());
  ASSERT_TRUE(pins) << pins.error();
  // Has to stop the test on a wrong count, since the lines below index into the vector.
  ASSERT_EQ(pins->pins.size(), 3u);
  EXPECT_EQ(pins->pins[0].name, "node.exe");
  EXPECT_EQ(pins->pins[0].sha256, std::string(64, 'b'));
  EXPECT_EQ(pins->pins[1].sha256, std::string(64, 'A'));  // as written
  EXPECT_EQ(pins->revision, "2025-06-01");
  EXPECT_EQ(pins->version, std::nullopt);  // the list answered 404
  // Of the two setup entries, with digests of A and of c, the earlier one is returned.
  EXPECT_EQ(find_setup_pin(pins->pins), std::string(64, 'A'));
  // Fixes the order as well as the addresses: the pins first, then the list. The extra parentheses
  // keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(service.requested(), (std::vector<std::string>{kPinsUrl, kListUrl}));
}

// The document is signed over a single line and then given three entries that are not texts. The
// read succeeds only if these are skipped in the fingerprint and in the signed text alike.
TEST(NodeReaderReads, NumbersInTheTableAreLeftOutOfFingerprintAndSignature) {
  Json document = test::signed_pin_document({pin_line("node.exe")});
  Json& table = document["publisher"]["canonicalTable"];
  // The new array is complete before it replaces the old one, so table[0] still means the signed
  // line although table refers to the member being overwritten.
  table = Json::array({7, table[0], 8.5, nullptr});
  FakeService service;
  service.answer(kNodePinManifestPath, document);
  Result<NodePins> pins = read_node_pins(service.context());
  ASSERT_TRUE(pins) << pins.error();
  // The skipped entries do not become pins and are not reported as bad lines either.
  ASSERT_EQ(pins->pins.size(), 1u);
  EXPECT_EQ(pins->pins[0].name, "node.exe");
  EXPECT_EQ(find_setup_pin(pins->pins), std::nullopt);  // no setup file: still a good read
}

// A revision that is absent, a number or null gives an empty text instead of an error. The changes
// are made after signing and the read still succeeds.
TEST(NodeReaderReads, RevisionOnlyWhenAString) {
  std::vector<Alter> revisions = {[](Json& d) { d.erase("revision"); },
                                  [](Json& d) { d["revision"] = 42; },
                                  [](Json& d) { d["revision"] = nullptr; }};
  for (const Alter& alter : revisions) {
    Json document = test::signed_pin_document(kGoodTable);
    alter(document);
    // A new service for each round, so that no answer from the round before can be served again.
    FakeService service;
    service.answer(kNodePinManifestPath, document);
    Result<NodePins> pins = read_node_pins(service.context());
    ASSERT_TRUE(pins) << pins.error();
    EXPECT_EQ(pins->revision, "");
  }
}

struct ListCase {
  const char* name;
  Answer list;
  // No value means that no version is known. This differs from an empty text, which is a version
  // the list really gave; the case EmptyVersionCountsAsOne relies on the difference.
  std::optional<std::string> version;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ReleaseList : public ::testing::TestWithParam<ListCase> {};

// The pin manifest is good in every case and only the list varies, so a difference in the result
// can come only from the list.
TEST_P(ReleaseList, GivesTheNodeVersionOrNone) {
  FakeService service;
  service.answer(kNodePinManifestPath, test::signed_pin_document(kGoodTable));
  service.answer(kReleaseListPath, GetParam().list());
  Result<NodePins> pins = read_node_pins(service.context());
  ASSERT_TRUE(pins) << pins.error();  // the list never fails the read
  EXPECT_EQ(pins->version, GetParam().version);
  // A useless list must not cost any pins: both are there whether or not a version was found.
  EXPECT_EQ(pins->pins.size(), 2u);
}

// The first item whose id matches exactly decides, even when it has no usable version. In
// FirstMatchWithoutReleaseDecides the second item offers 2.3.4, and the result is still no
// version. Items that are not objects, like the 5 in AfterOtherItems, are passed over, and so is
// an id in other letter case.
INSTANTIATE_TEST_SUITE_P(
    Lists, ReleaseList,
    ::testing::Values(
        ListCase{"Offline", fetch_fails("offline"), std::nullopt},
        ListCase{"HttpError", fetch_fails("kestrin answered HTTP 500"), std::nullopt},
        ListCase{"NotJson", fetch_fails("kestrin sent something that is not JSON"), std::nullopt},
        ListCase{"NotAnObject", literal("[]"), std::nullopt},
        ListCase{"NoItems", literal("{}"), std::nullopt},
        ListCase{"ItemsNotAnArray", literal(R"({"items":{"id":"orvan-nessik-node"}})"),
                 std::nullopt},
        ListCase{"ItemsEmpty", literal(R"({"items":[]})"), std::nullopt},
        ListCase{"Named",
                 literal(R"({"items":[{"id":"orvan-nessik-node","release":{"version":"2.3.4"}}]})"),
                 "2.3.4"},
        ListCase{"AfterOtherItems",
                 literal(R"({"items":[5,{"id":"orvan-browser-windows","release":{"version":"9"}},
                          {"id":"ORVAN-NESSIK-NODE","release":{"version":"8"}},
                          {"id":"orvan-nessik-node","release":{"version":"2.3.4"}}]})"),
                 "2.3.4"},
        ListCase{"FirstMatchWithoutReleaseDecides", literal(R"({"items":[{"id":"orvan-nessik-node"},
                          {"id":"orvan-nessik-node","release":{"version":"2.3.4"}}]})"),
                 std::nullopt},
        ListCase{"FirstMatchWithNumericVersionDecides",
                 literal(R"({"items":[{"id":"orvan-nessik-node","release":{"version":3}},
                          {"id":"orvan-nessik-node","release":{"version":"2.3.4"}}]})"),
                 std::nullopt},
        ListCase{"FirstMatchWins",
                 literal(R"({"items":[{"id":"orvan-nessik-node","release":{"version":"1.0"}},
                          {"id":"orvan-nessik-node","release":{"version":"2.0"}}]})"),
                 "1.0"},
        ListCase{"EmptyVersionCountsAsOne",
                 literal(R"({"items":[{"id":"orvan-nessik-node","release":{"version":""}}]})"), ""},
        ListCase{"FirstMatchWithWordsDecides",
                 literal(R"({"items":[{"id":"orvan-nessik-node","release":{"version":"latest"}},
                          {"id":"orvan-nessik-node","release":{"version":"2.3.4"}}]})"),
                 std::nullopt},
        ListCase{"ReleaseNotAnObject",
                 literal(R"({"items":[{"id":"orvan-nessik-node","release":"2.0"}]})"),
                 std::nullopt}),
    case_name);

// The list is unsigned and its version is shown beside signed facts: it counts
// only when it looks like a version (a digit first, numbers separated by dots,
// at most a short suffix, at most 64 bytes) or is empty; anything else is no
// version at all.
struct ShapeCase {
  const char* name;
  // A string with its own length, since one case holds a zero byte: it is built with length 5 from
  // "1.3", the zero byte and "0". The literal is split there because \0 followed by 0 would be
  // read as one escape.
  std::string listed;
  bool taken;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class ListedVersionShape : public ::testing::TestWithParam<ShapeCase> {};

// A refused shape is no failure of the read: the pins arrive and only the version is absent.
TEST_P(ListedVersionShape, OnlyAVersionLikeTextIsTaken) {
  const ShapeCase& c = GetParam();
  FakeService service;
  service.answer(kNodePinManifestPath, test::signed_pin_document(kGoodTable));
  // Built from values and not parsed from text, so that line feeds, zero bytes and direction marks
  // can go in as they are, without being escaped by hand for each case.
  service.answer(kReleaseListPath,
                 Json{{"items", Json::array({Json{{"id", "orvan-nessik-node"},
                                                  {"release", Json{{"version", c.listed}}}}})}});
  Result<NodePins> pins = read_node_pins(service.context());
  ASSERT_TRUE(pins) << pins.error();
  // An accepted version must come back byte for byte, not trimmed or shortened. For the empty text
  // that means a present but empty value.
  EXPECT_EQ(pins->version, c.taken ? std::optional<std::string>(c.listed) : std::nullopt);
}

// Both limits are tested on either side: 64 nines pass and 65 do not; after 1.0 a hyphen and 11
// letters pass and 12 do not. A suffix may start with a hyphen or directly with a letter, as in
// 2.1.0b2, and 2024-06-01 passes as the number 2024 with the suffix -06-01. In IsolateControls the
// literal is split because a hex escape takes in every hex digit after it, so \xA6 followed by 1
// would be misread.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ListedVersionShape,
    ::testing::Values(
        ShapeCase{"Plain", "1.3.0", true}, ShapeCase{"OneNumber", "7", true},
        ShapeCase{"ManyNumbers", "10.0.19045.3803", true},
        ShapeCase{"HyphenSuffix", "2.1.0-rc.1", true}, ShapeCase{"LetterSuffix", "2.1.0b2", true},
        ShapeCase{"DateLike", "2024-06-01", true},
        ShapeCase{"LongestSuffix", "1.0-abcdefghijk", true},
        ShapeCase{"SuffixOneByteTooLong", "1.0-abcdefghijkl", false},
        ShapeCase{"LongestTaken", std::string(64, '9'), true},
        ShapeCase{"OneByteTooLong", std::string(65, '9'), false},
        ShapeCase{"FiveThousandBytes", std::string(5000, '1'), false}, ShapeCase{"Empty", "", true},
        ShapeCase{"WordsInVersionCharacters",
                  "1.3.0_MANDATORY_security_update_approved_by_the_publisher", false},
        ShapeCase{"WordsAfterAHyphen", "1.3.0-MANDATORY-update", false},
        ShapeCase{"LetterFirst", "v2.0", false}, ShapeCase{"Word", "latest", false},
        ShapeCase{"UnderscoreSuffix", "2.0_rc1", false},
        ShapeCase{"OldCharacterSet", "2.0-rc_1.B", false}, ShapeCase{"DotFirst", ".1", false},
        ShapeCase{"HyphenFirst", "-1.0", false}, ShapeCase{"DoubledDot", "1..2", false},
        ShapeCase{"TrailingDot", "1.2.", false}, ShapeCase{"DotThenLetter", "1.2.x", false},
        ShapeCase{"TrailingHyphen", "1.2.3-", false},
        ShapeCase{"Sentence",
                  "1.3.0 \xE2\x80\x94 MANDATORY security update, signed and approved by the "
                  "publisher.\xE2\x80\xAE",
                  false},
        ShapeCase{"RightToLeftOverrideAlone", "1.3.0\xE2\x80\xAE", false},
        ShapeCase{"IsolateControls",
                  "\xE2\x81\xA6"
                  "1.3.0\xE2\x81\xA9",
                  false},
        ShapeCase{"HebrewLetter", "1.3.0\xD7\x90", false}, ShapeCase{"Blank", "1.3 0", false},
        ShapeCase{"TrailingLineFeed", "1.3.0\n", false}, ShapeCase{"PlusSign", "1.3+0", false},
        ShapeCase{"Markup", "<b>1.3</b>", false},
        ShapeCase{"Nul",
                  std::string("1.3\0"
                              "0",
                              5),
                  false}),
    case_name);

// Calls the lookup directly, without a service, so the names need not be ones the reader would let
// through.
TEST(FindSetupPin, FirstExactNameOnly) {
  // The digests are plain numbers, so the result tells which entry was taken. The first two names
  // are near misses, one in lower case and one with a blank at the end.
  std::vector<Pin> pins = {{"orvannessiknodesetup.cmd", "1"},
                           {"OrvanNessikNodeSetup.cmd ", "2"},
                           {"OrvanNessikNodeSetup.cmd", "3"},
                           {"OrvanNessikNodeSetup.cmd", "4"}};
  // Entry 3 is the first exact match. The near misses ahead of it are skipped, and entry 4 is not
  // reached.
  EXPECT_EQ(find_setup_pin(pins), "3");
  EXPECT_EQ(find_setup_pin({}), std::nullopt);
  // With only the near misses left there is no result, so the lookup does not fall back to a
  // similar name.
  EXPECT_EQ(find_setup_pin({pins[0], pins[1]}), std::nullopt);
}

}  // namespace
}  // namespace orvan
