// The service's state file: every sensor's acknowledged position in one file, read back as it
// was written, and refused whole when any part of it is not whole, or is not the service's own
// regular file.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/record_position.h"
#include "support/hang_guard.h"

using namespace tavolux;

namespace {

// The POSIX calls below take bytes, not a QString; the temporary they point into lives until the
// end of the full expression, so each call has to use it at once.
QByteArray Name(const QString& path) { return QFile::encodeName(path); }

// The first path carries blanks, a '#' and brackets, which mean a comment or a section elsewhere
// in the format, so a value must come back untouched by either reading. A last field of -1 stands
// for a section without a calcmode line.
const RecordPositions kTwo = {
    {"belt.2", {"/data/belt #2 [new].dat", QDate(2026, 1, 2), 12345, 3}},
    {"line3-left", {"/var/lib/x/line3-left-2027-01-04.dat", QDate(2027, 1, 4), 1, -1}},
};

TEST(RecordPositions, ReadBackAsWritten) {
  const std::vector<RecordPositions> cases = {
      kTwo,
      {{"a", {"/x/ä ü.dat", QDate(2027, 1, 4), 0, 0xFFFF}}},
  };
  for (const RecordPositions& all : cases) {
    const QByteArray text = FormatRecordPositions(all);
    RecordPositions back;
    ASSERT_TRUE(ParseRecordPositions(text, &back)) << text.constData();
    EXPECT_EQ(back, all) << text.constData();
    // Formatting the parsed value again must give the same bytes, so a load followed by a save
    // leaves the text unchanged.
    EXPECT_EQ(FormatRecordPositions(back), text);
  }
  // What a person may write by hand: blanks, CR LF, comments, no blank line between sections.
  RecordPositions back;
  ASSERT_TRUE(ParseRecordPositions("# kept by the service\r\n [a] \r\nfile = /x.dat \r\n date=2027-01-04\r\n"
                                   "line = 7\r\n[b]\nfile = /y.dat\ndate = 2027-01-03\nline = 0\ncalcmode = 2\n"
                                   " end \r\n\n",
                                   &back));
  // Section a has no calcmode line and reads as -1, while b gives 2. Blank lines after the end
  // line are accepted here; a further section after it is refused in the next test.
  EXPECT_EQ(back, (RecordPositions{{"a", {"/x.dat", QDate(2027, 1, 4), 7, -1}},
                                   {"b", {"/y.dat", QDate(2027, 1, 3), 0, 2}}}));
}

TEST(RecordPositions, AFileThatIsNotWholeIsRefusedWhole) {
  // Two cases are cut from this text. "line = " is 7 characters, so keeping 9 from its start
  // leaves "line = 12": still a readable number, but the wrong one. The other cut leaves the
  // belt.2 section complete and loses only what follows it.
  const QByteArray good = FormatRecordPositions(kTwo);
  const QByteArray a = "[a]\nfile = /x.dat\ndate = 2027-01-04\nline = 7\n";
  RecordPositions one;
  // The control: if this text were refused, the cases built from it would fail for a reason other
  // than the one they name.
  ASSERT_TRUE(ParseRecordPositions(a + "end\n", &one)) << "the cases below differ from a whole file";
  struct Case {
    const char* what;
    QByteArray text;
  } cases[] = {
      {"empty", ""},
      {"no section", "\n  \n# nothing\nend\n"},
      {"a position without its section", "file = /x.dat\ndate = 2027-01-04\nline = 7\nend\n"},
      {"a line before the first section", "line = 3\n" + a + "end\n"},
      {"a section twice", a + a + "end\n"},
      {"a section without a name", "[ ]\nfile = /x.dat\ndate = 2027-01-04\nline = 7\nend\n"},
      {"an empty section", a + "[b]\nend\n"},
      {"a section without its line", a + "[b]\nfile = /y.dat\ndate = 2027-01-04\nend\n"},
      {"a bad CALCMODE", a + "[b]\nfile = /y.dat\ndate = 2027-01-04\nline = 1\ncalcmode = 70000\nend\n"},
      {"no end", a},
      {"something after the end", a + "end\n[b]\nfile = /y.dat\ndate = 2027-01-04\nline = 1\n"},
      {"a power cut's zero bytes", a + QByteArray(512, '\0') + "\nend\n"},
      {"a power cut's zero bytes at the end", a + "end\n" + QByteArray(512, '\0')},
      {"cut in the middle of a value", good.left(good.indexOf("line = 12345") + 9)},
      {"cut after a section", good.left(good.indexOf("[line3-left]"))},
  };
  for (const Case& c : cases) {
    // Filled beforehand with a value found in none of the cases, so that a parser storing sections
    // as it goes, or clearing its output first, is caught.
    RecordPositions out = {{"keep", {"/k", QDate(2001, 2, 3), 4, 5}}};
    const RecordPositions before = out;
    EXPECT_FALSE(ParseRecordPositions(c.text, &out)) << c.what;
    EXPECT_EQ(out, before) << c.what << ": left as it was";
  }
}

// Saved whole and loaded back; what is not the service's own regular file, or is far too long
// to be one, is damaged and said so, and a missing file is no damage.
TEST(RecordPositions, LoadedOnlyFromTheServicesOwnRegularFile) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString path = RecordPositionsFile(tmp.path());
  EXPECT_EQ(path, tmp.path() + "/positions");
  RecordPositions back;
  // Not empty at the start, so the check below shows that the load clears it. A false result with
  // an empty text means no file yet; a false result with a text means damage.
  QString damage = "x";
  EXPECT_FALSE(LoadRecordPositions(path, &back, &damage));
  EXPECT_TRUE(damage.isEmpty()) << "none yet";

