// The song source's title, author and credits lines: what the compiler
// takes from them, what it refuses and how, and that --dump gives them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/songc/song_compiler.h"
#include "tools/songc/song_printer.h"

namespace vellamorn {
namespace {

// The smallest song with the header lines under test on lines 3 and on.
std::string songWith(const std::string& header) {
  return "tempo 120\nrows 16\n" + header + "\ninstrument 0 bass\n  voice 0 osc\ntrack 0\n  order 1\n  pattern 1\n    0 C-3\n";
}

TEST(CreditsLines, TheHeaderLinesGiveTheSongsCredits) {
  using Lines = std::vector<std::string>;
  // The refusal messages below put kMaxCreditBytes at 120, so this title sits exactly at the
  // limit.
  const std::string longest(kMaxCreditBytes, 'x');
  // 40 three-byte characters: 120 bytes.
  std::string notes;
  // The limit counts bytes, not characters: 40 × 3 = 120 bytes fill it.
  for (int i = 0; i < 40; ++i) notes += "\xe2\x99\xaa";
  // Each header must compile and give exactly these three fields; an empty credits line is kept as
  // a line, while an empty title or author is refused in the next test.
  const struct {
    std::string header;
    std::string title;
    std::string author;
    Lines lines;
  } cases[] = {
      {"", "", "", {}},
      {"title \"Vellamorn\"", "Vellamorn", "", {}},
      {"author \"Tobrisk/Quennel\"", "", "Tobrisk/Quennel", {}},
      {"title \"A\"\nauthor \"B\"\ncredits \"one\"\ncredits \"\"\ncredits \"three\"", "A", "B", {"one", "", "three"}},
      // Escapes for a quote and a backslash, and nothing else to undo.
      {"title \"say \\\"hi\\\" \\\\o/\"", "say \"hi\" \\o/", "", {}},
      {"credits \"a # is no comment in quotes\"  # but this is", "", "", {"a # is no comment in quotes"}},
      {"  title\t\"tabs and spaces around\"\t \r", "tabs and spaces around", "", {}},
      {"title \"x\"# a comment straight after", "x", "", {}},
      {"title \"\xc3\x96lwen \xe2\x80\x94 \xe2\x99\xaa\"", "\xc3\x96lwen \xe2\x80\x94 \xe2\x99\xaa", "", {}},
      // Printable characters that a label may not have are text here.
      {"author \"no\xc2\xa0" "break\"", "", "no\xc2\xa0" "break", {}},
      {"title \"" + longest + "\"", longest, "", {}},
      {"title \"" + notes + "\"", notes, "", {}},
      {"credits \"1\"\ncredits \"2\"\ncredits \"3\"\ncredits \"4\"\ncredits \"5\"\ncredits \"6\"\n"
       "credits \"7\"\ncredits \"8\"",
       "", "", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      // They end a block as the other header lines do, and may come late.
      {"instrument 1\n  voice 0 osc\ntitle \"after a block\"", "after a block", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const CompileResult r = compileSong(songWith(c.header), "c.song");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.image.credits.title, c.title);
    EXPECT_EQ(r.image.credits.author, c.author);
    EXPECT_EQ(r.image.credits.lines, c.lines);
  }
}

TEST(CreditsLines, AMistakeInAHeaderLineIsOneLineSayingWhatIsWrong) {
  // One byte past the limit, so the messages report 121 bytes.
  const std::string tooLong(kMaxCreditBytes + 1, 'x');
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "credits \"\"\n";
  const struct {
    std::string header;
    std::string message;
  } cases[] = {
      {"title", "c.song:3: expected 'title \"<text>\"'"},
      {"title Vellamorn", "c.song:3: expected 'title \"<text>\"'"},
      {"author 'single'", "c.song:3: expected 'author \"<text>\"'"},
      {"credits", "c.song:3: expected 'credits \"<text>\"'"},
      {"title \"open", "c.song:3: the title has no closing quote"},
      {"author \"ends in a backslash\\", "c.song:3: the author has no closing quote"},
      {"credits \"quote escaped \\\"", "c.song:3: the credits line has no closing quote"},
      {"title \"a\\nb\"", "c.song:3: the title has '\\n': a backslash escapes only a quote (\\\") or a backslash (\\\\)"},
      {"title \"C:\\dir\"", "c.song:3: the title has '\\d': a backslash escapes only a quote (\\\") or a backslash (\\\\)"},
      {"credits \"\\\xc3\xb6\"",
       "c.song:3: the credits line has '\\\xc3\xb6': a backslash escapes only a quote (\\\") or a backslash (\\\\)"},
      {"title \"a\" \"b\"", "c.song:3: the title is one quoted text; '\"b\"' follows its closing quote"},
      {"author \"a\"b  ", "c.song:3: the author is one quoted text; 'b' follows its closing quote"},
      {"credits \"a\" 2 # two", "c.song:3: the credits line is one quoted text; '2 # two' follows its closing quote"},
      {"title \"tab\there\"", "c.song:3: the title has a control character ('\\x09'): 'tab\\x09here'"},
      {"title \"escape \x1b[31m\"", "c.song:3: the title has a control character ('\\x1b'): 'escape \\x1b[31m'"},
      {"author \"del\x7f\"", "c.song:3: the author has a control character ('\\x7f'): 'del\\x7f'"},
      {"credits \"c1 \xc2\x9b\"", "c.song:3: the credits line has a control character ('\\u009b'): 'c1 \\u009b'"},
      {"credits \"c1 \xc2\x80\"", "c.song:3: the credits line has a control character ('\\u0080'): 'c1 \\u0080'"},
      {"title \"latin1 \xd6lwen\"", "c.song:3: the title is not UTF-8 ('\\xd6'): 'latin1 \\xd6lwen'"},
      {"title \"cut \xe2\x99\"", "c.song:3: the title is not UTF-8 ('\\xe2'): 'cut \\xe2\\x99'"},
      {"title \"overlong \xc0\xaf\"", "c.song:3: the title is not UTF-8 ('\\xc0'): 'overlong \\xc0\\xaf'"},
      {"title \"" + tooLong + "\"", "c.song:3: the title has 121 bytes, more than 120"},
      {"credits \"" + tooLong + "\"", "c.song:3: the credits line has 121 bytes, more than 120"},
      {"title \"\"", "c.song:3: the title is empty (leave the line out for a song without one)"},
      {"author \"\"", "c.song:3: the author is empty (leave the line out for a song without one)"},
      {"title \"a\"\ntitle \"b\"", "c.song:4: the title is already given at line 3"},
      {"author \"a\"\n\nauthor \"a\"", "c.song:5: the author is already given at line 3"},
      {"title \"a\"\n" + nine, "c.song:12: a song has at most 8 credits lines (the first is line 4)"},
      {"\"title\" \"a\"", "c.song:3: a line must begin with a keyword, not a quoted text"},
      {"titel \"a\"", "c.song:3: 'titel' outside an instrument or track block; did you mean 'title'?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    // The name passed here prefixes each expected message, as in c.song:3.
    const CompileResult r = compileSong(songWith(c.header), "c.song");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.message);
    // An offending byte appears in the message only as an escape such as '\x09', so every message
    // stays one printable line.
    EXPECT_TRUE(std::none_of(r.error.begin(), r.error.end(),
                             [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; }))
        << r.error;
  }
}

TEST(CreditsLines, DumpPrintsThemInTheHeaderAndTheyCompileBackAsTheyWere) {
  // Credits come first and the title last here, so the printed order below cannot simply copy the
  // source's.
  std::string header = "credits \"first\"\nauthor \"\xc3\x96lwen \xe2\x80\x94 \xe2\x99\xaa\"\n"
                       "title \"say \\\"hi\\\" \\\\o/ \\\\\"\ncredits \"\"\n";
  // Positions 2 up to kMaxCreditLines - 1 fill the list to its maximum; each line is
  // kMaxCreditBytes - 2 copies of one letter plus an escaped quote, 119 bytes once decoded, and i
  // = 2 gives the run of 'c' expected third.
  for (int i = 2; i < static_cast<int>(kMaxCreditLines); ++i) {
    header += "credits \"" + std::string(kMaxCreditBytes - 2, static_cast<char>('a' + i)) + "\\\"\"\n";
  }
  const CompileResult first = compileSong(songWith(header), "c.song");
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_EQ(first.image.credits.lines.size(), kMaxCreditLines);
  // The escaped backslash just before the closing quote decodes to a trailing backslash, not an
  // escaped quote.
  EXPECT_EQ(first.image.credits.title, "say \"hi\" \\o/ \\");
  const std::string printed = printSong(first.image);
  // Title, author, then the lines in their order, escaped as they were
  // written, before the tempo.
  const std::string expected = "title \"say \\\"hi\\\" \\\\o/ \\\\\"\n"
                               "author \"\xc3\x96lwen \xe2\x80\x94 \xe2\x99\xaa\"\n"
                               "credits \"first\"\n"
                               "credits \"\"\n"
                               "credits \"" + std::string(kMaxCreditBytes - 2, 'c') + "\\\"\"\n";
  const std::size_t at = printed.find(expected);
  ASSERT_NE(at, std::string::npos) << printed;
  EXPECT_LT(at, printed.find("\ntempo ")) << printed;
  // Compiling the printed text must give the same tables, and printing those again the same text,
  // so the dump round-trips exactly.
  const CompileResult again = compileSong(printed, "printed");
  ASSERT_TRUE(again.ok) << again.error << "\n" << printed;
  EXPECT_TRUE(sameTables(first.image, again.image)) << printed;
  EXPECT_EQ(printSong(again.image), printed);

  // A song without them prints none, and the comparison tells credits apart.
  const CompileResult plain = compileSong(songWith(""), "c.song");
  ASSERT_TRUE(plain.ok) << plain.error;
  // A song with no header lines prints neither a credits nor a title line.
  EXPECT_EQ(printSong(plain.image).find("credits"), std::string::npos);
  EXPECT_EQ(printSong(plain.image).find("title"), std::string::npos);
  // The unary + turns each captureless lambda into a plain function pointer, so the braced list
  // has one element type; each changes one credits field, and sameTables must see every change.
  for (const auto change : {+[](SongCredits& c) { c.title += "x"; }, +[](SongCredits& c) { c.author.clear(); },
                            +[](SongCredits& c) { c.lines.back().push_back('x'); }, +[](SongCredits& c) { c.lines.pop_back(); }}) {
    SongImage changed = first.image;
    change(changed.credits);
    EXPECT_FALSE(sameTables(first.image, changed));
  }
}

}  // namespace
}  // namespace vellamorn
