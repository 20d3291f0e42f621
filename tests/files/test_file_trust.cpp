// Writing on a shared PC: links are followed only as the kernel's protection of sticky folders
// would follow them, by every writer of the program; a secret file is its owner's from its first
// byte.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/file_trust.h"
#include "core/files/password_file.h"
#include "core/files/record_file.h"
#include "core/files/whole_file.h"
#include "support/file_bytes.h"

using namespace tavolux;
using tavolux::test::ReadAll;
using tavolux::test::WriteAll;

namespace {

constexpr uid_t kOther = 65534;  // nobody

QByteArray Name(const QString& path) { return QFile::encodeName(path); }

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(Name(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void Folder(const QString& path, mode_t mode, uid_t owner) {
  ASSERT_TRUE(QDir().mkpath(path));
  ASSERT_EQ(::chmod(Name(path).constData(), mode), 0);
  ASSERT_EQ(::chown(Name(path).constData(), owner, static_cast<gid_t>(-1)), 0);
}

void Link(const QString& target, const QString& link, uid_t owner) {
  ASSERT_EQ(::symlink(Name(target).constData(), Name(link).constData()), 0) << qPrintable(link);
  ASSERT_EQ(::lchown(Name(link).constData(), owner, static_cast<gid_t>(-1)), 0);
}

class LinkRule : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root";
    ASSERT_TRUE(tmp.isValid());
    t = tmp.path();
  }
  QTemporaryDir tmp;
  QString t;
};

}  // namespace

// Each row: where the link lies, whose it is, and whether the path resolves through it.
TEST_F(LinkRule, FollowsALinkOnlyWhereTheKernelWould) {
  const uid_t self = ::geteuid();
  Folder(t + "/sticky", 01777, self);
  Folder(t + "/nobodys", 01777, kOther);  // sticky and open, but the folder is nobody's
  Folder(t + "/open", 0777, self);        // everyone may write, but not sticky
  Folder(t + "/group", 01770, self);      // sticky, but not everyone may write
  Folder(t + "/real", 0755, self);
  WriteAll(t + "/target.txt", "keep\n");
  Link(t + "/target.txt", t + "/sticky/mine", self);
  Link(t + "/target.txt", t + "/sticky/theirs", kOther);
  Link(t + "/target.txt", t + "/nobodys/theirs", kOther);
  Link(t + "/target.txt", t + "/open/theirs", kOther);
  Link(t + "/target.txt", t + "/group/theirs", kOther);
  Link(t + "/real", t + "/sticky/folder", kOther);
  Link("../target.txt", t + "/sticky/relative", self);
  Link(t + "/sticky/theirs", t + "/chain", self);  // an allowed link to a refused one
  Link(t + "/loop-b", t + "/loop-a", self);
  Link(t + "/loop-a", t + "/loop-b", self);

  const struct {
    const char* path;
    const char* resolved;  // relative to t; nullptr: refused
    const char* names;     // the link the refusal names
  } cases[] = {
      {"/sticky/mine", "/target.txt", nullptr},
      {"/sticky/theirs", nullptr, "/sticky/theirs"},
      {"/nobodys/theirs", "/target.txt", nullptr},
      {"/open/theirs", "/target.txt", nullptr},
      {"/group/theirs", "/target.txt", nullptr},
      {"/sticky/folder/new.ini", nullptr, "/sticky/folder"},
      {"/sticky/relative", "/target.txt", nullptr},
      // Past a file nothing resolves, as the system finds no folder there.
      {"/sticky/./mine/../sticky/mine", "/target.txt/../sticky/mine", nullptr},
      {"/chain", nullptr, "/sticky/theirs"},
      {"/loop-a", nullptr, "/loop-a"},
      {"/sticky/missing/x.ini", "/sticky/missing/x.ini", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    QString resolved, why;
    const bool ok = ResolveForWriting(t + c.path, &resolved, &why);
    EXPECT_EQ(ok, c.resolved != nullptr) << qPrintable(why);
    if (ok) {
      EXPECT_EQ(resolved, t + c.resolved);
    } else {
      EXPECT_TRUE(why.contains(t + c.names)) << qPrintable(why);
    }
  }
}

// Every writer of the program refuses the same link, naming it, and changes nothing: neither the
// file the link leads to, nor a file where a dangling link points, nor the folder (no temporary
// file left behind).
TEST_F(LinkRule, EveryWriterRefusesAnotherUsersLinkAndChangesNothing) {
  Folder(t + "/sticky", 01777, ::geteuid());
  WriteAll(t + "/victim.txt", "keep\n");
  Link(t + "/victim.txt", t + "/sticky/over", kOther);
  Link(t + "/created.txt", t + "/sticky/dangling", kOther);
  using Writer = bool (*)(const QString&, QString*);
  const struct {
    const char* what;
    Writer write;
  } writers[] = {
      {"SaveWholeFile", [](const QString& p, QString* e) { return SaveWholeFile(p, "new\n", e); }},
      {"StartRecordFile", [](const QString& p, QString* e) { return StartRecordFile(p, e); }},
      {"AppendRecordLineToFile",
       [](const QString& p, QString* e) { return AppendRecordLineToFile(p, "line\r\n", e); }},
      {"WritePasswordFile",
       [](const QString& p, QString* e) { return WritePasswordFile(p, "record", 1, e); }},
  };
  const QStringList before =
      QDir(t + "/sticky").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const auto& w : writers) {
    for (const char* link : {"/sticky/over", "/sticky/dangling"}) {
      SCOPED_TRACE(std::string(w.what) + " " + link);
      QString error;
      EXPECT_FALSE(w.write(t + link, &error));
      EXPECT_TRUE(error.contains(t + link)) << qPrintable(error);
      EXPECT_EQ(ReadAll(t + "/victim.txt"), "keep\n");
      EXPECT_FALSE(QFileInfo::exists(t + "/created.txt"));
      EXPECT_EQ(
          QDir(t + "/sticky").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
          before);
      EXPECT_EQ(QDir(t).entryList(QDir::Files | QDir::Hidden), QStringList{"victim.txt"});
    }
  }
  // A new file of the user's own in the shared folder is written as always.
  QString error;
  ASSERT_TRUE(SaveWholeFile(t + "/sticky/mine.cfg", "mine\n", &error)) << qPrintable(error);
  EXPECT_EQ(ReadAll(t + "/sticky/mine.cfg"), "mine\n");
  ASSERT_TRUE(AppendRecordLineToFile(t + "/sticky/mine.dat", "line\r\n", &error))
      << qPrintable(error);
  EXPECT_EQ(ReadAll(t + "/sticky/mine.dat"), RecordHeaderLine() + "line\r\n");
}

