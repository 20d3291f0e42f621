// Only regular files are written whole or read: a FIFO, a device, a folder (or a link to one of
// them) where a settings, parameter, password or image file is expected is refused at once,
// naming it, and is left as it was. Devices are private nodes (mknod) so a fault here can never
// replace the machine's own /dev/null.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>

#include "core/files/attribute_file.h"
#include "core/files/com_settings_file.h"
#include "core/files/parameter_file.h"
#include "core/files/password_file.h"
#include "core/files/publish_settings.h"
#include "core/files/serial_port_map.h"
#include "core/files/server_list_file.h"
#include "core/files/whole_file.h"
#include "sim/eeprom_file.h"
#include "support/hang_guard.h"

using namespace tavolux;
using tavolux::test::HangGuard;

namespace {

QByteArray Name(const QString& path) { return QFile::encodeName(path); }

struct Node {
  mode_t type = 0;  // S_IFIFO, S_IFCHR, S_IFDIR, S_IFLNK
  mode_t mode = 0;
  dev_t rdev = 0;
};

Node NodeOf(const QString& path) {
  struct stat st {};
  if (::lstat(Name(path).constData(), &st) != 0) return {};
  return {static_cast<mode_t>(st.st_mode & S_IFMT), static_cast<mode_t>(st.st_mode & 07777), st.st_rdev};
}

// Files that are no regular files, each in a private folder of its own, made anew per case.
class NotRegular : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

  struct Spot {
    const char* kind;
    QString path;    // the name the program is given
    QString device;  // what must stay as it was (the link's target for a link)
  };

