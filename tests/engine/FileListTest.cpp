// The file list reader: accepted documents, the self entry, and every rejection.
#include <gtest/gtest.h>

#include "PeakMemory.h"
#include "Printers.h"
#include "platform/Text.h"

#include <cstring>

#include "engine/FileList.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"

using engine::File;
using engine::FileSet;
using platform::MessageBoxRecorder;
using platform::MessageIcon;
using platform::MessageRecord;

namespace {

// Both digests are 32 hexadecimal digits, two to a byte. The second is the first read backwards
// and in upper case, so a test that finds 0xFE in byte 0 and 0x10 in byte 15 has checked digit
// case, byte order and both ends of the array.
const char* kHashA = "0123456789abcdef0123456789abcdef";
const char* kHashB = "FEDCBA9876543210FEDCBA9876543210";
// Heading of the warning box for dropped duplicates. The expected text goes on with a line break
// before each dropped entry and none after the last, so the tests append "\n..." pieces to it.
const std::string kDropped = "These entries name a file listed before them and are left out:";

// What one parse left behind, in a form that keeps its three endings apart: accepted, refused with
// an error box, or ended by an exception. A test has to look at the boxes and the error as well as
// the flag, because the flag is false for both kinds of failure.
struct Parsed {
  // Stays false when the parser throws, since the assignment in Parse is then never reached.
  bool accepted = false;
  FileSet files;
  File self;
  std::vector<MessageRecord> boxes;
  std::string error;  // message of a raised error
};

// Runs the parser on a text held in memory. The stream is handed over just as the write left it,
// with no seek back to the start. An empty stamp path is the default, for the tests that have no
// stamp file to protect.
Parsed Parse(const std::string& document, const std::string& stampListPath = {}) {
  Parsed p;
  platform::TMemoryStream body;
  body.Write(document.data(), document.size());
  // Has to exist before the parser runs, so that the boxes it raises are recorded.
  MessageBoxRecorder boxes;
  try {
    p.accepted = engine::ParseFileList(body, p.files, p.self, stampListPath);
  } catch (const platform::Exception& e) {
    // Only the platform's own exception type is turned into a result. Anything else leaves this
    // helper and fails the test that called it.
    p.error = e.Message();
  }
  // Read after the try block, so boxes are collected whether the parser returned or threw. The
  // records are copied, because the recorder ends with this function while the result lives on.
  p.boxes = boxes.Records();
  return p;
}

// The attributes are pasted in as they are, without escaping: a caller that wants "&", "<" or a
// double quote inside a value must write the XML entity itself.
std::string Entry(const std::string& name, const std::string& attributes) {
  return "<" + name + " " + attributes + " />";
}

// Wraps the children in a root element with line breaks around them, so every document built here
// also has white space next to its entries. Cases that need other text or other line ends spell
// out their own root.
std::string List(const std::string& children) {
  return "<files>\n" + children + "\n</files>\n";
}

// Copies the bit pattern and does not convert the number: 0xc000000000000000 becomes -2.0, not a
// huge positive value. Timestamps in the list are written as these bits in hexadecimal, so
// expected values are built the same way.
double Bits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

// One document with all the attributes in use, followed by entries that leave some out, to pin
// both the values read and the defaults. The document has four elements but yields three files,
// because a leading self element goes to its own record.
TEST(ParseFileList, ReadsEveryFieldOfEachKindOfEntry) {
  const auto p = Parse(List(
      "<self path=\"launcher\" hash=\"" + std::string(kHashA) + "\" size=\"1234\" />\n" +
      Entry("normal", "path=\"Data\\a &amp; b.dat\" size=\"100\" hash=\"" + std::string(kHashB) +
                          "\" plainsize=\"250\" timestamp=\"41d9876543210000\"") +
      Entry("critical", "path=\"game.exe\" size=\"0x20\" hash=\"" + std::string(kHashA) +
                            "\" timestamp=\"c000000000000000\" once=\"once\"") +
      Entry("normal",
            "path=\"Sub\\Ünïcode file.txt\" size=\"7\" hash=\"" + std::string(kHashA) + "\"")));
  ASSERT_TRUE(p.accepted);
  EXPECT_TRUE(p.boxes.empty());
  EXPECT_EQ(p.self.Path, std::string("launcher"));
  EXPECT_EQ(p.self.Size, 1234);
  EXPECT_EQ(p.self.Hash[0], 0x01);
  EXPECT_FALSE(p.self.Critical);

  ASSERT_EQ(p.files.size(), 3u);
  // The set is walked in path order ignoring case: Data, game.exe, Sub. In plain byte order "Sub"
  // would come before "game.exe", as capital letters sort first, and the checks below would meet
  // the wrong entries.
  auto it = p.files.begin();
  EXPECT_EQ(it->Path, std::string("Data\\a & b.dat"));
  EXPECT_EQ(it->Size, 100);
  EXPECT_EQ(it->Hash[0], 0xFE);
  EXPECT_EQ(it->Hash[15], 0x10);
  EXPECT_EQ(it->PlainSize, 250);
  EXPECT_EQ(it->Timestamp, Bits(0x41d9876543210000));
  EXPECT_FALSE(it->Critical);
  EXPECT_FALSE(it->Once);
  ++it;
  EXPECT_EQ(it->Path, std::string("game.exe"));
  // A size may be written with a 0x prefix, so "0x20" is 32 bytes.
  EXPECT_EQ(it->Size, 0x20);
  EXPECT_EQ(it->PlainSize, -1);  // not listed: no bound
  EXPECT_TRUE(it->Critical);
  EXPECT_TRUE(it->Once);
  // The value is -2.0: a negative timestamp is accepted, as long as it is finite.
  EXPECT_EQ(it->Timestamp, Bits(0xc000000000000000));
  ++it;
  EXPECT_EQ(it->Path, platform::ValidUtf8("Sub\\Ünïcode file.txt"));
  EXPECT_EQ(it->Size, 7);
  // An entry without a timestamp gets zero and is not refused.
  EXPECT_EQ(it->Timestamp, 0.0);
}

// Documents at the edge of what is accepted. Several rows have a partner among the rejections that
// marks the other side of the limit: a path of 4,095 bytes passes and 4,096 fails, and the
// timestamp 7fefffffffffffff passes while 7ff0000000000000, the next bit pattern, is infinity and
// fails. The size is read leniently, "12abc" as 12 and twenty nines clamped to INT64_MAX, whereas
// the same texts as a plain size are refused.
TEST(ParseFileList, AcceptedShapes) {
  const std::string h = kHashA;
  struct Case {
    const char* name;
    std::string document;
    // Entries left after duplicates are dropped, self not counted. A self element that is not the
    // first child counts as an ordinary file, as does an element of unknown name such as "x".
    size_t files;
    const char* selfPath;
    // Size of the first entry in path order, which also tells which duplicate was kept. With b=1,
    // A=2, B=3, a=4 listed in that order, the set keeps A and b, and A comes first, so 2 is
    // expected. The box names the dropped ones in path order too, "a" before "B". For an empty set
    // this value is not compared.
    int64_t firstSize;
    std::string warning = {};  // the one warning box shown, when any
    std::string stamp = {};    // the stamp file's list path
  } cases[] = {
      {"root without children", "<files/>", 0, "", 0},
      {"self not first is a file",
       List(Entry("x", "path=\"a\" size=\"3\" hash=\"" + h + "\"") +
            "<self path=\"b\" size=\"3\" hash=\"" + h + "\"/>"),
       2, "", 3},
      {"self without path", List("<self hash=\"" + h + "\"/>"), 0, "", 0},
      {"self without size", List("<self path=\"l\" hash=\"" + h + "\"/>"), 0, "l", 0},
      {"paths differing in case: first wins, the other is named",
       List(Entry("normal", "path=\"Data\\A.dat\" size=\"1\" hash=\"" + h + "\"") +
            Entry("normal", "path=\"data\\a.DAT\" size=\"2\" hash=\"" + h + "\"")),
       1, "", 1, kDropped + "\n\"data\\a.DAT\" (the same name as \"Data\\A.dat\")"},
      {"out of order with paths differing in case: ordered, first listed wins",
       List(Entry("normal", "path=\"b\" size=\"1\" hash=\"" + h + "\"") +
            Entry("normal", "path=\"A\" size=\"2\" hash=\"" + h + "\"") +
            Entry("normal", "path=\"B\" size=\"3\" hash=\"" + h + "\"") +
            Entry("normal", "path=\"a\" size=\"4\" hash=\"" + h + "\"")),
       2, "", 2, kDropped + "\n\"a\" (the same name as \"A\")\n\"B\" (the same name as \"b\")"},
      {"twelve entries of one path: one box names ten dropped and counts the rest", List([&] {
         std::string entries;
         // The size is the running number, so the expected first size of 1 proves that the first
         // of the twelve was kept.
         for (int i = 1; i <= 12; ++i)
           entries +=
               Entry("normal", "path=\"x\" size=\"" + std::to_string(i) + "\" hash=\"" + h + "\"");
         return entries;
       }()),
       1, "", 1,
       [] {
         // Eleven of the twelve entries are dropped: ten get a line each, and the last is only
         // counted, which gives "and 1 more". The cap keeps the box from growing with the list.
         std::string text = kDropped;
         for (int i = 0; i < 10; ++i) text += "\n\"x\" (the same name as \"x\")";
         return text + "\nand 1 more";
       }()},
      {"names Windows allows beside the ones it reserves",
       List(Entry("normal", "path=\"console.txt\" size=\"1\" hash=\"" + h + "\"") +
            Entry("normal", "path=\"com10.dat\" size=\"1\" hash=\"" + h + "\"") +
            Entry("normal", "path=\"nul-file\" size=\"1\" hash=\"" + h + "\"") +
            Entry("normal", "path=\"lpt\" size=\"1\" hash=\"" + h + "\"") +
            Entry("normal", "path=\".hidden\" size=\"1\" hash=\"" + h + "\"") +
            Entry("normal", "path=\" lead\" size=\"1\" hash=\"" + h + "\"") +
            Entry("normal", "path=\"Data\\.dusk-downloads\\x\" size=\"1\" hash=\"" + h + "\"") +
            Entry("normal", "path=\".dusk-downloadsx\" size=\"1\" hash=\"" + h + "\"") +
            Entry("normal", "path=\"data.dat\" size=\"1\" hash=\"" + h + "\"") +
            Entry("normal", "path=\"game\\data.dat.bak\" size=\"1\" hash=\"" + h + "\"")),
       10, "", 1, "", "game\\data.dat"},
      {"size 12abc reads 12", List(Entry("normal", "path=\"a\" size=\"12abc\" hash=\"" + h + "\"")),
       1, "", 12},
      {"size beyond range clamps",
       List(Entry("normal", "path=\"a\" size=\"99999999999999999999\" hash=\"" + h + "\"")), 1, "",
       INT64_MAX},
      {"file digest longer than 32",
       List(Entry("normal", "path=\"a\" size=\"3\" hash=\"" + h + "zz\"")), 1, "", 3},
      {"dots inside a name",
       List(Entry("normal", "path=\"Data\\a..b.dat\" size=\"3\" hash=\"" + h + "\"")), 1, "", 3},
      {"path of 4,095 bytes",
       List(Entry("normal",
                  "path=\"" + std::string(4095, 'p') + "\" size=\"3\" hash=\"" + h + "\"")),
       1, "", 3},
      {"largest finite timestamp",
       List(Entry("normal",
                  "path=\"a\" size=\"3\" hash=\"" + h + "\" timestamp=\"7fefffffffffffff\"")),
       1, "", 3},
      {"CR LF and CR line ends",
       "<files>\r\n" + Entry("normal", "path=\"a\" size=\"3\" hash=\"" + h + "\"") + "\r" +
           Entry("normal", "path=\"b\" size=\"3\" hash=\"" + h + "\"") + "\r\n</files>",
       2, "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = Parse(c.document, c.stamp);
    // A failure here ends the whole test, not just this row, so later rows go unchecked. The
    // raised message is printed with it, because a throw would otherwise look like a plain
    // refusal.
    ASSERT_TRUE(p.accepted) << p.error;
    EXPECT_EQ(p.files.size(), c.files);
    EXPECT_EQ(p.self.Path, platform::ValidUtf8(c.selfPath));
    // The first element may only be read when there is one; rows without files would otherwise
    // dereference the end of an empty set.
    if (!p.files.empty()) {
      EXPECT_EQ(p.files.begin()->Size, c.firstSize);
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(p.boxes.empty());
    } else {
      // Comparing the whole vector also checks that there is a single box, however many entries
      // were dropped.
      EXPECT_EQ(p.boxes,
                (std::vector<MessageRecord>{
                    {c.warning, std::string("Entries listed twice"), MessageIcon::Warning}}));
    }
  }
  // A self entry without "size" has size -1.
  EXPECT_EQ(Parse(List("<self path=\"l\" hash=\"" + h + "\"/>")).self.Size, -1);
}

// Each row must end the same way: false returned, one error box, nothing thrown. One bad entry
// refuses the whole document, even after good ones, as the row with size "0x0" on its second entry
// shows. Where a row breaks two rules, the text pins which check runs first: the parent folder and
// rooted paths carry no size, yet the box shows the path, so paths are checked before sizes.
TEST(ParseFileList, RejectionsAreReportedAndReturnFalse) {
  const std::string h = kHashA;
  const std::string caption = std::string("Error in XML file!");
  // Builds an entry whose size and digest are valid, so that the path alone can cause the refusal.
  // The path goes into the XML unescaped: "&lt;", "&gt;" and "&quot;" are needed in the rows,
  // while the expected texts show the decoded characters.
  const auto named = [&](const std::string& path) {
    return List(Entry("normal", "path=\"" + path + "\" size=\"3\" hash=\"" + h + "\""));
  };
  // Follows the quoted path and then the quoted part of it that broke the rule. For "prn\\x.txt"
  // that part is the folder "prn"; for "Data\\nul.txt" it is "nul.txt", extension included.
  const std::string windowsDevice =
      " is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$), with "
      "an extension or without";
  // Here the quoted folder is in the launcher's own spelling, not the list's: ".Dusk-Held/a.held"
  // is reported with ".dusk-held". The rows thus show that neither letter case nor the kind of
  // slash gets a path past the check.
  const std::string workingFolder = " is the launcher's working folder, whose files it removes";
  struct Case {
    const char* name;
    std::string document;
    // Full text of the box, compared exactly. Control characters must appear in it as visible
    // escapes, such as \x1B for the escape byte, so that a listed name cannot act on a terminal
    // the text is printed to.
    std::string text;
    std::string stamp = {};  // the stamp file's list path
  } cases[] = {
      {"question mark", named("a?b.txt"),
       "\"a?b.txt\": the name holds \"?\", which Windows does not allow in names"},
      {"less-than sign in a folder", named("Data\\&lt;1&gt;\\x.txt"),
       "\"Data\\<1>\\x.txt\": the name holds \"<\", which Windows does not allow in names"},
      {"greater-than sign", named("a&gt;b"),
       "\"a>b\": the name holds \">\", which Windows does not allow in names"},
      {"vertical bar", named("a|b"),
       "\"a|b\": the name holds \"|\", which Windows does not allow in names"},
      {"double quote", named("a&quot;b"),
       "\"a\"b\": the name holds \"\"\", which Windows does not allow in names"},
      {"star", named("a*b"),
       "\"a*b\": the name holds \"*\", which Windows does not allow in names"},
      {"device name", named("CON"), "\"CON\": \"CON\"" + windowsDevice},
      {"device name with an extension", named("Data\\nul.txt"),
       "\"Data\\nul.txt\": \"nul.txt\"" + windowsDevice},
      {"device name with two extensions", named("com1.tar.gz"),
       "\"com1.tar.gz\": \"com1.tar.gz\"" + windowsDevice},
      {"device name with a space before its extension", named("Aux .dat"),
       "\"Aux .dat\": \"Aux .dat\"" + windowsDevice},
      {"device name as a folder", named("prn\\x.txt"), "\"prn\\x.txt\": \"prn\"" + windowsDevice},
      {"printer port", named("LPT9.log"), "\"LPT9.log\": \"LPT9.log\"" + windowsDevice},
      {"superscript port", named("COM\u00b9.txt"),
       "\"COM\u00b9.txt\": \"COM\u00b9.txt\"" + windowsDevice},
      {"superscript printer", named("lpt\u00b3"), "\"lpt\u00b3\": \"lpt\u00b3\"" + windowsDevice},
      {"console input", named("CONIN$"), "\"CONIN$\": \"CONIN$\"" + windowsDevice},
      {"console output with an extension", named("conout$.txt"),
       "\"conout$.txt\": \"conout$.txt\"" + windowsDevice},
      {"name ending in a dot", named("readme."),
       "\"readme.\": \"readme.\" ends in a dot, which Windows drops from a name"},
      {"folder ending in a space", named("Data \\x.txt"),
       "\"Data \\x.txt\": \"Data \" ends in a space, which Windows drops from a name"},
      {"folder ending in a dot", named("a/b./c"),
       "\"a/b./c\": \"b.\" ends in a dot, which Windows drops from a name"},
      {"self ending in a space", List("<self path=\"launcher \" hash=\"" + h + "\"/>"),
       "\"launcher \": \"launcher \" ends in a space, which Windows drops from a name"},
      {"escape sequences", named("a&#x1b;]0;owned&#x07;&#x1b;[2Jb.txt"),
       "\"a\\x1B]0;owned\\x07\\x1B[2Jb.txt\": the name holds a control character"},
      {"raw escape byte", named("x\x1b[2J"), "\"x\\x1B[2J\": the name holds a control character"},
      {"delete", named("x\x7f"), "\"x\\x7F\": the name holds a control character"},
      {"C1 control sequence introducer",
       named("x\xc2\x9b"
             "2J"),
       "\"x\\xC2\\x9B2J\": the name holds a control character"},
      {"parts folder", named(".dusk-downloads\\0.part"),
       "\".dusk-downloads\\0.part\": \".dusk-downloads\"" + workingFolder},
      {"held folder in other letters and separator", named(".Dusk-Held/a.held"),
       "\".Dusk-Held/a.held\": \".dusk-held\"" + workingFolder},
      {"stamp file", named("game\\data.dat"),
       "\"game\\data.dat\": it is the launcher's stamp file, which every update overwrites",
       "game\\data.dat"},
      {"stamp file in other letters and separator", named("Game/DATA.DAT"),
       "\"Game/DATA.DAT\": it is the launcher's stamp file, which every update overwrites",
       "game\\data.dat"},
      {"self at the stamp's path", List("<self path=\"data.dat\" hash=\"" + h + "\"/>"),
       "\"data.dat\": it is the launcher's stamp file, which every update overwrites", "data.dat"},
      {"not well-formed", "<files><a></b></files>", std::string("Start-end tags mismatch")},
      {"timestamp element nested", List("<a><b><timestamp/></b></a>"),
       std::string("Invalid XML (contains <timestamp />)!")},
      {"timestamp as root", "<timestamp/>", std::string("Invalid XML (contains <timestamp />)!")},
      {"parent folder", List(Entry("normal", "path=\"..\\outside.dat\" hash=\"" + h + "\"")),
       std::string("..\\outside.dat")},
      {"parent folder with slash", List(Entry("normal", "path=\"a/../../x\" hash=\"" + h + "\"")),
       std::string("a/../../x")},
      {"rooted backslash", List(Entry("normal", "path=\"\\Windows\\x.dll\" hash=\"" + h + "\"")),
       std::string("\\Windows\\x.dll")},
      {"rooted slash", List(Entry("normal", "path=\"/etc/passwd\" hash=\"" + h + "\"")),
       std::string("/etc/passwd")},
      {"drive", List(Entry("normal", "path=\"C:\\x.dll\" hash=\"" + h + "\"")),
       std::string("C:\\x.dll")},
      {"self outside", List("<self path=\"../launcher\" hash=\"" + h + "\"/>"),
       std::string("../launcher")},
      {"path of 4,096 bytes",
       List(Entry("normal",
                  "path=\"" + std::string(4096, 'p') + "\" size=\"3\" hash=\"" + h + "\"")),
       std::string("Path too long (4096 bytes): \"") +
           std::string(engine::kTooLongShownUnits, 'p') + std::string("...\"")},
      {"size absent", List(Entry("normal", "path=\"a\" hash=\"" + h + "\"")),
       std::string("No size for a")},
      {"size 0", List(Entry("normal", "path=\"a\" size=\"0\" hash=\"" + h + "\"")),
       std::string("Invalid size \"0\" for a")},
      {"size empty", List(Entry("normal", "path=\"a\" size=\"\" hash=\"" + h + "\"")),
       std::string("Invalid size \"\" for a")},
      {"size not a number", List(Entry("normal", "path=\"a\" size=\"abc\" hash=\"" + h + "\"")),
       std::string("Invalid size \"abc\" for a")},
      {"size negative", List(Entry("normal", "path=\"a\" size=\"-1\" hash=\"" + h + "\"")),
       std::string("Invalid size \"-1\" for a")},
      {"size 0 after good entries",
       List(Entry("normal", "path=\"a\" size=\"3\" hash=\"" + h + "\"") +
            Entry("critical", "path=\"b\" size=\"0x0\" hash=\"" + h + "\"")),
       std::string("Invalid size \"0x0\" for b")},
      {"plain size not a number",
       List(Entry("normal", "path=\"a\" size=\"3\" hash=\"" + h + "\" plainsize=\"12abc\"")),
       std::string("Invalid plain size \"12abc\" for a")},
      {"plain size negative",
       List(Entry("normal", "path=\"a\" size=\"3\" hash=\"" + h + "\" plainsize=\"-1\"")),
       std::string("Invalid plain size \"-1\" for a")},
      {"plain size empty",
       List(Entry("normal", "path=\"a\" size=\"3\" hash=\"" + h + "\" plainsize=\"\"")),
       std::string("Invalid plain size \"\" for a")},
      {"plain size beyond 2^63",
       List(Entry("normal",
                  "path=\"a\" size=\"3\" hash=\"" + h + "\" plainsize=\"99999999999999999999\"")),
       std::string("Invalid plain size \"99999999999999999999\" for a")},
      {"timestamp +Inf",
       List(Entry("normal",
                  "path=\"a\" size=\"3\" hash=\"" + h + "\" timestamp=\"7ff0000000000000\"")),
       std::string("Invalid timestamp \"7ff0000000000000\" for a")},
      {"timestamp -Inf",
       List(Entry("normal",
                  "path=\"a\" size=\"3\" hash=\"" + h + "\" timestamp=\"FFF0000000000000\"")),
       std::string("Invalid timestamp \"FFF0000000000000\" for a")},
      {"timestamp NaN",
       List(Entry("normal",
                  "path=\"a\" size=\"3\" hash=\"" + h + "\" timestamp=\"7ff0000000000001\"")),
       std::string("Invalid timestamp \"7ff0000000000001\" for a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = Parse(c.document, c.stamp);
    EXPECT_FALSE(p.accepted);
    // Tells a refusal from a raised error, which would also have left the flag false.
    EXPECT_TRUE(p.error.empty());
    // Must stop the test when it fails, as the next line reads the first box.
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0], (MessageRecord{c.text, caption, MessageIcon::Error}));
  }
}

// A refused path must not cost memory or screen space in proportion to its length. The box gives
// the full byte count but only the first kTooLongShownUnits characters.
TEST(ParseFileList, PathOf100MBIsRefusedWithBoundedMemoryAndText) {
  const std::string document = List(Entry("normal", "path=\"" + std::string(100'000'000, 'p') +
                                                        "\" size=\"3\" hash=\"" + kHashA + "\""));
  platform::TMemoryStream body;
  // Document and stream are both filled before measuring starts, so their own memory is not
  // charged to the parser.
  body.Write(document.data(), document.size());
  FileSet files;
  File self;
  MessageBoxRecorder boxes;
  // Starts as true so that the false expected below can only come from the parser's return value.
  bool accepted = true;
  // Only the parse runs inside the measurement. The limit checked at the end is one and a half
  // times the document, about 150 MB: a single working copy of 100 MB fits under it, a second copy
  // of that length would not.
  const uint64_t growth =
      testsupport::PeakGrowth([&] { accepted = engine::ParseFileList(body, files, self); });
  EXPECT_FALSE(accepted);
  EXPECT_EQ(boxes.Records(),
            (std::vector<MessageRecord>{{std::string("Path too long (100000000 bytes): \"") +
                                             std::string(engine::kTooLongShownUnits, 'p') +
                                             std::string("...\""),
                                         std::string("Error in XML file!"), MessageIcon::Error}}));
  // The reader's own working copy of the document, and no copy of the path.
  EXPECT_LT(growth, document.size() * 3 / 2);
}

// These faults reach the caller as an exception, with no box shown. Most entries here have no size
// either, yet the digest or timestamp is what gets reported, so both are decoded before the size
// is checked. A self digest with one digit too many raises, while the accepted shapes include a
// file digest with extra characters after the first 32.
TEST(ParseFileList, BadDigestOrTimestampRaises) {
  const std::string h = kHashA;
  struct Case {
    const char* name;
    std::string document;
    // Exact message. The digest errors quote the text as listed, so a missing hash, and also stray
    // text between entries, ends in nothing after the colon. The timestamp errors show a 0x put in
    // front before conversion: an empty value is reported as '0x'.
    std::string error;
  } cases[] = {
      {"31 digits", List(Entry("normal", "path=\"a\" hash=\"" + h.substr(1) + "\"")),
       "Invalid hash: " + h.substr(1)},
      {"no hash", List(Entry("normal", "path=\"a\"")), "Invalid hash: "},
      {"not hexadecimal", List(Entry("normal", "path=\"a\" hash=\"g" + h.substr(1) + "\"")),
       "Invalid hash: g" + h.substr(1)},
      {"self digest longer than 32", List("<self path=\"l\" hash=\"" + h + "0\"/>"),
       "Invalid hash: " + h + "0"},
      {"stray text between entries",
       "<files>" + Entry("normal", "path=\"a\" size=\"3\" hash=\"" + h + "\"") + "word</files>",
       "Invalid hash: "},
      {"empty timestamp", List(Entry("normal", "path=\"a\" hash=\"" + h + "\" timestamp=\"\"")),
       "'0x' is not a valid integer value"},
      {"timestamp not hexadecimal",
       List(Entry("normal", "path=\"a\" hash=\"" + h + "\" timestamp=\"12xz\"")),
       "'0x12xz' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = Parse(c.document);
    EXPECT_EQ(p.error, c.error);
    // An empty list proves that the parser did not also report the error itself, which would show
    // it to the user twice if the caller displays the exception.
    EXPECT_TRUE(p.boxes.empty());
  }
}

// Calls the digest decoder directly, without a document around it.
TEST(ParseFileList, UpperAndLowerCaseDigestsDecodeAlike) {
  File lower, upper;
  engine::HashFromText(lower, "abcdef0123456789abcdef0123456789");
  engine::HashFromText(upper, "ABCDEF0123456789ABCDEF0123456789");
  EXPECT_EQ(lower.Hash, upper.Hash);
  // Fixes the actual value, since two digests decoded wrongly in the same way would still be
  // equal.
  EXPECT_EQ(lower.Hash[0], 0xAB);
}

// The order must be strict, so equal paths, two empty ones included, are not less than each other;
// ordered containers depend on that.
TEST(FileLessByPath, OrdersIgnoringCaseWithEmptyFirst) {
  // Only the path is set on the two records, so the result cannot come from any other field.
  auto less = [](const char* a, const char* b) {
    File fa, fb;
    fa.Path = platform::ValidUtf8(a);
    fb.Path = platform::ValidUtf8(b);
    return engine::FileLessByPath(fa, fb);
  };
  EXPECT_TRUE(less("", "a"));
  EXPECT_FALSE(less("a", ""));
  EXPECT_FALSE(less("", ""));
  // In byte order "B" (0x42) comes before "a" (0x61), so this holds only when case is ignored. The
  // next check has the cases swapped and would pass either way.
  EXPECT_TRUE(less("a.dat", "B.dat"));
  EXPECT_TRUE(less("A.dat", "b.dat"));
  // Checked in both directions: when neither is less, an ordered set takes the two paths for the
  // same key, and a second spelling of a path finds its place already taken.
  EXPECT_FALSE(less("DATA\\x", "data\\X"));
  EXPECT_FALSE(less("data\\x", "DATA\\X"));
}
