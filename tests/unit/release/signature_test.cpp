/*
 * Checks the text that a release signature covers, and which error a signed document gives when
 * one part of it is wrong. valid_subject builds a document, its signed text and a pinned key that
 * agree; a VerifyCase then alters that subject and names the error expected, or an empty string
 * where it must still verify. Two tests run the same alterations, one passing the pinned key as
 * text and one as a PinnedKey object made beforehand, so both ways must agree. Some cases hold two
 * faults at once and so settle which check comes first. The last test shares one PinnedKey between
 * two threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "os/crypto/crypto.hpp"
#include "release/base64.hpp"
#include "release/manifests.hpp"
#include "release/signature.hpp"
#include "support/signed_documents.hpp"

namespace orvan {
namespace {

using test::demo_key;
using test::demo_public_key;

// A 64-byte point takes 88 Base64 characters: 21 whole triples and one byte over make 22 groups of
// four. Checking the length first makes a changed demo key fail there and not as a puzzling
// digest.
TEST(PublisherKeyFingerprint, OfTheDemoPublisherKeyText) {
  // Of the 88 Base64 characters, not of the decoded point.
  ASSERT_EQ(demo_public_key().size(), 88u);
  EXPECT_EQ(publisher_key_fingerprint(demo_public_key()),
            "811854f6cba837604e472630d49c7ca391fd5ad6f3d8ce0373a33e74098f75af");
}

// ---- signed_text and table_text

constexpr std::array<std::string_view, 2> kTwoFields = {"a", "b"};

// expected is std::nullopt where signed_text must refuse the params. An empty string would mean
// something else: a text that was made and holds nothing.
struct TextCase {
  const char* name;
  Json params;
  std::optional<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it a failing case is printed as raw bytes and not by its name.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class SignedText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SignedText, RendersEachFieldOnItsOwnLine) {
  EXPECT_EQ(signed_text("s/1", kTwoFields, GetParam().params), GetParam().expected);
}

// Writes the expected text out by hand, so that signed_text isn't compared with itself.
// two_lines("x", "") gives "schema s/1\na x\nb \n": the blank after the field name stays even when
// the value is empty.
std::string two_lines(const std::string& a, const std::string& b) {
  return "schema s/1\na " + a + "\nb " + b + "\n";
}

// Numbers are parsed from JSON text so that the parser picks their type: 18446744073709551615
// still fits an unsigned 64-bit integer, while 18446744073709551616 is one too many and must still
// print all its digits. A line feed inside a value is refused because the value "x\nb y" for a
// would read as two fields. The last argument turns the case name into the test name, so names
// must be unique and hold letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Fields, SignedText,
    ::testing::Values(
        TextCase{"Strings", Json{{"a", "x"}, {"b", "y z"}}, two_lines("x", "y z")},
        TextCase{"ExtraMembersIgnored", Json{{"b", "2"}, {"a", "1"}, {"c", true}},
                 two_lines("1", "2")},
        TextCase{"EscapesResolved", Json::parse(R"({"a":"q\"\u00e9\\","b":"\t"})"),
                 two_lines("q\"\xc3\xa9\\", "\t")},
        TextCase{"NothingTrimmed", Json{{"a", " x "}, {"b", ""}}, two_lines(" x ", "")},
        TextCase{"CarriageReturnKept", Json{{"a", "x\r"}, {"b", "\x01"}}, two_lines("x\r", "\x01")},
        TextCase{"Integers", Json::parse(R"({"a":1234,"b":-17})"), two_lines("1234", "-17")},
        TextCase{"Uint64Max", Json::parse(R"({"a":18446744073709551615,"b":0})"),
                 two_lines("18446744073709551615", "0")},
        TextCase{"Int64Min", Json::parse(R"({"a":-9223372036854775808,"b":-0})"),
                 two_lines("-9223372036854775808", "0")},
        TextCase{"ShortestDoubles", Json::parse(R"({"a":0.1,"b":1.5})"), two_lines("0.1", "1.5")},
        TextCase{"DoublesThatAreWhole", Json::parse(R"({"a":1.0,"b":1e3})"),
                 two_lines("1", "1000")},
        TextCase{"LargeDouble", Json::parse(R"({"a":1e300,"b":18446744073709551616})"),
                 two_lines("1e+300", "18446744073709551616")},
        TextCase{"NumberAndDigitStringAlike", Json::parse(R"({"a":1234,"b":"1234"})"),
                 two_lines("1234", "1234")},
        TextCase{"LineFeedRefused", Json{{"a", "x\ny"}, {"b", "y"}}, std::nullopt},
        TextCase{"MissingField", Json{{"a", "x"}}, std::nullopt},
        TextCase{"BooleanField", Json{{"a", "x"}, {"b", true}}, std::nullopt},
        TextCase{"NullField", Json{{"a", nullptr}, {"b", "y"}}, std::nullopt},
        TextCase{"ArrayField", Json{{"a", Json::array({"x"})}, {"b", "y"}}, std::nullopt},
        TextCase{"ObjectField", Json{{"a", Json::object()}, {"b", "y"}}, std::nullopt},
        TextCase{"ParamsNotAnObject", Json::array({"a", "b"}), std::nullopt},
        TextCase{"ParamsNull", Json(), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The params are an empty object and not null: params that aren't an object are refused, as
// ParamsNull shows.
TEST(SignedTextShape, NoFieldsGivesTheSchemaLineAlone) {
  EXPECT_EQ(signed_text("orvan-download-release/1", {}, Json::object()),
            "schema orvan-download-release/1\n");
}

// Spells out the whole text, the schema line and seven fields. A change to a field's name, place
// or rendering changes the signed bytes, so manifests signed before it would stop verifying.
TEST(SignedTextShape, ShellManifestHasEightLinesInFieldOrder) {
  auto fields = release_signed_fields("orvan-download-release/1");
  ASSERT_TRUE(fields);
  EXPECT_EQ(signed_text("orvan-download-release/1", *fields, test::shell_params()),
            "schema orvan-download-release/1\nid orvan-shell-windows\nname Orvan Shell\n"
            "platform windows\nversion 0.2.0\nfile OrvanShellSetup-0.2.0.exe\nsha256 " +
                std::string(64, 'c') + "\nbytes 1234\n");
}

// The number, the null, the nested array and the object leave no trace, while the empty string
// leaves an empty line, hence the two line feeds at the end. An empty table and one without
// strings both give an empty text.
TEST(TableText, StringMembersOnlyEachEndedByALineFeed) {
  EXPECT_EQ(table_text(Json::parse(R"(["a 1", 5, "b 2", null, ["c"], "", {"d":1}])")),
            "a 1\nb 2\n\n");
  EXPECT_EQ(table_text(Json::array()), "");
  EXPECT_EQ(table_text(Json::array({1, 2})), "");
}

// ---- verify_signed: one valid document altered one thing at a time

struct Subject {
  Json document;
  // Kept apart from the document because verify_signed takes it as an argument. Altering the
  // document's params doesn't change it, so a case that means to change both must rebuild it.
  std::string text;
  // The key text the verifier is told to accept. Cases that spoil it also copy it into publicKey,
  // so that the two texts still agree and just the key itself is wrong.
  std::string pinned;
};

// Text and document come from the same params and schema, which is what makes the signature fit
// the text. Both optionals are dereferenced unchecked, so the schema must be known and the params
// complete.
Subject valid_subject() {
  Json params = test::shell_params();
  auto fields = *release_signed_fields(kShellReleaseSchema);
  return Subject{test::signed_release_document(params, kShellReleaseSchema),
                 *signed_text(kShellReleaseSchema, fields, params), demo_public_key()};
}

// Gives a reference into the document, so writing through it alters the subject in place. Call it
// again after assigning s.document, as the cases with another key do, since the old reference no
// longer counts.
Json& block(Subject& s) { return s.document["signature"]; }

// Dereferences the decoded value unchecked, so it must run while the value is still well-formed
// Base64.
std::vector<std::uint8_t> raw_value(Subject& s) {
  return *decode_base64(block(s)["value"].get<std::string>());
}

// Takes bytes of any length and encodes them properly. A refusal of what it writes is therefore
// about the bytes, such as 63 or 65 of them, and not about the Base64 spelling.
void set_raw_value(Subject& s, std::span<const std::uint8_t> raw) {
  block(s)["value"] = encode_base64(raw);
}

// Re-signs the subject's text until its Base64 value holds "+" or "/", so that
// the URL-safe spelling differs from the standard one.
void sign_until_value_has_url_unsafe_chars(Subject& s) {
  // About one value in 15 holds neither character, (62/64)^85 being roughly 0.067, so a single
  // signature wouldn't do for a steady test. The loop relies on sign_raw giving a different
  // signature for the same text from one round to the next.
  for (;;) {
    RawSignature raw = sign_raw(demo_key(), s.text).value();
    std::string value = encode_base64(raw);
    if (value.find_first_of("+/") != std::string::npos) {
      block(s)["value"] = value;
      return;
    }
  }
}

// alter gets the subject by reference and changes it in place. An ASSERT inside it leaves just
// that function: the failure is recorded, but the test body still goes on to verify the subject as
// it then stands.
struct VerifyCase {
  const char* name;
  std::function<void(Subject&)> alter;
  const char* expected;  // empty: verifies
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class VerifySigned : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifySigned, GivesTheFirstFailingCheck) {
  Subject subject = valid_subject();
  GetParam().alter(subject);
  Status result = verify_signed(subject.document, subject.text, subject.pinned);
  // The pointer is wrapped in a string_view to look at the characters; comparing a const char*
  // with "" would compare addresses. For a refusal, error_or with an empty fallback makes a
  // document that wrongly verifies show up as "" beside the expected error.
  if (std::string_view(GetParam().expected).empty()) EXPECT_TRUE(result) << result.error();
  else EXPECT_EQ(test::error_or(result, ""), GetParam().expected);
}

// The program makes its pinned key once and checks every signature with it:
// the same key object, and a copy of it, must give the same answer each time,
// a bad configured key "bad key" on every call.
TEST_P(VerifySigned, AKeyMadeOnceGivesTheSameAnswerOnEveryCall) {
  Subject subject = valid_subject();
  GetParam().alter(subject);
  // Making the object from a bad key text must not fail by itself. The error has to come from each
  // verify_signed call, which the "bad key" cases check here.
  const PinnedKey key(subject.pinned);
  const PinnedKey copy = key;
  // The first key comes round again after its copy, so a check that changed the state shared or
  // held by the key would show in the third answer.
  for (const PinnedKey* pinned : {&key, &copy, &key}) {
    Status result = verify_signed(subject.document, subject.text, *pinned);
    if (std::string_view(GetParam().expected).empty()) EXPECT_TRUE(result) << result.error();
    else EXPECT_EQ(test::error_or(result, ""), GetParam().expected);
  }
}

// Offset 0 replaces r and offset 32 replaces s. The other half stays as signed, so just one number
// is out of range. The value must still be the full 64 bytes, or the copy would run past its end.
void set_scalar(Subject& s, std::ptrdiff_t offset, std::array<std::uint8_t, 32> scalar) {
  auto raw = raw_value(s);
  std::copy(scalar.begin(), scalar.end(), raw.begin() + offset);
  set_raw_value(s, raw);
}

constexpr std::array<std::uint8_t, 32> kZero{};
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
// Differs from kOrder in its last byte alone, 0x52 after 0x51, so read with the most significant
// byte first it is one greater. The two together test the limit itself and the first value past
// it.
constexpr std::array<std::uint8_t, 32> kOrderPlusOne = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x52};
// The greatest number 32 bytes can hold, for the far end of the range.
std::array<std::uint8_t, 32> all_ff() {
  std::array<std::uint8_t, 32> v{};
  v.fill(0xFF);
  return v;
}

// A point on no curve of ours: the demo key with one bit of Y flipped.
std::string off_curve_key() {
  // X fills bytes 0 to 31 and Y bytes 32 to 63, so index 63 is the last byte of Y. Length and
  // Base64 form stay right, which leaves the curve check to notice the change.
  auto raw = *decode_base64(demo_public_key());
  raw[63] ^= 0x01;
  return encode_base64(raw);
}

// "final" drops the last line feed; another argument, such as "lf", turns each "\n" into "\r\n".
// Both results differ from the signed text in their line ends alone.
std::string shell_text_without(std::string_view unwanted_line_end) {
  Json params = test::shell_params();
  auto fields = *release_signed_fields(kShellReleaseSchema);
  std::string text = *signed_text(kShellReleaseSchema, fields, params);
  if (unwanted_line_end == "final") return text.substr(0, text.size() - 1);
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// A status that is a string other than "SIGNED" ends the check as "unsigned", but one that is
// missing or not a string decides nothing and the signature itself is judged. Likewise a document
// without a signature member is "unsigned", while a member of the wrong type gets past that step
// and fails as "wrong alg".
INSTANTIATE_TEST_SUITE_P(
    Alterations, VerifySigned,
    ::testing::Values(
        VerifyCase{"Valid", [](Subject&) {}, ""},
        // the signature block and its status
        VerifyCase{"NoSignatureMember", [](Subject& s) { s.document.erase("signature"); }, "unsigned"},
        VerifyCase{"DocumentIsAnArray", [](Subject& s) { s.document = Json::array({s.document}); },
                   "unsigned"},
        VerifyCase{"StatusLowerCase", [](Subject& s) { block(s)["status"] = "signed"; }, "unsigned"},
        VerifyCase{"StatusEmpty", [](Subject& s) { block(s)["status"] = ""; }, "unsigned"},
        VerifyCase{"StatusBeforeAlg",
                   [](Subject& s) { block(s)["status"] = "UNSIGNED"; block(s).erase("alg"); }, "unsigned"},
        VerifyCase{"StatusTrueGoesOn", [](Subject& s) { block(s)["status"] = true; }, ""},
        VerifyCase{"StatusNumberGoesOn", [](Subject& s) { block(s)["status"] = 1; }, ""},
        VerifyCase{"StatusAbsentGoesOn", [](Subject& s) { block(s).erase("status"); }, ""},
        VerifyCase{"StatusTrueThenBadAlg",
                   [](Subject& s) { block(s)["status"] = true; block(s)["alg"] = "ES256"; }, "wrong alg"},
        VerifyCase{"OtherMembersIgnored", [](Subject& s) { block(s)["comment"] = "hi"; }, ""},
        VerifyCase{"SignatureIsAString", [](Subject& s) { s.document["signature"] = "SIGNED"; }, "wrong alg"},
        VerifyCase{"SignatureIsAnArray",
                   [](Subject& s) { s.document["signature"] = Json::array({block(s)}); }, "wrong alg"},
        VerifyCase{"SignatureIsNull", [](Subject& s) { s.document["signature"] = nullptr; }, "wrong alg"},
        // alg
        VerifyCase{"AlgMissing", [](Subject& s) { block(s).erase("alg"); }, "wrong alg"},
        VerifyCase{"AlgLowerCase", [](Subject& s) { block(s)["alg"] = "ecdsa-p256-sha256"; }, "wrong alg"},
        VerifyCase{"AlgOtherWords", [](Subject& s) { block(s)["alg"] = "ES256"; }, "wrong alg"},
        VerifyCase{"AlgNotAString", [](Subject& s) { block(s)["alg"] = Json::array(); }, "wrong alg"},
        // publicKey
        VerifyCase{"KeyMissing", [](Subject& s) { block(s).erase("publicKey"); }, "signed by a different key"},
        VerifyCase{"KeyWithTrailingLineFeed",
                   [](Subject& s) { block(s)["publicKey"] = s.pinned + "\n"; }, "signed by a different key"},
        VerifyCase{"KeyUrlSafe",
                   [](Subject& s) {
                     // The URL-safe spelling stands for the same 64 bytes, yet it must count as a
                     // different key: the publicKey text has to equal the pinned text character
                     // for character.
                     std::string key = s.pinned;
                     std::ranges::replace(key, '+', '-');
                     std::ranges::replace(key, '/', '_');
                     ASSERT_NE(key, s.pinned);  // the demo key holds both characters
                     block(s)["publicKey"] = key;
                   },
                   "signed by a different key"},
        VerifyCase{"KeyNotAString", [](Subject& s) { block(s)["publicKey"] = 0; }, "signed by a different key"},
        VerifyCase{"AnotherKeysValidSignature",
                   [](Subject& s) {
                     // This document is consistent in itself and would verify under its own key.
                     // It must be refused because that key isn't the pinned one.
                     s.document = test::signed_release_document(test::shell_params(), kShellReleaseSchema,
                                                                test::other_key());
                   },
                   "signed by a different key"},
        VerifyCase{"AnotherKeysSignatureUnderThePinnedKeyText",
                   [](Subject& s) {
                     s.document = test::signed_release_document(test::shell_params(), kShellReleaseSchema,
                                                                test::other_key());
                     // Now the key texts match, so the comparison passes and the signature
                     // arithmetic has to find that another key signed.
                     block(s)["publicKey"] = s.pinned;
                   },
                   "signature invalid"},
        // the pinned key itself
        VerifyCase{"PinnedKeyOffCurve",
                   [](Subject& s) { s.pinned = off_curve_key(); block(s)["publicKey"] = s.pinned; }, "bad key"},
        VerifyCase{"PinnedKeyShort",
                   [](Subject& s) {
                     // 63 bytes encode to 84 characters with no padding, so the text is proper
                     // Base64 and just the length of the key is wrong.
                     s.pinned = encode_base64(std::vector<std::uint8_t>(63, 1));
                     block(s)["publicKey"] = s.pinned;
                   },
                   "bad key"},
        VerifyCase{"PinnedKeyNotBase64",
                   [](Subject& s) { s.pinned = s.pinned.substr(0, 86); block(s)["publicKey"] = s.pinned; },
                   "bad key"},
        VerifyCase{"PinnedKeyAllZero",
                   [](Subject& s) {
                     s.pinned = encode_base64(std::vector<std::uint8_t>(64, 0));
                     block(s)["publicKey"] = s.pinned;
                   },
                   "bad key"},
        VerifyCase{"BadKeyBeforeBadSignature",
                   [](Subject& s) {
                     // Two faults at once: a missing value alone gives "bad signature", so
                     // expecting "bad key" settles that the pinned key is judged first.
                     s.pinned = off_curve_key();
                     block(s)["publicKey"] = s.pinned;
                     block(s).erase("value");
                   },
                   "bad key"},
        // value: Base64 form and length
        VerifyCase{"ValueMissing", [](Subject& s) { block(s).erase("value"); }, "bad signature"},
        VerifyCase{"ValueNotAString", [](Subject& s) { block(s)["value"] = 12; }, "bad signature"},
        VerifyCase{"ValueEmpty", [](Subject& s) { block(s)["value"] = ""; }, "bad signature"},
        VerifyCase{"ValueWithoutPadding",
                   [](Subject& s) {
                     std::string v = block(s)["value"];
                     // 64 bytes leave one over after 21 triples, hence the "==". The first 86
                     // characters carry all the data, so a lenient decoder would still read the
                     // signature from them.
                     ASSERT_TRUE(v.ends_with("=="));
                     block(s)["value"] = v.substr(0, 86);
                   },
                   "bad signature"},
        VerifyCase{"ValueUrlSafe",
                   [](Subject& s) {
                     // Without "+" or "/" in the value the replacements below would change
                     // nothing, and the case would verify.
                     sign_until_value_has_url_unsafe_chars(s);
                     std::string v = block(s)["value"];
                     std::ranges::replace(v, '+', '-');
                     std::ranges::replace(v, '/', '_');
                     block(s)["value"] = v;
                   },
                   "bad signature"},
        VerifyCase{"ValueStandardFormOfTheSameSignatureVerifies",
                   [](Subject& s) { sign_until_value_has_url_unsafe_chars(s); }, ""},
        VerifyCase{"ValueWithLineBreak",
                   [](Subject& s) {
                     std::string v = block(s)["value"];
                     // 44 is a multiple of four, so the break falls between two groups, where
                     // decoders that skip line breaks would take it.
                     block(s)["value"] = v.substr(0, 44) + "\n" + v.substr(44);
                   },
                   "bad signature"},
        VerifyCase{"ValueWithTrailingLineFeed",
                   [](Subject& s) { block(s)["value"] = block(s)["value"].get<std::string>() + "\n"; },
                   "bad signature"},
        VerifyCase{"ValueUnusedBitsSet",
                   [](Subject& s) {
                     std::string v = block(s)["value"];  // "..X==": X carries 2 data bits, 4 unused
                     char& last = v[85];
                     // With the unused bits clear X is A, Q, g or w. The next character, say R for
                     // Q, sets the lowest unused bit, so a lenient decoder would get the same 64
                     // bytes from a second spelling.
                     last = last == 'A' ? 'B' : static_cast<char>(last + 1);
                     block(s)["value"] = v;
                   },
                   "bad signature"},
        VerifyCase{"ValueDer",
                   [](Subject& s) {
                     // OpenSSL's DER form of the same r and s: SEQUENCE of two INTEGERs.
                     auto raw = raw_value(s);
                     // The second byte holds the place of the length, which is known once both
                     // integers are in.
                     std::vector<std::uint8_t> der{0x30, 0};
                     for (std::ptrdiff_t half = 0; half < 2; ++half) {
                       std::vector<std::uint8_t> n(raw.begin() + 32 * half, raw.begin() + 32 * half + 32);
                       while (n.size() > 1 && n[0] == 0 && n[1] < 0x80) n.erase(n.begin());
                       // DER integers are signed, so a first byte of 0x80 or more needs a zero
                       // before it: BC becomes 00 BC. The loop above keeps such a zero for the
                       // same reason.
                       if (n[0] >= 0x80) n.insert(n.begin(), 0);
                       der.push_back(0x02);
                       der.push_back(static_cast<std::uint8_t>(n.size()));
                       der.insert(der.end(), n.begin(), n.end());
                     }
                     // Each integer takes at most 33 bytes and two of header, so the content is at
                     // most 70 bytes and its length fits one byte.
                     der[1] = static_cast<std::uint8_t>(der.size() - 2);
                     // Eight bytes is the least two INTEGERs can take: 30 06, then twice a tag, a
                     // length and one byte.
                     ASSERT_GE(der.size(), 8u);
                     set_raw_value(s, der);
                   },
                   "bad signature"},
        VerifyCase{"Value63Bytes",
                   [](Subject& s) { auto r = raw_value(s); r.pop_back(); set_raw_value(s, r); }, "bad signature"},
        VerifyCase{"Value65Bytes",
                   [](Subject& s) { auto r = raw_value(s); r.push_back(0); set_raw_value(s, r); }, "bad signature"},
        // r and s ranges
        VerifyCase{"RZero", [](Subject& s) { set_scalar(s, 0, kZero); }, "bad signature"},
        VerifyCase{"SZero", [](Subject& s) { set_scalar(s, 32, kZero); }, "bad signature"},
        VerifyCase{"REqualsOrder", [](Subject& s) { set_scalar(s, 0, kOrder); }, "bad signature"},
        VerifyCase{"SEqualsOrder", [](Subject& s) { set_scalar(s, 32, kOrder); }, "bad signature"},
        VerifyCase{"SAboveOrder", [](Subject& s) { set_scalar(s, 32, kOrderPlusOne); }, "bad signature"},
        VerifyCase{"RAllOnes", [](Subject& s) { set_scalar(s, 0, all_ff()); }, "bad signature"},
        VerifyCase{"HighSStillVerifies",
                   [](Subject& s) {
                     RawSignature raw{};
                     auto current = raw_value(s);
                     std::copy(current.begin(), current.end(), raw.begin());
                     // If (r, s) is a valid ECDSA signature, so is r with the order minus s. Both
                     // forms verify, so signature bytes can't serve as a unique mark of a
                     // document.
                     RawSignature high = test::with_high_s(raw);
                     ASSERT_NE(high, raw);
                     set_raw_value(s, high);
                   },
                   ""},
        VerifyCase{"RAndSSwapped",
                   [](Subject& s) {
                     auto raw = raw_value(s);
                     // Rotating by 32 swaps the halves. Each number is still within its range, so
                     // the form checks pass and the failure comes from the verification itself.
                     std::rotate(raw.begin(), raw.begin() + 32, raw.end());
                     set_raw_value(s, raw);
                   },
                   "signature invalid"},
        // what the signature covers
        VerifyCase{"FieldOrderChanged",
                   [](Subject& s) {
                     auto fields = *release_signed_fields(kShellReleaseSchema);
                     std::vector<std::string_view> swapped(fields.begin(), fields.end());
                     // The signature is made over a text whose first two fields have changed
                     // places, while s.text keeps the proper order. Both name the same values, so
                     // the order alone makes it invalid.
                     std::swap(swapped[0], swapped[1]);
                     s.document = test::signed_release_document(test::shell_params(), kShellReleaseSchema);
                     std::string other_order = *signed_text(kShellReleaseSchema, swapped, test::shell_params());
                     block(s)["value"] = encode_base64(sign_raw(demo_key(), other_order).value());
                   },
                   "signature invalid"},
        VerifyCase{"SignedWithCarriageReturns",
                   [](Subject& s) {
                     block(s)["value"] = encode_base64(sign_raw(demo_key(), shell_text_without("lf")).value());
                   },
                   "signature invalid"},
        VerifyCase{"SignedWithoutFinalLineFeed",
                   [](Subject& s) {
                     block(s)["value"] = encode_base64(sign_raw(demo_key(), shell_text_without("final")).value());
                   },
                   "signature invalid"},
        VerifyCase{"TextChanged", [](Subject& s) { s.text += "x"; }, "signature invalid"},
        VerifyCase{"BytesAsStringSameSignature",
                   [](Subject& s) {
                     Json params = test::shell_params();
                     // The number 1234 and the string "1234" render as the same line, so the old
                     // signature still fits the rebuilt text. The signature therefore doesn't
                     // vouch for a member's JSON type.
                     params["bytes"] = "1234";
                     s.document["params"] = params;
                     s.text = *signed_text(kShellReleaseSchema, *release_signed_fields(kShellReleaseSchema), params);
                   },
                   ""}),
    [](const auto& info) { return info.param.name; });

// The command thread and the update watcher check signatures with the one key at once.
TEST(PinnedKey, ThreadsCheckingWithOneKeyEachGetTheRightAnswers) {
  Subject good = valid_subject();
  Subject forged = valid_subject();
  // "schema " takes seven characters, so index 10 lies within the schema name. The signature stays
  // well formed and the failure is "signature invalid".
  forged.text[10] ^= 1;
  const PinnedKey key(demo_public_key());
  // Both threads add to this count, so it is atomic. It is compared after the join, when neither
  // thread can change it any more.
  std::atomic<int> wrong = 0;
  auto check_many = [&] {
    for (int i = 0; i < 50; ++i) {
      if (!verify_signed(good.document, good.text, key)) ++wrong;
      if (test::error_or(verify_signed(forged.document, forged.text, key), "") !=
          "signature invalid")
        ++wrong;
    }
  };
  // The lambda holds references to locals of this test, so the thread must be joined before they
  // go. The second call runs on the test's own thread, which makes the two overlap.
  std::thread other(check_many);
  check_many();
  other.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace orvan
