/*
 * Checks how JSON text becomes a Config: the values read, which of several repeated members
 * stands, the wording of each fault, and the ban on white space in generator texts. Tables of rows
 * feed documents to parseConfig and compare a port, a part of the message or the whole message,
 * while parseOk serves the documents that must parse. The CheckConfig tests go through checkConfig
 * instead, which reads config.json from the working directory, so a test prepares that file first.
 * A row's name becomes part of its test's name and must therefore be unique in its table, without
 * blanks or punctuation.
 */
#include "workspace/config_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "temp_workdir.hpp"
#include "workspace/config.hpp"
#include "workspace/json_document.hpp"

namespace quorlix::workspace {
namespace {

// Uses EXPECT and not ASSERT, because ASSERT can only stand in a function that returns void. After
// a failure the caller goes on with an empty Config, so its own checks may fail as well; the
// document and the error printed here are the cause to look at.
Config parseOk(std::string_view text) {
  auto config = parseConfig(text);
  EXPECT_TRUE(config) << text << "\n" << (config ? "" : config.error().message());
  return config ? *config : Config{};
}

TEST(ConfigReader, ReadsEveryKindOfField) {
  const Config c = parseOk(R"({
    "byedpi": {"thread_1_port": 10801, "thread_36_port": -2147483648, "thread_2_port": 2147483647},
    "generator": {
      "main": {"offset_repeats_skip": true, "min_desyncs_per_line": 1, "max_desyncs_per_line": 3,
               "lines_to_generate": 100},
      "arguments": {
        "split": {"weight": 5, "min_value": -2, "max_value": 7, "value": [1, "x", true, {"k": null}],
                  "random": true, "random_values": ["a", null, "b"], "random_min_length": 1,
                  "random_max_length": 4,
                  "ttl": {"weight": 2, "value": 8, "random": false, "random_values": ["c"], "min_value": 1,
                          "max_value": 255, "random_min_length": 3, "random_max_length": 9}},
        "tfo": null
      },
      "modifiers": {"s": {"weight": 1, "min_offset": 2, "max_offset": 3, "min_repeats": 4, "max_repeats": 5,
                          "min_skips": 6, "max_skips": 7}}
    }
  })");
  // Member thread_N_port lands at index N - 1, so thread_36_port is at index 35. Index 2 was not
  // in the document and stays 0. The two extreme numbers are the limits of int32.
  EXPECT_EQ(c.byedpi.threadPorts[0], 10801);
  EXPECT_EQ(c.byedpi.threadPorts[1], 2147483647);
  EXPECT_EQ(c.byedpi.threadPorts[2], 0);
  EXPECT_EQ(c.byedpi.threadPorts[35], -2147483648);
  const MainConfig& m = c.generator.main;
  EXPECT_TRUE(m.offsetRepeatsSkip);
  EXPECT_EQ(m.minDesyncsPerLine, 1);
  EXPECT_EQ(m.maxDesyncsPerLine, 3);
  EXPECT_EQ(m.linesToGenerate, 100);

  ASSERT_EQ(c.generator.arguments.size(), 2u);
  const ArgumentConfig& split = c.generator.arguments.at("split");
  EXPECT_EQ(split.own.weight, 5);
  EXPECT_EQ(split.own.minValue, -2);
  EXPECT_EQ(split.own.maxValue, 7);
  // An array is held as the compact JSON a line prints, its numbers as doubles.
  EXPECT_EQ(split.own.value, ConfigValue(JsonText{R"([1.0,"x",true,{"k":null}])"}));
  EXPECT_TRUE(split.own.random);
  // A null in a list of texts keeps its place as an empty text, so the list still has three
  // entries.
  EXPECT_EQ(split.own.randomValues, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split.own.randomMinLength, 1);
  EXPECT_EQ(split.own.randomMaxLength, 4);
  ASSERT_TRUE(split.ttl);
  EXPECT_EQ(split.ttl->weight, 2);
  EXPECT_EQ(split.ttl->value, ConfigValue(8.0));
  EXPECT_EQ(split.ttl->randomValues, std::vector<std::string>{"c"});
  EXPECT_EQ(split.ttl->minValue, 1);
  EXPECT_EQ(split.ttl->maxValue, 255);
  EXPECT_EQ(split.ttl->randomMinLength, 3);
  EXPECT_EQ(split.ttl->randomMaxLength, 9);
  // Add-ons are optional: one that the document does not name stays unset, which differs from one
  // that is present with an empty record.
  EXPECT_FALSE(split.oobData || split.fakeOffset || split.md5sig || split.fakeData || split.fakeSni ||
               split.fakeTlsMod);

