// The panel file against the inventory of every panel and control the program relies on, and
// the ways a panel load must fail.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <gtest/gtest.h>

#include "gui/application.h"
#include "ui/panel_file_check.h"
#include "ui/ui.h"
#include "support/app_fixture.h"

using namespace tavolux;

namespace {

// Parses the shipped file anew on every call, so a test may change its copy without touching
// another's. The open is checked with EXPECT because ASSERT needs a void function; an unreadable
// file therefore comes back as an empty object, and the callers' own checks then fail on it.
QJsonObject ReadPanelFile() {
  QFile f(test::PanelFilePath());
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(f.readAll()).object();
}

// One row of the tab-separated inventory. A control of "-" makes the row speak of the panel
// itself, and its kind is then not compared.
struct InventoryLine {
  QString panel, control, kind, callback;
};

// Gives an empty list when the file cannot be opened, which the size check in the caller turns
// into a stop.
std::vector<InventoryLine> ReadInventory() {
  QFile f(TAVOLUX_SOURCE_DIR "/gui/panel_inventory.tsv");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  std::vector<InventoryLine> lines;
  QTextStream in(&f);
  in.readLine();  // header
  while (!in.atEnd()) {
    const QStringList cols = in.readLine().split('\t');
    // Blank and short rows are passed over. An empty last column still counts, because split keeps
    // empty parts: "P", "C", "led" and a trailing tab make four columns, the last one empty.
    if (cols.size() < 4) continue;
    lines.push_back({cols[0], cols[1], cols[2], cols[3]});
  }
  return lines;
}

}  // namespace

TEST(PanelFile, HoldsEveryPanelAndControlOfTheInventoryWithKindAndCallback) {
  const QJsonObject doc = ReadPanelFile();
  // Keyed by name, so two panels of one name would fall together and lower the count checked
  // below.
  QHash<QString, QJsonObject> panels;
  for (const QJsonValue& p : doc.value("panels").toArray()) panels.insert(p.toObject().value("name").toString(), p.toObject());
  // An exact count: a panel added to the file but not to the inventory is noticed here, since the
  // loop below only walks the inventory.
  EXPECT_EQ(panels.size(), 18);
  const auto inventory = ReadInventory();
  // Without a lower bound an empty or cut inventory would let the loop below pass with nothing
  // compared.
  ASSERT_GT(inventory.size(), 200u);
  for (const InventoryLine& line : inventory) {
    // Stops here because looking up an absent panel would give an empty object, and each later
    // comparison would fail with a misleading message.
    ASSERT_TRUE(panels.contains(line.panel)) << qPrintable(line.panel);
    const QJsonObject panel = panels.value(line.panel);
    if (line.control == "-") {
      EXPECT_EQ(panel.value("callback").toString(), line.callback) << qPrintable(line.panel);
      continue;
    }
    // Stays empty when no control has the name, which is what the assertion after the loop tests.
    QJsonObject control;
    for (const QJsonValue& c : panel.value("controls").toArray()) {
      if (c.toObject().value("name").toString() == line.control) control = c.toObject();
    }
    ASSERT_FALSE(control.isEmpty()) << qPrintable(line.panel + "/" + line.control);
    EXPECT_EQ(control.value("kind").toString(), line.kind) << qPrintable(line.panel + "/" + line.control);
    // An absent key reads as an empty string, so a control without a callback matches an empty
    // callback column.
    EXPECT_EQ(control.value("callback").toString(), line.callback) << qPrintable(line.panel + "/" + line.control);
  }
}

TEST(PanelFile, HelpTitlesAreInfoOnTableAttributesAndInfoBangElsewhere) {
  const QJsonObject doc = ReadPanelFile();
  for (const QJsonValue& pv : doc.value("panels").toArray()) {
    const QJsonObject p = pv.toObject();
    // TAP is the single exception; a new panel has to carry the title with the exclamation mark.
    EXPECT_EQ(p.value("helpTitle").toString(), p.value("name").toString() == "TAP" ? "Info" : "INFO!")
        << qPrintable(p.value("name").toString());
  }
}