// A file for its owner alone is 0600 whatever it was, and a new one never has another mode;
// an ordinary file keeps the mode it had.
TEST(WholeFileAccess, OwnerOnlyFilesAre0600AndOthersKeepTheirMode) {
  QTemporaryDir dir;
  const QString secret = dir.filePath("secret");
  const QString usual = dir.filePath("usual");
  QString error;
  ASSERT_TRUE(SaveWholeFile(secret, "a\n", &error, FileAccess::OwnerOnly)) << qPrintable(error);
  EXPECT_EQ(ModeOf(secret), 0600u);
  ASSERT_EQ(::chmod(Name(secret).constData(), 0644), 0);
  ASSERT_TRUE(SaveWholeFile(secret, "b\n", &error, FileAccess::OwnerOnly)) << qPrintable(error);
  EXPECT_EQ(ModeOf(secret), 0600u);
  EXPECT_EQ(ReadAll(secret), "b\n");

  ASSERT_TRUE(SaveWholeFile(usual, "a\n", &error)) << qPrintable(error);
  ASSERT_EQ(::chmod(Name(usual).constData(), 0640), 0);
  ASSERT_TRUE(SaveWholeFile(usual, "b\n", &error)) << qPrintable(error);
  EXPECT_EQ(ModeOf(usual), 0640u);

  // A save that fails leaves no claimed name behind.
  EXPECT_FALSE(SaveWholeFile(dir.filePath("missing/secret"), "a\n", &error, FileAccess::OwnerOnly));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList{"secret", "usual"}));
}