  // Each in a folder of its own, so what a save leaves beside it can be seen. The FIFO, the null
  // device and the link are mode 0600 so a secret's reader gets past its check of who may read the
  // file and reaches the open.
  std::vector<Spot> Spots(const QString& name) {
    const QString dir = tmp.filePath(QString::number(++made_));
    for (const char* sub : {"fifo", "folder", "dev", "null", "private"}) EXPECT_TRUE(QDir().mkpath(dir + '/' + sub));
    std::vector<Spot> spots;
    const QString fifo = dir + "/fifo/" + name;
    EXPECT_EQ(::mkfifo(Name(fifo).constData(), 0600), 0);
    spots.push_back({"FIFO", fifo, fifo});
    const QString folder = dir + "/folder/" + name;
    EXPECT_TRUE(QDir().mkpath(folder));
    spots.push_back({"folder", folder, folder});
    if (::geteuid() == 0) {
      const QString null = dir + "/null/" + name;
      EXPECT_EQ(::mknod(Name(null).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
      spots.push_back({"null device", null, null});
      const QString device = dir + "/dev/null";
      EXPECT_EQ(::mknod(Name(device).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
      const QString link = dir + "/private/" + name;
      EXPECT_EQ(::symlink(Name(device).constData(), Name(link).constData()), 0);
      spots.push_back({"link to a null device", link, device});
    }
    return spots;
  }

  // Everything in the folder of `path`.
  static QStringList Beside(const QString& path) {
    return QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

  QTemporaryDir tmp;
  int made_ = 0;
};

using Writer = std::function<bool(const QString& path, QString* error)>;

TEST_F(NotRegular, EveryWholeFileWriterRefusesItNamingItAndLeavesItAsItWas) {
  const ParameterFileWords words{};
  const struct {
    const char* what;
    Writer write;
  } writers[] = {
      {"SaveWholeFile", [](const QString& p, QString* e) { return SaveWholeFile(p, "bytes\n", e); }},
      {"parameter file", [&](const QString& p, QString* e) { return WriteParameterFile(p, words, e); }},
      {"ComSettings.cfg", [](const QString& p, QString* e) { return WriteComSettingsFile(p, ComSettings(), e); }},
      {"IPComboBox.cfg", [](const QString& p, QString* e) { return WriteServerListFile(p, {"host"}, e); }},
      {"password file", [](const QString& p, QString* e) { return WritePasswordFile(p, "record", 1, e); }},
      {"attribute file",
       [](const QString& p, QString* e) { return WriteAttributesFile(p, DefaultRowColors(), QStringList(), e); }},
      {"simulator EEPROM", [](const QString& p, QString* e) { return sim::SaveEepromFile(p, sim::FactoryEeprom(), e); }},
  };
  for (const auto& w : writers) {
    for (const Spot& s : Spots(QStringLiteral("saved.cfg"))) {
      const Node before = NodeOf(s.device);
      const Node linkBefore = NodeOf(s.path);
      QString error;
      bool saved = true;
      {
        HangGuard guard(std::string(w.what) + " into a " + s.kind);
        saved = w.write(s.path, &error);
      }
      EXPECT_FALSE(saved) << w.what << " into a " << s.kind;
      EXPECT_TRUE(error.contains(QDir::toNativeSeparators(s.path))) << w.what << ", " << s.kind << ": " << qPrintable(error);
      EXPECT_TRUE(error.contains("not a regular file")) << w.what << ", " << s.kind << ": " << qPrintable(error);
      const Node after = NodeOf(s.device);
      EXPECT_EQ(after.type, before.type) << w.what << ": the " << s.kind << " was replaced";
      EXPECT_EQ(after.mode, before.mode) << w.what << ": the " << s.kind << " changed its mode";
      EXPECT_EQ(after.rdev, before.rdev) << w.what << ", " << s.kind;
      EXPECT_EQ(NodeOf(s.path).type, linkBefore.type) << w.what << ", " << s.kind;
      // Nothing left beside it: no temporary file, no claimed name.
      EXPECT_EQ(Beside(s.path), QStringList{QFileInfo(s.path).fileName()}) << w.what << ", " << s.kind;
      EXPECT_EQ(Beside(s.device), QStringList{QFileInfo(s.device).fileName()}) << w.what << ", " << s.kind;
    }
  }
}

using Reader = std::function<QString(const QString& path)>;  // what went wrong; "" when nothing did

TEST_F(NotRegular, EveryReaderRefusesItAtOnceNamingIt) {
  // Publish.cfg naming a file of its own.
  const auto publishNaming = [](const QByteArray& lines) {
    PublishSettings s;
    PublishSettingsProblem problem;
    return ParsePublishSettings("broker = 127.0.0.1\n" + lines + "\n", QString(), &s, &problem) ? QString()
                                                                                                 : problem.reason;
  };
  const struct {
    const char* what;
    Reader read;
  } readers[] = {
      {"parameter file",
       [](const QString& p) {
         ParameterFileWords w{};
         ParameterFileProblem problem;
         return ReadParameterFile(p, w, &problem) ? QString() : problem.reason;
       }},
      {"attribute file",
       [](const QString& p) {
         RowColorArray colors = DefaultRowColors();
         QStringList specs;
         AttributeFileProblem problem;
         return ReadAttributesFile(p, colors, specs, &problem) ? QString() : problem.text;
       }},
      {"Publish.cfg",
       [](const QString& p) {
         PublishSettings s;
         PublishSettingsProblem problem;
         return ReadPublishSettings(p, QFileInfo(p).absolutePath(), &s, &problem) ? QString() : problem.reason;
       }},
      {"Publish.cfg's password_file",
       [&](const QString& p) { return publishNaming("username = u\npassword_file = " + Name(p)); }},
      {"Publish.cfg's tls_ca", [&](const QString& p) { return publishNaming("tls_ca = " + Name(p)); }},
      {"Passwords.cfg",
       [](const QString& p) {
         QString why;
         return ReadPasswordSettings(p, &why).isEmpty() && !why.isEmpty() ? why : QString();
       }},
      {"simulator EEPROM",
       [](const QString& p) {
         sim::EepromImage image = sim::FactoryEeprom();
         QString error;
         return sim::LoadEepromFile(p, image, &error) == sim::EepromLoad::Invalid ? error : QString();
       }},
  };
  for (const auto& r : readers) {
    for (const Spot& s : Spots(QStringLiteral("read.cfg"))) {
      QString why;
      {
        HangGuard guard(std::string(r.what) + " from a " + s.kind);
        why = r.read(s.path);
      }
      EXPECT_TRUE(why.contains(QDir::toNativeSeparators(s.path))) << r.what << ", " << s.kind << ": " << qPrintable(why);
      EXPECT_TRUE(why.contains("not a regular file")) << r.what << ", " << s.kind << ": " << qPrintable(why);
    }
  }
}

// The settings that fall back to their defaults without a word do so at once, as for a missing file.
TEST_F(NotRegular, SilentSettingsReadersFallBackAtOnce) {
  for (const Spot& s : Spots("settings")) {
    HangGuard guard(std::string("settings from a ") + s.kind);
    ComSettings c;
    c.ComPort = 7;
    EXPECT_FALSE(ReadComSettingsFile(s.path, &c)) << s.kind;
    EXPECT_EQ(c.ComPort, 7) << s.kind;
    EXPECT_TRUE(ReadServerListFile(s.path).isEmpty()) << s.kind;
    EXPECT_EQ(SerialDeviceName(2, s.path), "/dev/ttyS1") << s.kind;
    EXPECT_TRUE(ReadPasswordRecord(s.path).isEmpty()) << s.kind;
  }
}

}  // namespace