TEST(PanelFile, SettingsPanelsFitTheLeftAreaAndViewPanelsTheRight) {
  const QJsonObject doc = ReadPanelFile();
  // The sums below allow these panels a height of at most 736 - 119 = 617 and a width of at most
  // 288 - 8 = 280.
  const QStringList left = {"PARAP1", "PARAP2", "TTP", "TAP", "INTERFACEP", "RECP", "CALIBP1", "CALIBP2"};
  // For these the limits are a height of 736 - 63 = 673 and a width of 1176 - 288 = 888. The 288
  // that ends the left area begins the right one, so panels of the two lists cannot overlap.
  const QStringList right = {"DATAP", "GRAPHP", "TEACHP1", "TEACHP2"};
  for (const QJsonValue& pv : doc.value("panels").toArray()) {
    const QJsonObject p = pv.toObject();
    const QString name = p.value("name").toString();
    if (left.contains(name)) {
      EXPECT_LE(119 + p.value("height").toInt(), 736) << qPrintable(name);
      EXPECT_LE(8 + p.value("width").toInt(), 288) << qPrintable(name);
    }
    if (right.contains(name)) {
      EXPECT_LE(63 + p.value("height").toInt(), 736) << qPrintable(name);
      EXPECT_LE(288 + p.value("width").toInt(), 1176) << qPrintable(name);
    }
  }
}

TEST(PanelFile, EveryCallbackItNamesIsRegisteredByTheProgram) {
  Application app;
  // Loading is the check itself: a panel whose callback is not in the registry fails to load, and
  // LastError then names the callback.
  ASSERT_TRUE(app.LoadPanels(test::PanelFilePath())) << qPrintable(app.ui().LastError());
}

// The other way round: a registration for a name no panel uses is a leftover.
TEST(PanelFile, EveryCallbackTheProgramRegistersIsNamedByIt) {
  QSet<QString> named;
  // toArray returns the array by value, so it lives through the loop although the document it was
  // taken from is already gone. Panels without a callback add an empty string, which does no harm
  // in a set used only for lookups.
  for (const QJsonValue& pv : ReadPanelFile().value("panels").toArray()) {
    named.insert(pv.toObject().value("callback").toString());
    for (const QJsonValue& c : pv.toObject().value("controls").toArray())
      named.insert(c.toObject().value("callback").toString());
  }
  Application app;
  // The registry is read straight after construction, without loading a panel, so the names must
  // be registered by then.
  for (const QString& name : app.registry().Names()) EXPECT_TRUE(named.contains(name)) << qPrintable(name);
}