// A FIFO with no writer, a device or a folder where a file is expected is refused at once,
// naming it; a regular file opens and reads as usual (blocking again after the check).
TEST(RegularFiles, OnlyARegularFileOpensAndNothingElseIsWaitedOn) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("day.dat");
  ASSERT_EQ(::mkfifo(Name(fifo).constData(), 0600), 0);
  const QString plain = dir.filePath("plain.cfg");
  QString error;
  ASSERT_TRUE(SaveWholeFile(plain, "words\n", &error)) << qPrintable(error);

  for (const QString& path : {fifo, QStringLiteral("/dev/null"), dir.path()}) {
    QFile f;
    QString why;
    EXPECT_FALSE(OpenRegularForReading(f, path, &why)) << qPrintable(path);
    EXPECT_TRUE(why.contains(QDir::toNativeSeparators(path))) << qPrintable(why);
    EXPECT_TRUE(why.contains("not a regular file")) << qPrintable(why);
    why.clear();
    EXPECT_EQ(OpenRegularFile(path, O_WRONLY | O_APPEND, &why), -1) << qPrintable(path);
    EXPECT_TRUE(why.contains("not a regular file") || path == dir.path()) << qPrintable(why);
  }
  QFile f;
  QString why;
  ASSERT_TRUE(OpenRegularForReading(f, plain, &why)) << qPrintable(why);
  EXPECT_EQ(f.readAll(), "words\n");
  EXPECT_EQ(::fcntl(f.handle(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_FALSE(OpenRegularForReading(f, dir.filePath("missing"), &why));
  EXPECT_TRUE(why.contains("missing")) << qPrintable(why);
}

// The service's rule for its file and its state folder, as sshd's StrictModes: each row a path,
// the user the service runs as, and what is wrong (empty: trusted).
TEST_F(LinkRule, OnlyAWayThatNobodyElseCanChangeIsTrusted) {
  const uid_t self = 0;
  Folder(t + "/closed", 0755, self);
  WriteAll(t + "/closed/file", "x\n");
  WriteAll(t + "/closed/group-writable", "x\n");
  ASSERT_EQ(::chmod(Name(t + "/closed/group-writable").constData(), 0664), 0);
  Folder(t + "/mine", 0755, kOther);
  WriteAll(t + "/mine/file", "x\n");
  ASSERT_EQ(::chown(Name(t + "/mine/file").constData(), kOther, static_cast<gid_t>(-1)), 0);
  Folder(t + "/grp", 0775, self);
  Folder(t + "/grp/sub", 0755, self);
  WriteAll(t + "/grp/sub/file", "x\n");
  Folder(t + "/sticky", 01777, self);
  WriteAll(t + "/sticky/file", "x\n");
  WriteAll(t + "/sticky/theirs", "x\n");
  ASSERT_EQ(::chown(Name(t + "/sticky/theirs").constData(), kOther, static_cast<gid_t>(-1)), 0);
  Folder(t + "/sticky/their-folder", 0755, kOther);
  WriteAll(t + "/sticky/their-folder/file", "x\n");
  Link(t + "/closed/file", t + "/sticky/their-link", kOther);
  Link(t + "/closed/file", t + "/sticky/my-link", self);
  Folder(t + "/open", 0777, self);
  Link(t + "/closed/file", t + "/open/link", self);
  WriteAll(t + "/open/file", "x\n");
  Link(t + "/open/file", t + "/closed/to-open", self);
  Folder(t + "/their-sticky", 01777, kOther);
  WriteAll(t + "/their-sticky/file", "x\n");

  const struct {
    const char* path;
    uid_t user;
    const char* wrong;  // empty: trusted
  } cases[] = {
      {"/closed/file", self, ""},
      {"/closed/file", kOther, ""},  // root's is trusted by every user
      {"/closed", self, ""},
      {"/mine/file", kOther, ""},
      {"/mine/file", self, "the folder T/mine belongs to nobody (65534), not to root (0)"},
      {"/closed/group-writable", self, "its group may write the file T/closed/group-writable"},
      {"/grp/sub/file", self, "its group may write the folder T/grp"},
      {"/sticky/file", self, ""},
      {"/sticky/theirs", self, "the file T/sticky/theirs belongs to nobody"},
      {"/sticky/their-folder/file", self, "T/sticky/their-folder in T/sticky belongs to nobody"},
      {"/sticky/their-link", self, "T/sticky/their-link in T/sticky belongs to nobody"},
      {"/sticky/my-link", self, ""},
      {"/open/link", self, "everyone may write the folder T/open"},
      {"/closed/to-open", self, "everyone may write the folder T/open"},
      {"/their-sticky/file", self, "the folder T/their-sticky belongs to nobody"},
      {"/closed/missing", self, "T/closed/missing cannot be examined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " for uid " + std::to_string(c.user));
    const QString wrong = UntrustedPath(t + c.path, c.user);
    EXPECT_EQ(wrong.isEmpty(), !*c.wrong) << qPrintable(wrong);
    EXPECT_TRUE(wrong.contains(QString::fromUtf8(c.wrong).replace("T/", t + "/")))
        << qPrintable(wrong);
  }
  // Where a new record file would go: others may put names in /tmp, nobody but root in /var/lib.
  const PathTrust shared = TrustOfPath(t + "/sticky/new.dat", self);
  EXPECT_TRUE(shared.way.isEmpty()) << qPrintable(shared.way);
  EXPECT_TRUE(shared.stickyFolder);
  EXPECT_TRUE(shared.sharedFolder.contains("everyone may write the folder"))
      << qPrintable(shared.sharedFolder);
  const PathTrust closed = TrustOfPath(t + "/sticky/my-link", self);
  EXPECT_EQ(closed.resolved, t + "/closed/file");
  EXPECT_TRUE(closed.sharedFolder.isEmpty()) << qPrintable(closed.sharedFolder);
}

// The service (often root) appends only to a regular file of its own: not to another user's,
// not through a second name another user made for someone's file in a folder others may write,
// and never into a FIFO (with or without a reader) or a device. The window's appends still take
// any file the user may write, but no FIFO either.
TEST_F(LinkRule, TheServiceAppendsOnlyToRegularFilesOfItsOwn) {
  Folder(t + "/closed", 0755, 0);
  Folder(t + "/sticky", 01777, 0);
  Folder(t + "/theirs", 0755, kOther);
  const QByteArray header = RecordHeaderLine();
  WriteAll(t + "/closed/own.dat", header);
  WriteAll(t + "/closed/their.dat", header);
  ASSERT_EQ(::chown(Name(t + "/closed/their.dat").constData(), kOther, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::chmod(Name(t + "/closed/their.dat").constData(), 0666), 0);
  WriteAll(t + "/closed/victim.dat", header);
  ASSERT_EQ(::link(Name(t + "/closed/victim.dat").constData(),
                   Name(t + "/sticky/second.dat").constData()),
            0);
  ASSERT_EQ(
      ::link(Name(t + "/closed/own.dat").constData(), Name(t + "/closed/own-too.dat").constData()),
      0);
  WriteAll(t + "/theirs/mine.dat", header);
  ASSERT_EQ(::mkfifo(Name(t + "/closed/fifo.dat").constData(), 0666), 0);
  ASSERT_EQ(::mkfifo(Name(t + "/closed/read-fifo.dat").constData(), 0666), 0);
  const int reader = ::open(Name(t + "/closed/read-fifo.dat").constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  const struct {
    const char* path;
    AppendTrust trust;
    const char* refusal;  // empty: appended
  } cases[] = {
      {"/closed/own.dat", AppendTrust::OwnFileOnly, ""},
      {"/closed/own-too.dat", AppendTrust::OwnFileOnly,
       ""},  // two names, but none of another user's
      {"/sticky/new.dat", AppendTrust::OwnFileOnly, ""},
      {"/theirs/mine.dat", AppendTrust::OwnFileOnly,
       ""},  // a folder others may write, a file of ours
      {"/closed/their.dat", AppendTrust::OwnFileOnly,
       "T/closed/their.dat belongs to nobody (65534), not to root (0); another user's file is not "
       "appended to"},
      {"/closed/their.dat", AppendTrust::Usual, ""},
      {"/sticky/second.dat", AppendTrust::OwnFileOnly, "T/sticky/second.dat has another name"},
      {"/closed/fifo.dat", AppendTrust::OwnFileOnly, "T/closed/fifo.dat is not a regular file"},
      {"/closed/fifo.dat", AppendTrust::Usual, "T/closed/fifo.dat is not a regular file"},
      {"/closed/read-fifo.dat", AppendTrust::OwnFileOnly,
       "T/closed/read-fifo.dat is not a regular file"},
      {"/closed/read-fifo.dat", AppendTrust::Usual, "T/closed/read-fifo.dat is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) +
                 (c.trust == AppendTrust::Usual ? " usual" : " own file only"));
    const QString path = t + c.path;
    const QByteArray before = QFileInfo(path).isFile() ? ReadAll(path) : QByteArray();
    QString error;
    const bool ok = AppendRecordLineToFile(path, "line\r\n", &error, c.trust);
    EXPECT_EQ(ok, !*c.refusal) << qPrintable(error);
    if (ok) {
      EXPECT_TRUE(ReadAll(path).endsWith("line\r\n"));
    } else {
      EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal).replace("T/", t + "/")))
          << qPrintable(error);
      if (QFileInfo(path).isFile()) EXPECT_EQ(ReadAll(path), before);
    }
  }
  EXPECT_EQ(ReadAll(t + "/closed/victim.dat"), header);
  char buffer[16];
  EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "nothing went into the FIFO";
  ::close(reader);
}

// Counting a record file's lines at the start never waits on a FIFO there; it says why it
// counted none. A regular file counts as always.
TEST(RegularFiles, CountingLinesRefusesAFifoAtOnce) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("day.dat");
  ASSERT_EQ(::mkfifo(Name(fifo).constData(), 0600), 0);
  QString why;
  EXPECT_EQ(CountFileLines(fifo, &why), 0);
  EXPECT_TRUE(why.contains(fifo + " is not a regular file")) << qPrintable(why);
  WriteAll(dir.filePath("three.dat"), "a\nb\nc");
  why.clear();
  EXPECT_EQ(CountFileLines(dir.filePath("three.dat"), &why), 3);
  EXPECT_TRUE(why.isEmpty()) << qPrintable(why);
}
