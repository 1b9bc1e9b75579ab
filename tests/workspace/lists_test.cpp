/*
 * Tests how the target and strategy lists are loaded from text files, and the line reader's size
 * limit. Most tests write raw bytes to a file, load it by name and compare the resulting list or
 * the exact error. The two loaders differ in what they drop: targets skip lines that do not look
 * like URLs but refuse the whole list for a malformed one, while strategies keep every line that
 * is not blank. Byte-order marks, carriage returns and the limit on line length are covered for
 * both.
 */
#include "workspace/lists.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/target_url.hpp"
#include "core/text.hpp"
#include "temp_workdir.hpp"
#include "workspace/line_reader.hpp"

namespace quorlix::workspace {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class Lists : public testing::TempWorkdir {
 protected:
  void SetUp() override {
    // The base step comes first because the two directories are made by relative path and must
    // land in the test's own work directory.
    TempWorkdir::SetUp();
    fs::create_directories("targets");
    fs::create_directories("strategies");
  }

  static Lines targetsFrom(std::string_view content) {
    writeFile("targets/t.txt", content);
    return urlsOf(loadTargets("t.txt"));
  }
  // An ASSERT macro needs a function returning void, so a failed load is recorded with EXPECT and
  // the test goes on. The condition below then keeps a failed result from being dereferenced, and
  // the caller gets an empty list.
  static Lines urlsOf(const Result<std::vector<TargetURL>>& list) {
    EXPECT_TRUE(list) << list.error().message();
    Lines urls;
    if (list) {
      for (const TargetURL& target : *list) urls.push_back(target.url);
    }
    return urls;
  }
  static Lines strategiesFrom(std::string_view content) {
    writeFile("strategies/s.txt", content);
    auto list = loadStrategies("s.txt");
    EXPECT_TRUE(list) << list.error().message();
    return list ? *list : Lines{};
  }
};

TEST_F(Lists, UrlFlagIsTheWholeListUnchanged) {
  fs::remove("targets");  // no file is read
  EXPECT_EQ(urlsOf(loadTargets("HTTPS://example.com/a%20b")), Lines{"HTTPS://example.com/a%20b"});
  // A URL given directly follows the same rule on blanks as a line in a file, but its message has
  // no file name or line number in front.
  EXPECT_EQ(loadTargets("HTTPS://example.com/a b").error().message(), R"(blank in URL "HTTPS://example.com/a b")");
}

struct TargetsCase {
  const char* name;
  std::string content;
  Lines expected;
};

class TargetsFile : public Lists, public ::testing::WithParamInterface<TargetsCase> {};

TEST_P(TargetsFile, KeepsUrlLinesTrimmedOfBlanks) { EXPECT_EQ(targetsFrom(GetParam().content), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Formats, TargetsFile,
    ::testing::Values(
        TargetsCase{"BlanksTrimmedAtBothEnds", "  https://example.com/p  \n", {"https://example.com/p"}},
        TargetsCase{"TabBeforeSchemeSkipped", "\thttps://a.example\nhttp://b\n", {"http://b"}},
        TargetsCase{
            "OtherLinesSkipped", "ftp://a.example\n# comment\nHost: x\n\nhttp://b.example\n", {"http://b.example"}},
        TargetsCase{"CapitalsKept", "HTTP://A.example/X\n", {"HTTP://A.example/X"}},
        TargetsCase{"OrderAndDuplicatesKept", "http://b\nhttp://a\nhttp://b", {"http://b", "http://a", "http://b"}},
        TargetsCase{"CarriageReturnsDropped", "http://a\r\nhttp://b\r", {"http://a", "http://b"}},
        TargetsCase{"ByteOrderMarkAtTheStartDropped", "\xEF\xBB\xBFhttp://a\nhttp://b\n", {"http://a", "http://b"}},
        TargetsCase{"ByteOrderMarkBeforeBlanksDropped", "\xEF\xBB\xBF  http://a\r\n", {"http://a"}},
        // Where files were joined, a later line starts with a mark of its own.
        TargetsCase{"ByteOrderMarkAtALaterLineDropped", "http://a\n\xEF\xBB\xBFhttp://b\n", {"http://a", "http://b"}},
        TargetsCase{"ByteOrderMarkInsideALineKept", "http://a\nx\xEF\xBB\xBFhttp://b\n", {"http://a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that looks like a URL is held to the --target rule; the first one
// that fails it is reported with its line number, and a list with no URL at
// all is refused rather than run as an empty table of 0 % scores.
TEST_F(Lists, BadOrMissingTargetsAreRefusedWithTheLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "targets/t.txt: no target URL in the file"},
      {"# only a comment\n\n   \nftp://x\n", "targets/t.txt: no target URL in the file"},
      {"http://a\nhttps://\nhttps://b/\n", "targets/t.txt line 2: invalid URL format"},
      {"# c\n\nhttps://localhost:99999/\n", R"(targets/t.txt line 3: port "99999" out of range 1-65535)"},
      {"https://x/a b c\n", R"(targets/t.txt line 1: blank in URL "https://x/a b c")"},
      {"https: //example.com/\n", R"(targets/t.txt line 1: blank in URL "https: //example.com/")"},
      {"# c\nh ttps://x\n", R"(targets/t.txt line 2: blank in URL "h ttps://x")"},
      {"\xEF\xBB\xBFHTTP :/ /x\nhttp://y\n", R"(targets/t.txt line 1: blank in URL "HTTP :/ /x")"},
      {"https://exa mple.com/\n",
       R"(targets/t.txt line 1: parse "https://exa mple.com/": invalid character " " in host name)"},
      {"http://a\rb\n", R"(targets/t.txt line 1: parse "http://a\rb": net/url: invalid control character in URL)"},
      {"http://a:b\nhttps://\n", R"(targets/t.txt line 1: parse "http://a:b": invalid port ":b" after host)"},
      // The bad line comes first, so the over-long one after it is not the fault.
      {"https://\nhttp://" + std::string(kMaxLineBytes, 'a') + "\n", "targets/t.txt line 1: invalid URL format"},
  };
  for (const auto& [content, message] : cases) {
    // The trace is cut to 40 characters because one of the contents holds a line longer than the
    // reader's limit.
    SCOPED_TRACE(content.substr(0, 40));
    writeFile("targets/t.txt", content);
    auto list = loadTargets("t.txt");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message(), message);
  }
  writeFile("targets/t.txt", "");
  EXPECT_EQ(loadTargets("t.txt").error().message(), "targets/t.txt: no target URL in the file");
}

TEST_F(Lists, StrategiesFileWithoutAStrategyIsRefused) {
  // Each content is blank once marks, carriage returns and spaces are gone, including a space of
  // more than one byte. The loader must report that instead of returning an empty list.
  for (const std::string content : {"", "\n \t\r\n\xC2\xA0\n", "\xEF\xBB\xBF\r\n"}) {
    writeFile("strategies/s.txt", content);
    auto list = loadStrategies("s.txt");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message(), "strategies/s.txt: no strategy line in the file");
  }
}

TEST_F(Lists, StrategiesAreTrimmedInFileOrderWithDuplicates) {
  // Eight lines go in and six come out: the second and third are blank after trimming. The tab
  // inside the "--fake" line stays, since only the ends are trimmed, and the last line loses its
  // carriage return though no line feed follows.
  const std::string content =
      "--split 1\r\n"
      "\n"
      "   \t\r\n"
      "  --disorder 3 --tfo  \n"
      "--fake -1\t--ttl 5\n"
      "--split 1\n"
      "\xC2\xA0\xC2\x85--oob 2\xE3\x80\x80\xE2\x80\x8A\n"
      "\xEF\xBB\xBF--auto torst\r";
  // A byte-order mark is dropped at the start of any line.
  EXPECT_EQ(strategiesFrom(content),
            (Lines{"--split 1", "--disorder 3 --tfo", "--fake -1\t--ttl 5", "--split 1", "--oob 2", "--auto torst"}));
  EXPECT_EQ(strategiesFrom("\xEF\xBB\xBF--disorder 1\r\n--split 2\n"), (Lines{"--disorder 1", "--split 2"}));
  // The mark has to be removed before the blanks; trimming first would stop at the mark and leave
  // the space and tab behind it.
  EXPECT_EQ(strategiesFrom("\xEF\xBB\xBF \t--tfo\n"), (Lines{"--tfo"}));
  EXPECT_EQ(strategiesFrom("--tfo\n\xEF\xBB\xBF--split 2\n"), (Lines{"--tfo", "--split 2"}));
}

TEST_F(Lists, BinaryStrategiesFileIsReadAsLines) {
  std::string content;
  // Since 37 is odd, any 256 steps in a row give each byte value once, and 4096 steps give each 16
  // times. Line feeds are therefore 256 bytes apart, which keeps every line far below the length
  // limit.
  for (int i = 0; i < 4096; ++i) content.push_back(static_cast<char>((i * 37) & 0xff));
  Lines lines = strategiesFrom(content);
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    // Trimming a second time must change nothing, which shows that the loader has already trimmed
    // both ends even among arbitrary bytes.
    EXPECT_EQ(line, std::string(trimUnicodeSpace(line)));
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
}

TEST_F(Lists, MissingFilesNameTheListAndThePath) {
  auto targets = loadTargets("none.txt");
  ASSERT_FALSE(targets);
  EXPECT_EQ(targets.error().message(),
            "failed to open targets file targets/none.txt: open targets/none.txt: no such file or directory");
  auto strategies = loadStrategies("none.txt");
  ASSERT_FALSE(strategies);
  EXPECT_EQ(strategies.error().message(),
            "failed to open strategies file strategies/none.txt: open strategies/none.txt: no such file or directory");
}

TEST_F(Lists, DirectoryInPlaceOfFileIsAReadFault) {
  fs::create_directory("targets/d");
  auto targets = loadTargets("d");
  ASSERT_FALSE(targets);
  // A directory can be opened for reading and fails only at the first read. The error therefore
  // has the reader's wording and not the "failed to open" of a missing file.
  EXPECT_EQ(targets.error().message(), "scanner error on targets/d: read targets/d: is a directory");
}

struct LimitCase {
  const char* name;
  std::string content;
  bool fits;
  int longLine = 0;  // the line the refusal names
};

class LineLimit : public Lists, public ::testing::WithParamInterface<LimitCase> {};

// The contents consist of URL lines, which the strategy loader accepts as well, so one text can
// test both loaders. Every case that fits holds exactly two lines.
TEST_P(LineLimit, AppliesToBothLists) {
  const std::string& content = GetParam().content;
  writeFile("targets/t.txt", content);
  writeFile("strategies/s.txt", content);
  auto targets = loadTargets("t.txt");
  auto strategies = loadStrategies("s.txt");
  if (GetParam().fits) {
    ASSERT_TRUE(targets) << targets.error().message();
    ASSERT_TRUE(strategies) << strategies.error().message();
    EXPECT_EQ(targets->size(), 2u);
    EXPECT_EQ(strategies->size(), 2u);
  } else {
    ASSERT_FALSE(targets);
    ASSERT_FALSE(strategies);
    const std::string limit =
        fmt::format("line {} is longer than the limit of {} bytes", GetParam().longLine, kMaxLineBytes);
    EXPECT_EQ(targets.error().message(), "scanner error on targets/t.txt: " + limit);
    EXPECT_EQ(strategies.error().message(), "scanner error on strategies/s.txt: " + limit);
  }
}

std::string url(std::size_t bytes) { return "http://" + std::string(bytes - 7, 'a'); }

// The line feed does not count towards the limit but a carriage return does. With a limit of
// 65535, a URL of 65534 bytes plus a carriage return just fits, while one of 65535 bytes plus a
// carriage return makes 65536 and is refused.
INSTANTIATE_TEST_SUITE_P(
    Bytes, LineLimit,
    ::testing::Values(LimitCase{"LongestLine", "http://x\n" + url(kMaxLineBytes) + "\n", true},
                      LimitCase{"LongestLastLineWithoutFeed", "http://x\n" + url(kMaxLineBytes), true},
                      LimitCase{"LongestLineWithCarriageReturn", url(kMaxLineBytes - 1) + "\r\nhttp://x\n", true},
                      LimitCase{"OneByteTooMany", "http://x\n" + url(kMaxLineBytes + 1) + "\nhttp://y\n", false, 2},
                      LimitCase{"CarriageReturnCounts", url(kMaxLineBytes) + "\r\nhttp://x\n", false, 1},
                      LimitCase{"LastLineWithoutFeed", "http://x\n" + url(kMaxLineBytes + 1), false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lists, HugeLineFailsWithoutReadingItWhole) {
  // A sparse 100 MB file of one line: the read must stop at the limit.
  const int fd = ::open("targets/huge.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Growing an empty file this way fills it with zero bytes, so it holds no line feed and is a
  // single line of 104857600 bytes.
  ASSERT_EQ(::ftruncate(fd, 100 * 1024 * 1024), 0);
  ::close(fd);
  std::size_t linesSeen = 0;
  const int in = ::open("targets/huge.txt", O_RDONLY);
  ASSERT_GE(in, 0);
  // The reader works on a descriptor it does not close, so the test can still ask for the file
  // position afterwards and closes it itself.
  Error e = readLines(in, "targets/huge.txt", [&](std::string_view) { ++linesSeen; });
  // Moving by 0 from the current position changes nothing and returns how far the file has been
  // read.
  const off_t stoppedAt = ::lseek(in, 0, SEEK_CUR);
  ::close(in);
  EXPECT_EQ(e.message(), "line 1 is longer than the limit of 65535 bytes");
  // No part of the over-long line may reach the callback, or a caller would take a cut-off line
  // for a real one.
  EXPECT_EQ(linesSeen, 0u);
  // The bound of 1048576 bytes is about sixteen times the line limit, which leaves room for
  // reading in blocks but not for reading the whole file.
  EXPECT_LT(stoppedAt, 1024 * 1024) << "the reader went on far past the line limit";
  // The same fault seen through a loader, which puts its own prefix and the path in front of the
  // reader's message.
  auto targets = loadTargets("huge.txt");
  ASSERT_FALSE(targets);
  EXPECT_EQ(targets.error().message(),
            "scanner error on targets/huge.txt: line 1 is longer than the limit of 65535 bytes");
}

}  // namespace
}  // namespace quorlix::workspace