  // A null entry is still an entry, with an empty record.
  const ArgumentConfig& tfo = c.generator.arguments.at("tfo");
  EXPECT_EQ(tfo.own.weight, 0);
  EXPECT_EQ(tfo.own.value, ConfigValue());

  const ModifierConfig& s = c.generator.modifiers.at("s");
  // Seven different numbers, so that two fields swapped in the reader cannot go unnoticed.
  EXPECT_EQ((std::array{s.weight, s.minOffset, s.maxOffset, s.minRepeats, s.maxRepeats, s.minSkips, s.maxSkips}),
            (std::array{1, 2, 3, 4, 5, 6, 7}));
}

struct PortCase {
  const char* name;
  const char* document;
  int32_t firstPort;
};

class ConfigReaderPorts : public ::testing::TestWithParam<PortCase> {};

TEST_P(ConfigReaderPorts, ReadsFirstPort) {
  EXPECT_EQ(parseOk(GetParam().document).byedpi.threadPorts[0], GetParam().firstPort);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ConfigReaderPorts,
    ::testing::Values(PortCase{"LiteralNullIsEmpty", " null ", 0},
                      PortCase{"WhiteSpaceAroundTopValue", " \t\r\n{\"byedpi\":{\"thread_1_port\":1}}\n\n", 1},
                      PortCase{"CapitalsMatch", R"({"BYEDPI": {"THREAD_1_PORT": 2}})", 2},
                      PortCase{"MixedCaseMatch", R"({"ByEdPi": {"Thread_1_Port": 3}})", 3},
                      PortCase{"LaterDuplicateWins", R"({"byedpi": {"thread_1_port": 1, "thread_1_port": 4}})", 4},
                      PortCase{"LaterDuplicateWinsAcrossCase",
                               R"({"byedpi": {"thread_1_port": 1, "THREAD_1_PORT": 2, "thread_1_port": 5}})", 5},
                      PortCase{"LaterNullEmpties", R"({"byedpi": {"thread_1_port": 1, "thread_1_port": null}})", 0},
                      PortCase{"LaterRecordReplacesWhole",
                               R"({"byedpi": {"thread_1_port": 1}, "byedpi": {"thread_2_port": 2}})", 0},
                      PortCase{"UnknownMembersIgnoredAtEveryLevel",
                               R"({"x": [1, {"y": "a b"}], "byedpi": {"thread_37_port": 9, "thread_1_port": 6, "z": {}},
                     "generator": {"w": 1, "main": {"q": "a b"}, "arguments": {"a": {"unknown": "a b"}}}})",
                               6},
                      PortCase{"NegativeZero", R"({"byedpi": {"thread_1_port": -0}})", 0},
                      PortCase{"EscapedMemberName", R"({"byedpi": {"thread\u005f1_port": 7}})", 7},
                      PortCase{"NullRecord", R"({"byedpi": null, "generator": null})", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The documents are raw strings, so the escapes reach the JSON reader undecoded, and folding has
// to work on the names it decodes.
TEST(ConfigReader, UnicodeCaseFoldingOfMemberNames) {
  // U+017F (long s) folds to "s" and U+212A (Kelvin sign) to "k".
  const Config c =
      parseOk(R"({"generator": {"arguments": {"a": {"random_value\u017f": ["x"], "TTL": {}, "FA\u212aE-SNI": {}}}}})");
  const ArgumentConfig& a = c.generator.arguments.at("a");
  EXPECT_EQ(a.own.randomValues, std::vector<std::string>{"x"});
  EXPECT_TRUE(a.ttl.has_value());
  EXPECT_TRUE(a.fakeSni.has_value()) << "the Kelvin sign folds to k";
  // Map keys are names and keep their exact spelling.
  const Config keys = parseOk(R"({"generator": {"arguments": {"Split": {}, "split": {"weight": 1}}}})");
  EXPECT_EQ(keys.generator.arguments.size(), 2u);
}

TEST(ConfigReader, LaterMapEntryReplacesEarlierOne) {
  const Config c = parseOk(R"({"generator": {"arguments": {"a": {"weight": 1, "random": true}, "a": {"weight": 2}}}})");
  EXPECT_EQ(c.generator.arguments.at("a").own.weight, 2);
  // The second entry carries no random, and false shows that the first one's true was not merged
  // in.
  EXPECT_FALSE(c.generator.arguments.at("a").own.random);
}

TEST(ConfigReader, ValueOfEachKind) {
  struct Case {
    const char* value;
    ConfigValue held;
  };
  // Numbers are held as doubles even when written whole. 18446744073709551615 is 2^64 - 1, which a
  // double cannot hold exactly; both sides round to 2^64, so they still compare equal. Inside an
  // array the held text shows the same rule: 3 becomes 3.0 and 1e6 becomes 1000000.0.
  const Case cases[] = {
      {"null", ConfigValue()},
      {"true", ConfigValue(true)},
      {"443", ConfigValue(443.0)},
      {"-7", ConfigValue(-7.0)},
      {"18446744073709551615", ConfigValue(18446744073709551615.0)},
      {"0.25", ConfigValue(0.25)},
      {R"("h,d")", ConfigValue("h,d")},
      // Members in name order, the later of two with one name.
      {R"({"k": 1, "b": [], "k": "two"})", ConfigValue(JsonText{R"({"b":[],"k":"two"})"})},
      {R"(["rand", "orig", 3, 1e6, 0.5])", ConfigValue(JsonText{R"(["rand","orig",3.0,1000000.0,0.5])"})},
  };
  for (const auto& [value, held] : cases) {
    // fmt turns each doubled brace into a single one; only the lone pair {} takes the value.
    const Config c = parseOk(fmt::format(R"({{"generator": {{"arguments": {{"a": {{"value": {}}}}}}}}})", value));
    EXPECT_EQ(c.generator.arguments.at("a").own.value, held) << value;
  }
}

struct FaultCase {
  const char* name;
  // A std::string, since some rows hold a NUL byte, where a plain C string would end.
  std::string document;
  const char* expected;  // a part of the description, or empty when any text will do
};

class ConfigReaderFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ConfigReaderFaults, AreRefused) {
  auto config = parseConfig(GetParam().document);
  ASSERT_FALSE(config) << GetParam().document;
  const std::string& text = config.error().message();
  EXPECT_FALSE(text.empty());
  // Whatever the document holds, its description must fit on one line. In the check after this, an
  // empty expected text is found at position 0 and so matches any description.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_NE(text.find(GetParam().expected), std::string::npos) << text;
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

INSTANTIATE_TEST_SUITE_P(
    Rules, ConfigReaderFaults,
    ::testing::Values(
        FaultCase{"EmptyFile", "", "unexpected end of input"},
        FaultCase{"OnlyWhiteSpace", " \n", "unexpected end of input"},
        FaultCase{"TextAfterClosingBrace", "{} x", "expected end of input"},
        FaultCase{"SecondValue", "{}{}", "expected end of input"},
        FaultCase{"ByteOrderMark", "\xEF\xBB\xBF{}", "byte-order mark"},
        FaultCase{"FractionalPort", R"({"byedpi": {"thread_1_port": 8080.5}})",
                  "number 8080.5 into field byedpi.thread_1_port of type int32"},
        FaultCase{"PortAsText", R"({"byedpi": {"thread_1_port": "8080"}})", "string into field byedpi.thread_1_port"},
        FaultCase{"ExponentPort", R"({"byedpi": {"thread_1_port": 1e3}})", "number 1e3"},
        FaultCase{"WholeFractionPort", R"({"byedpi": {"thread_1_port": 1.0}})", "number 1.0"},
        FaultCase{"PortAboveInt32", R"({"byedpi": {"thread_1_port": 2147483648}})", "number 2147483648"},
        FaultCase{"PortBelowInt32", R"({"byedpi": {"thread_1_port": -2147483649}})", "number -2147483649"},
        FaultCase{"PortAboveUint64", R"({"byedpi": {"thread_1_port": 99999999999999999999}})", "of type int32"},
        FaultCase{"BooleanAsNumber", R"({"generator": {"main": {"offset_repeats_skip": 1}}})",
                  "generator.main.offset_repeats_skip of type bool"},
        FaultCase{"BooleanAsText", R"({"generator": {"main": {"offset_repeats_skip": "true"}}})", "of type bool"},
        FaultCase{"TextListHoldsNumber", R"({"generator": {"arguments": {"a": {"random_values": ["x", 1]}}}})",
                  "number 1 into field generator.arguments.a.random_values of type string"},
        FaultCase{"TextListIsText", R"({"generator": {"arguments": {"a": {"random_values": "x"}}}})",
                  "of type []string"},
        FaultCase{"RecordIsArray", R"({"byedpi": []})", "array into field byedpi"},
        FaultCase{"MapIsArray", R"({"generator": {"modifiers": [1]}})", "array into field generator.modifiers"},
        FaultCase{"MapEntryIsNumber", R"({"generator": {"modifiers": {"m": 3}}})", "generator.modifiers.m"},
        FaultCase{"AddOnIsText", R"({"generator": {"arguments": {"a": {"fake-sni": "x"}}}})", "fake-sni"},
        FaultCase{"TopIsArray", "[]", "cannot unmarshal array into value of type Config"},
        FaultCase{"TopIsNumber", "5", "of type Config"},
        FaultCase{"EarlierDuplicateOfWrongType", R"({"byedpi": {"thread_1_port": "x", "thread_1_port": 1}})", "string"},
        FaultCase{"NumberOverflow", R"({"generator": {"arguments": {"a": {"value": 1e400}}}})", "number overflow"},
        FaultCase{"InvalidUtf8InText", "{\"a\": \"\xff\"}", "\\xff"},
        FaultCase{"ControlCharacterInText", "{\"a\": \"\x01\"}", "control character"},
        FaultCase{"Comment", "{} // note", ""},
        FaultCase{"TooDeep", "{\"x\": " + nested(kMaxJsonDepth) + "}", "exceeded max depth"},
        FaultCase{"NulByteAfterValue", std::string("{}\n \0 {}", 7), "line 2, column 2: syntax error - unexpected NUL"},
        FaultCase{"NulByteInsideObject", std::string("{\"a\": 1\0}", 9), "unexpected end of input"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigReader, DeepValueWithinLimitIsRead) {
  // Four objects enclose the value (the top one, generator, arguments and a), so kMaxJsonDepth - 4
  // arrays bring the nesting to exactly the limit. Together with the TooDeep row this fixes the
  // limit from both sides.
  const std::string document = R"({"generator": {"arguments": {"a": {"value": )" + nested(kMaxJsonDepth - 4) + "}}}}";
  auto config = parseConfig(document);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_TRUE(std::holds_alternative<JsonText>(config->generator.arguments.at("a").own.value));
}

TEST(ConfigReader, RandomBytesNeverCrash) {
  std::string bytes;
  // A fixed start value gives the same bytes on each run, so a failure can be repeated. The
  // unsigned arithmetic wraps by definition, and bits 16 to 23 of the state form each byte, since
  // the low bits of such a generator repeat quickly.
  uint32_t state = 12345;
  for (int round = 0; round < 200; ++round) {
    bytes.clear();
    for (int i = 0; i < 64; ++i) {
      state = state * 1103515245u + 12345u;
      bytes.push_back(static_cast<char>(state >> 16));
    }
    EXPECT_FALSE(parseConfig(bytes)) << "random bytes parsed as a configuration";
  }
}

struct SpaceCase {
  const char* name;
  const char* document;
  const char* error;  // empty: passes
};

class NoSpaces : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(NoSpaces, RefusesTextsWithABlank) {
  auto config = parseConfig(GetParam().document);
  // Success is turned into an empty text, so one comparison serves both kinds of row; unlike in
  // ConfigReaderFaults, the whole message has to match.
  EXPECT_EQ(config ? std::string() : config.error().message(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Walk, NoSpaces,
    ::testing::Values(
        SpaceCase{"RandomValuesText", R"({"generator": {"arguments": {"a": {"random_values": ["ok", "two words"]}}}})",
                  "space_in_value: 'two words'"},
        SpaceCase{"BlankInArgumentNameIsFine", R"({"generator": {"arguments": {"two words": {"weight": 1}}}})", ""},
        SpaceCase{"EscapedBlank", R"({"generator": {"arguments": {"a": {"random_values": ["a\u0020b"]}}}})",
                  "space_in_value: 'a b'"},
        SpaceCase{"ValueListText", R"({"generator": {"arguments": {"a": {"value": [1, ["x", " lead"]]}}}})",
                  "space_in_value: ' lead'"},
        SpaceCase{"ValueObjectKeyIsFine", R"({"generator": {"arguments": {"a": {"value": {"k k": "v"}}}}})", ""},
        SpaceCase{"ValueObjectMember", R"({"generator": {"arguments": {"a": {"value": {"k": "v v"}}}}})",
                  "space_in_value: 'v v'"},
        SpaceCase{"NumbersAndBooleansNeverRefused",
                  R"({"generator": {"arguments": {"a": {"value": 1.5}, "b": {"value": true}}}})", ""},
        // Every other white space and every control character is refused
        // alike, shown escaped so that the message stays one line.
        SpaceCase{"Tab", R"({"generator": {"arguments": {"a": {"random_values": ["ok", "a\tb"]}}}})",
                  R"(space_in_value: 'a\tb')"},
        SpaceCase{"LineFeedInAddOnValue", R"({"generator": {"arguments": {"a": {"fake-sni": {"value": "a\nb"}}}}})",
                  R"(space_in_value: 'a\nb')"},
        SpaceCase{"NoBreakSpace", R"({"generator": {"arguments": {"a": {"value": "a\u00a0b"}}}})",
                  R"(space_in_value: 'a\u00a0b')"},
        SpaceCase{"IdeographicSpace", R"({"generator": {"arguments": {"a": {"value": ["x", "a\u3000"]}}}})",
                  R"(space_in_value: 'a\u3000')"},
        SpaceCase{"NextLine", R"({"generator": {"arguments": {"a": {"value": {"k": "\u0085"}}}}})",
                  R"(space_in_value: '\u0085')"},
        SpaceCase{"Nul", R"({"generator": {"arguments": {"a": {"oob-data": {"value": "\u0000"}}}}})",
                  R"(space_in_value: '\x00')"},
        SpaceCase{"Delete", R"({"generator": {"arguments": {"a": {"random_values": ["a\u007f"]}}}})",
                  R"(space_in_value: 'a\x7f')"},
        SpaceCase{"C1Control", R"({"generator": {"arguments": {"a": {"random_values": ["\u0090'"]}}}})",
                  R"(space_in_value: '\u0090'')"},
        SpaceCase{"BlankShownAsItIs", R"({"generator": {"arguments": {"a": {"value": "a b\tc"}}}})",
                  R"(space_in_value: 'a b\tc')"},
        SpaceCase{"OtherCharactersPass",
                  R"({"generator": {"arguments": {"a": {"random_values": ["\u00e9\u200b\"\\:\u2603", "x"]}}}})", ""},
        SpaceCase{"AddOnValue", R"({"generator": {"arguments": {"a": {"fake-data": {"value": ":GET / HTTP"}}}}})",
                  "space_in_value: ':GET / HTTP'"},
        SpaceCase{"AddOnRandomValues", R"({"generator": {"arguments": {"a": {"md5sig": {"random_values": ["x y"]}}}}})",
                  "space_in_value: 'x y'"},
        SpaceCase{"ValueBeforeRandomValues",
                  R"({"generator": {"arguments": {"a": {"random_values": ["r r"], "value": "v v"}}}})",
                  "space_in_value: 'v v'"},
        SpaceCase{"NoGeneratorSection", R"({"byedpi": {"thread_1_port": 1}})", ""},
        // The first refused text is that of the values that stand, in the
        // order of each record's keys and of map entries by name; a fault of
        // type anywhere comes first.
        SpaceCase{"ReplacedValueNotExamined", R"({"generator": {"arguments": {"a": {"value": "x y", "value": "ok"}}}})",
                  ""},
        SpaceCase{"ReplacedEntryNotExamined",
                  R"({"generator": {"arguments": {"a": {"value": "x y"}, "a": {"weight": 1}}}})", ""},
        SpaceCase{"EntriesInNameOrder",
                  R"({"generator": {"arguments": {"b": {"value": "b b"}, "a": {"value": "a a"}}}})",
                  "space_in_value: 'a a'"},
        SpaceCase{"OwnKeysBeforeAddOns",
                  R"({"generator": {"arguments": {"a": {"ttl": {"value": "t t"}, "value": "v v"}}}})",
                  "space_in_value: 'v v'"},
        SpaceCase{
            "AddOnsInLineOrder",
            R"({"generator": {"arguments": {"a": {"fake-tls-mod": {"value": "m m"}, "oob-data": {"value": "o o"}}}}})",
            "space_in_value: 'o o'"},
        SpaceCase{"ValueObjectMembersInNameOrder",
                  R"({"generator": {"arguments": {"a": {"value": {"z": "z z", "a": "a a"}}}}})",
                  "space_in_value: 'a a'"},
        SpaceCase{"ValueObjectReplacedMemberNotExamined",
                  R"({"generator": {"arguments": {"a": {"value": {"k": "k k", "k": "ok"}}}}})", ""},
        SpaceCase{"TypeFaultFirst",
                  R"({"generator": {"arguments": {"a": {"value": "a b"}}, "main": {"lines_to_generate": "1"}}})",
                  "cannot unmarshal string into field generator.main.lines_to_generate of type int32"}),
    [](const auto& info) { return std::string(info.param.name); });

// checkConfig takes no path and opens config.json in the current directory, so these tests prepare
// that file, or leave it out, before the call.
class CheckConfig : public testing::TempWorkdir {
 protected:
  // Runs the check afresh on each call and reads the file again; an empty text means success.
  static std::string checkError() {
    auto result = checkConfig();
    return result ? std::string() : result.error().message();
  }
};

TEST_F(CheckConfig, MissingFileIsAnOpenFault) {
  auto result = checkConfig();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "config_open_failed: open config.json: no such file or directory");
}