// A load fails with a negative handle, and the program can tell why.
TEST(PanelLoad, FailsOnMissingFileMissingPanelUnknownCallbackOrKind) {
  ui::CallbackRegistry reg;
  // The registry knows this one name, so a document that uses it can fail only for its other
  // parts.
  reg.AddHelpOnly("CBF_Known");
  ui::Ui u(reg);
  EXPECT_FALSE(u.OpenPanelFile("/nonexistent/Tavolux3V34.uir"));
  // After a failed open there is no document to take a panel from, and the load must report that
  // with a negative handle.
  EXPECT_LT(u.LoadPanel(0, "MAINP"), 0);

  QTemporaryDir dir;
  const QString bad = dir.filePath("bad.uir");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{ not json");
  f.close();
  EXPECT_FALSE(u.OpenPanelFile(bad));

  // Builds the smallest document with one panel and one control. Only callback and kind vary, so
  // each refusal below has a single cause.
  auto doc = [](const QString& callback, const QString& kind) {
    QJsonObject control{{"name", "ButtonX"}, {"kind", kind}, {"callback", callback}};
    QJsonObject panel{{"name", "P"}, {"width", 100}, {"height", 100}, {"controls", QJsonArray{control}}};
    return QJsonDocument(QJsonObject{{"panels", QJsonArray{panel}}});
  };
  ASSERT_TRUE(u.OpenPanelDocument(doc("CBF_Known", "command")));
  EXPECT_GT(u.LoadPanel(0, "P"), 0);
  // The document is sound and open; just the asked panel is not in it.
  EXPECT_LT(u.LoadPanel(0, "OTHERP"), 0);
  // An unknown callback is found later than an unknown kind: the document opens, and the load of
  // the panel that names the callback fails.
  ASSERT_TRUE(u.OpenPanelDocument(doc("CBF_Unknown", "command")));
  EXPECT_LT(u.LoadPanel(0, "P"), 0);
  EXPECT_TRUE(u.LastError().contains("CBF_Unknown"));
  // An unknown kind is refused with the whole file, before any panel is built.
  EXPECT_FALSE(u.OpenPanelDocument(doc("CBF_Known", "gizmo")));
  EXPECT_LT(u.LoadPanel(0, "P"), 0);
}

// --- damaged panel files ----------------------------------------------------------------------
// Each row damages the shipped file in one place, as an editor or a bad copy might; the program
// must refuse it with one line that names the panel, the control and what is wrong, instead of
// crashing in Qt, running out of memory, hanging or aborting at the first lookup. The rows are
// also what the fuzz harness of the check found worth keeping.

namespace {

using Mutation = std::function<void(QJsonArray& panels)>;

// Applies f to control `control` of panel `panel`.
Mutation OnControl(const char* panel, const char* control, std::function<void(QJsonObject&)> f) {
  // Gives back a function that edits the panel list in place. The names are kept as bare pointers,
  // so callers must pass string literals or other text that outlives the table. A name that
  // matches nothing leaves the list as it was, and the row then fails because the program accepts
  // the file.
  return [=](QJsonArray& panels) {
    for (int i = 0; i < panels.size(); ++i) {
      QJsonObject p = panels.at(i).toObject();
      if (p.value("name").toString() != QLatin1String(panel)) continue;
      QJsonArray controls = p.value("controls").toArray();
      for (int k = 0; k < controls.size(); ++k) {
        QJsonObject c = controls.at(k).toObject();
        if (c.value("name").toString() != QLatin1String(control)) continue;
        // Qt's JSON types are values: c is a copy, and so are controls and p. The edit reaches the
        // document only because each level is written back into the one above it.
        f(c);
        controls[k] = c;
      }
      p["controls"] = controls;
      panels[i] = p;
    }
  };
}

// Overwrites the key, or adds it when the control has none.
Mutation Set(const char* panel, const char* control, const char* key, const QJsonValue& v) {
  return OnControl(panel, control, [=](QJsonObject& c) { c[QLatin1String(key)] = v; });
}

// Takes the control out altogether, for the rows on what the program itself addresses.
Mutation Remove(const char* panel, const char* control) {
  return [=](QJsonArray& panels) {
    for (int i = 0; i < panels.size(); ++i) {
      QJsonObject p = panels.at(i).toObject();
      if (p.value("name").toString() != QLatin1String(panel)) continue;
      QJsonArray controls = p.value("controls").toArray();
      // Runs from the end, so that removing an entry does not shift one that is still to be looked
      // at.
      for (int k = controls.size() - 1; k >= 0; --k) {
        if (controls.at(k).toObject().value("name").toString() == QLatin1String(control))
          controls.removeAt(k);
      }
      p["controls"] = controls;
      panels[i] = p;
    }
  };
}

// One row of the table: its name becomes part of the test's name, and damage is applied to a fresh
// copy of the shipped file.
struct DamageCase {
  const char* name;
  Mutation damage;
  const char* expected;  // the one line names panel, control and what is wrong
};

// The expected texts are compared whole with LastError, so a change in the check's wording has to
// be made here too. NegativeRows must stay first: the test of the real executable takes entry 0
// and spells out its message.
const DamageCase kDamage[] = {
    {"NegativeRows", Set("TTP", "GridCtt", "rows", -5),
     "panel TTP, control GridCtt: \"rows\" is -5, outside 0 to 1000"},
    {"HugeRows", Set("TTP", "GridCtt", "rows", 50000000),
     "panel TTP, control GridCtt: \"rows\" is 50000000, outside 0 to 1000"},
    {"FractionalRows", Set("TTP", "GridCtt", "rows", 1.5),
     "panel TTP, control GridCtt: \"rows\" is 1.5, not a whole number"},
    {"RowsAsText", Set("TTP", "GridCtt", "rows", "many"),
     "panel TTP, control GridCtt: \"rows\" is not a number"},
    {"NegativePoints", Set("DATAP", "GraphRgbStrip", "points", -1),
     "panel DATAP, control GraphRgbStrip: \"points\" is -1, outside 2 to 100000"},
    {"HugePoints", Set("DATAP", "GraphRgbStrip", "points", 2000000000),
     "panel DATAP, control GraphRgbStrip: \"points\" is 2000000000, outside 2 to 100000"},
    {"NegativeTraces", Set("DATAP", "GraphIntStrip", "traces", -1),
     "panel DATAP, control GraphIntStrip: \"traces\" is -1, outside 1 to 16"},
    {"HugeCursors", Set("DATAP", "GraphXYCursor", "cursors", 100000000),
     "panel DATAP, control GraphXYCursor: \"cursors\" is 100000000, outside 0 to 2"},
    {"NegativeColumnWidth",
     OnControl("TTP", "GridCtt", [](QJsonObject& c) {
       // The list, the column and the control are copies again, so the changed column is put back
       // into the list and the list into the control.
       QJsonArray cols = c.value("columns").toArray();
       QJsonObject col = cols.at(0).toObject();
       // Index 0 here is "column 1" in the message, which counts from one.
       col["width"] = -30;
       cols[0] = col;
       c["columns"] = cols;
     }),
     "panel TTP, control GridCtt: column 1: \"width\" is -30, outside 0 to 10000"},
    {"MinAboveMax",
     OnControl("PARAP1", "EditGain", [](QJsonObject& c) {
       // Both ends are set, so the expected numbers do not depend on the range in the shipped
       // file.
       c["min"] = 10;
       c["max"] = 5;
     }),
     "panel PARAP1, control EditGain: \"min\" 10 is above \"max\" 5"},
    {"UnknownKind", Set("DATAP", "DispStatus", "kind", "gauge"),
     "panel DATAP, control DispStatus: unknown kind 'gauge'"},
    {"DuplicateControl",
     [](QJsonArray& panels) {
       for (int i = 0; i < panels.size(); ++i) {
         QJsonObject p = panels.at(i).toObject();
         if (p.value("name").toString() != "MAINP") continue;
         QJsonArray controls = p.value("controls").toArray();
         for (const QJsonValue& c : controls) {
           if (c.toObject().value("name").toString() == "ButtonSend") controls.append(c);
         }
         p["controls"] = controls;
         panels[i] = p;
       }
     },
     "panel MAINP, control ButtonSend: the name is used twice"},
    {"SecondMainPanel",
     [](QJsonArray& panels) {
       // This panel has no controls; the repeated panel name alone is enough, and the message
       // names no control.
       panels.append(QJsonObject{{"name", "MAINP"}, {"width", 100}, {"height", 100}});
     },
     "panel MAINP: the name is used twice"},
    {"PanelWidthNegative",
     [](QJsonArray& panels) {
       // Relies on MAINP being the first panel of the file, as the expected text says.
       QJsonObject p = panels.at(0).toObject();
       p["width"] = -1;
       panels[0] = p;
     },
     "panel MAINP: \"width\" is -1, outside 1 to 10000"},
    // Present in the file as far as the file goes, but missing what the program addresses.
    {"MissingStatusDisplay", Remove("DATAP", "DispStatus"),
     "panel DATAP, control DispStatus: missing; the program needs it as a string"},
    {"MissingPasswordField", Remove("PwAccessP", "StringEnterPwAccess"),
     "panel PwAccessP, control StringEnterPwAccess: missing; the program needs it as a string"},
    {"WrongKind", Set("MAINP", "ButtonSend", "kind", "toggle"),
     "panel MAINP, control ButtonSend: is a toggle; the program needs a command"},
    // Loads as a panel file, but lets the window show and send what the core's image rules refuse
    // (or refuse what they allow), so the window and the command line would disagree.
    {"ParameterRangeChanged", Set("PARAP1", "EditMaxcolNo", "max", 40),
     "panel PARAP1, control EditMaxcolNo: range 0 to 40; the parameter image allows 0 to 31"},
    {"RingEntryDropped",
     OnControl("PARAP1", "Evalmode", [](QJsonObject& c) {
       QJsonArray items = c.value("items").toArray();
       // The shipped ring offers 0, 1, 2 and 3; without its last entry 3 can no longer be chosen,
       // though the image allows it.
       items.removeLast();
       c["items"] = items;
     }),
     "panel PARAP1, control Evalmode: entries 0, 1, 2; the parameter image allows 0, 1, 2, 3 in this order"},
    {"TeachColumnRangeChanged",
     OnControl("TTP", "GridCtt", [](QJsonObject& c) {
       QJsonArray cols = c.value("columns").toArray();
       QJsonObject col = cols.at(2).toObject();
       // Index 2 is "column 3" in the message. A narrower range is refused just as a wider one is:
       // 4095 would keep out values up to 65535 that the image allows.
       col["max"] = 4095;
       cols[2] = col;
       c["columns"] = cols;
     }),
     "panel TTP, control GridCtt: column 3: range 0 to 4095; the parameter image allows 0 to 65535"},
    {"ParameterLabelChanged", Set("PARAP1", "EditOutmode", "label", "OUT MODE"),
     "panel PARAP1, control EditOutmode: label \"OUT MODE\"; the parameter image calls it \"OUTMODE\""},
};

// GoogleTest finds this by the type's namespace and prints the row's name in its output; otherwise
// it would dump the struct's bytes. It must stay in the same namespace as DamageCase.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Starts from the shipped file each time, so damage from one row never carries over to the next.
// The list is a copy and has to be put back before the document is written out.
QByteArray Damaged(const DamageCase& c) {
  QJsonObject doc = ReadPanelFile();
  QJsonArray panels = doc.value("panels").toArray();
  c.damage(panels);
  doc["panels"] = panels;
  return QJsonDocument(doc).toJson();
}

}  // namespace

// Carries nothing but the parameter type. Its instantiated tests run under the prefix "Damage/",
// apart from the plain test of the same suite name further down.
class PanelFileCheck : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PanelFileCheck, RefusesTheDamageWithOneLineNamingPanelAndControl) {
  const DamageCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(Application::PanelFileName());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Damaged(c));
  // Closing writes the buffered bytes out; the program reads the file under its path right after.
  f.close();
  Application app;
  EXPECT_FALSE(app.LoadPanels(path));
  EXPECT_EQ(app.ui().LastError(), QString::fromUtf8(c.expected));
}