  QString error;
  ASSERT_TRUE(SaveRecordPositions(path, kTwo, &error)) << qPrintable(error);
  ASSERT_TRUE(LoadRecordPositions(path, &back, &damage)) << qPrintable(damage);
  EXPECT_EQ(back, kTwo);

  const QString link = tmp.path() + "/link";
  // The link leads to the file just loaded successfully, so the link itself is the only ground for
  // refusal.
  ASSERT_EQ(::symlink(Name(path).constData(), Name(link).constData()), 0);
  EXPECT_FALSE(LoadRecordPositions(link, &back, &damage));
  EXPECT_TRUE(damage.contains("symbolic link")) << qPrintable(damage);

  const QString fifo = tmp.path() + "/fifo";
  ASSERT_EQ(::mkfifo(Name(fifo).constData(), 0600), 0);
  {
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here; the
    // guard covers just this one call.
    tavolux::test::HangGuard guard("LoadRecordPositions of a FIFO");
    EXPECT_FALSE(LoadRecordPositions(fifo, &back, &damage));
  }
  EXPECT_TRUE(damage.contains("not a regular file")) << qPrintable(damage);

  const QString huge = tmp.path() + "/huge";
  QFile f(huge);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Whole, valid text comes first, followed by 5 MiB of filler, so a good beginning must not be
  // enough for the file to be accepted.
  const QByteArray one = FormatRecordPositions(kTwo);
  f.write(one);
  f.write(QByteArray(5 * 1024 * 1024, '#'));
  f.close();
  EXPECT_FALSE(LoadRecordPositions(huge, &back, &damage));
  EXPECT_TRUE(damage.contains("damaged")) << qPrintable(damage);

  // Giving a file to another user needs root, so this part is passed over for other users. The
  // group argument of -1 leaves the group alone. It comes last because the good file at this path
  // is refused from here on.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(Name(path).constData(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(LoadRecordPositions(path, &back, &damage));
    EXPECT_TRUE(damage.contains("belongs to nobody")) << qPrintable(damage);
  }
  // Last filled by the one successful load, so this single check covers the refusals of the link,
  // the FIFO, the oversized file and, as root, the foreign owner.
  EXPECT_EQ(back, kTwo) << "a refused file changes nothing";
}

}  // namespace