TEST_F(CheckConfig, DirectoryIsAReadFault) {
  std::filesystem::create_directory("config.json");
  // On POSIX a directory can be opened for reading and fails only at the read, so the text says
  // read and not open, under the same config_open_failed prefix.
  EXPECT_EQ(checkError(), "config_open_failed: read config.json: is a directory");
}

TEST_F(CheckConfig, ParseFaultCarriesTheReadersDescription) {
  writeFile("config.json", R"({"byedpi": {"thread_1_port": "8080"}})");
  auto result = checkConfig();
  ASSERT_FALSE(result);
  // What follows the prefix is the reader's own description, part of which the PortAsText row
  // checks.
  EXPECT_EQ(result.error().message(),
            "config_parse_failed: cannot unmarshal string into field byedpi.thread_1_port of type int32");

  writeFile("config.json", "");
  // An empty file is a parse fault at the very first position, not an open fault.
  EXPECT_TRUE(checkError().starts_with("config_parse_failed: parse error at line 1, column 1:")) << checkError();
}

TEST_F(CheckConfig, BlankInTextIsReportedUnchanged) {
  writeFile("config.json", R"({"generator": {"arguments": {"a": {"random_values": ["two words"]}}}})");
  auto result = checkConfig();
  ASSERT_FALSE(result);
  // A blank is reported by the same call without the config_parse_failed prefix, so the start of
  // the message tells it from broken JSON.
  EXPECT_EQ(result.error().message(), "space_in_value: 'two words'");
}

TEST_F(CheckConfig, ValidFileIsReturned) {
  writeFile("config.json", R"({"byedpi": {"thread_2_port": 10802}})");
  auto result = checkConfig();
  ASSERT_TRUE(result) << result.error().message();
  // The Config comes back inside the result, with thread_2_port at index 1.
  EXPECT_EQ(result->byedpi.threadPorts[1], 10802);
}

}  // namespace
}  // namespace quorlix::workspace