// GoogleTest takes only letters, digits and underscores in these names and wants each one once, so
// the names in the table have to keep to that.
INSTANTIATE_TEST_SUITE_P(Damage, PanelFileCheck, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// The check alone, on what a fuzzer feeds it: never a crash, and the sound file passes.
TEST(PanelFileCheck, OddDocumentsAreRefusedAndTheShippedFilePasses) {
  // An empty string is the check's way of accepting a document.
  EXPECT_EQ(ui::CheckPanelDocument(QJsonDocument(ReadPanelFile())), QString());
  // The rows go down level by level: root, panel list, panel entry, control list, control entry,
  // then the parts inside a control. Entries without a name are told by their position, counted
  // from one.
  const struct {
    const char* json;
    const char* expected;
  } rows[] = {
      {"[]", "the panel file holds no panel list"},
      {"{\"panels\": 3}", "the panel file holds no panel list"},
      {"{\"panels\": [7]}", "panel entry 1 is not an object"},
      {"{\"panels\": [{}]}", "panel entry 1 has no name"},
      {"{\"panels\": [{\"name\": \"P\", \"controls\": {}}]}", "panel P: \"controls\" is not a list"},
      {"{\"panels\": [{\"name\": \"P\", \"controls\": [{\"kind\": \"led\"}]}]}",
       "panel P: control entry 1 has no name"},
      {"{\"panels\": [{\"name\": \"P\", \"controls\": [{\"name\": \"T\", \"kind\": \"table\", "
       "\"columns\": [1]}]}]}",
       "panel P, control T: entry 1 of \"columns\" is not an object"},
      {"{\"panels\": [{\"name\": \"P\", \"controls\": [{\"name\": \"G\", \"kind\": \"graph\", "
       "\"xAxis\": {\"max\": 1e300}}]}]}",
       "panel P, control G: \"xAxis\": \"max\" is 1e+300, outside -1e+12 to 1e+12"},
      {"{\"panels\": [{\"name\": \"P\", \"controls\": [{\"name\": \"R\", \"kind\": \"ring\", "
       "\"items\": [{\"label\": \"A\", \"value\": 1e99}]}]}]}",
       "panel P, control R: ring entry: \"value\" is 1e+99, outside -1000000000 to 1000000000"},
      // Found by the fuzzer: a line break in a name must not break the one line in two.
      {"{\"panels\": [{\"name\": \"P\\r\", \"controls\": [{\"name\": \"A\\nB\", \"kind\": \"x\"}]}]}",
       "panel P\\x0d, control A\\x0aB: unknown kind 'x'"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ui::CheckPanelDocument(QJsonDocument::fromJson(r.json)), QString::fromUtf8(r.expected))
        << r.json;
  }
}

// The real executable with a damaged panel file ends with -1 and says on one line what to mend.
TEST(StartupProcess, DamagedPanelFileEndsWithMinusOneAndOneLine) {
  QTemporaryDir dir;
  const QString exe = dir.filePath("tavolux-scope");
  // The program is run from a copy, so that the damaged panel file can lie beside it and the build
  // folder keeps its good one. QFile::copy takes the permissions along, which leaves the copy
  // executable.
  ASSERT_TRUE(QFile::copy(TAVOLUX_BIN_DIR "/tavolux-scope", exe));
  QFile f(dir.filePath(Application::PanelFileName()));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Damaged(kDamage[0]));
  f.close();
  QProcess proc;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Lets Qt start on a machine without a display.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // A leak report at exit would add lines to standard error and could change the exit code, both
  // compared below.
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  env.insert("XDG_RUNTIME_DIR", dir.path());  // else Qt adds a line of its own about it
  proc.setProcessEnvironment(env);
  proc.start(exe, {});
  // A program that took the damaged file and went on into its event loop would never end; this
  // limit turns that into a failure.
  ASSERT_TRUE(proc.waitForFinished(30000));
  EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
  // The system keeps only the low eight bits of an exit status, so -1 arrives as 255.
  EXPECT_EQ(proc.exitCode(), 255);
  // The whole of standard error is compared, so even one additional line fails the test.
  EXPECT_EQ(proc.readAllStandardError(),
            QByteArray("tavolux-scope: Tavolux3V34.uir: panel TTP, control GridCtt: \"rows\" is -5, "
                       "outside 0 to 1000\n"));
}
