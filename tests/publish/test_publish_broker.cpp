// Publishing against a real mosquitto that each test starts on its own loopback port, with the
// program connected to the real simulator.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTcpServer>
#include <QTimer>

#include "core/protocol/frame_codec.h"
#include "link/link_fixture.h"
#include "gui/publish_panel.h"
#include "gui/acquisition.h"
#include "core/model/parameter_block.h"
#include "core/files/parameter_file.h"
#include "gui/parameter_transfer.h"
#include "core/publish/payload.h"
#include "core/publish/publisher.h"
#include "core/session/session.h"
#include "gui/recording_control.h"
#include "support/mqtt_broker.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

const QString kSimIdent = QStringLiteral("TAVOLUX3 SIM V3.4 SN 000001");
const QString kDefaultPrefix = QStringLiteral("tavolux/TAVOLUX3_SIM_V3.4_SN_000001");

QJsonObject Json(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

class Publishing : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    if (!MqttBroker::Available()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.sh)";
    // Quick to give up on a broker and quick to try again: failure paths take milliseconds.
    pub().connectTimeoutMs = 500;
    pub().minRetryMs = 50;
    pub().maxRetryMs = 200;
  }
  Publisher& pub() { return app->publisher(); }
  QString panelState() { return u().GetCtrlString(p().INTERFACEP, "DispPublishState"); }
  double panelNumber(const char* name) { return u().GetCtrlNum(p().INTERFACEP, name); }

  // The simulator, Publish.cfg, and the whole start-up: connection, identification, GET.
  void StartProgram(const QByteArray& publishCfg) {
    StartSim(Transport::Tcp);
    WriteSettingsForSim(Transport::Tcp);
    WriteFile(dir() + "/Publish.cfg", publishCfg);
    Start(true);
    ASSERT_EQ(status().trimmed(), kSimIdent);
  }
  QByteArray BrokerLine(const MqttBroker& b) { return "broker = 127.0.0.1:" + QByteArray::number(b.Port()) + "\n"; }

  // GO for `frames` frames; the complete answers, as the wire brought them.
  std::vector<RxBuffer> Go(int frames) {
    std::vector<RxBuffer> answers;
    Acquisition& acq = app->acquisition();
    acq.onAnswer = [&] {
      if (link().BytesMissing == 0) answers.push_back(link().RxFrame);
      if (static_cast<int>(answers.size()) >= frames) ctx().AcquisitionRunning = 0;
    };
    acq.Go();
    acq.onAnswer = nullptr;
    return answers;
  }

  // Without tls_ca the password goes to the broker in the clear: the CONNECTION panel says so
  // under the state, and the whole text fits its box without scrolling.
  void ExpectClearTextNoteReadable() {
    const QString text = panelState();
    EXPECT_TRUE(text.endsWith("\npassword sent in the clear (no tls_ca)")) << qPrintable(text);
    app->shell().ShowSettingsPanel(1);
    QCoreApplication::processEvents();
    auto* box = qobject_cast<QPlainTextEdit*>(u().Find(p().INTERFACEP, "DispPublishState")->body());
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << "the text does not fit its box: " << qPrintable(text);
  }

  bool Connected() {
    return WaitFor([this] { return pub().state() == Publisher::State::Connected; }, 10000);
  }

  MqttBroker broker;
};

// Every GO frame goes out as one live message carrying the frame's values; the status says
// online with the identification, the parameter image of the start-up GET is retained, and a
// clean end leaves "offline". The broker comes from --publish, not from the file.
TEST_F(Publishing, LiveFramesStatusAndParametersReachTheBroker) {
  ASSERT_TRUE(broker.Start(dir())) << qPrintable(broker.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "tavolux/#")) << qPrintable(sub.Error());
  app->SetPublishBroker("127.0.0.1:" + QString::number(broker.Port()));
  StartProgram("broker = 127.0.0.1:1\n");
  ASSERT_TRUE(Connected()) << qPrintable(panelState());
  EXPECT_EQ(pub().prefix(), kDefaultPrefix);
  EXPECT_TRUE(panelState().startsWith("connected to 127.0.0.1:" + QString::number(broker.Port())))
      << qPrintable(panelState());

  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const std::vector<RxBuffer> answers = Go(25);
  ASSERT_EQ(answers.size(), 25u);
  const QString live = kDefaultPrefix + "/live";
  ASSERT_TRUE(WaitFor([&] { return sub.On(live).size() >= answers.size(); }, 10000))
      << sub.On(live).size() << " of " << sub.Messages().size() << " sent " << pub().sent() << " skipped "
      << pub().liveSkipped();
  const auto messages = sub.On(live);
  ASSERT_EQ(messages.size(), answers.size());
  const char* calcmode = CalcmodeName(ctx().wc.params[kCalcmode]);
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    auto w = [&](int n) { return WordAt(answers[i].data(), n); };
    const QJsonObject o = Json(messages[i].payload);
    EXPECT_FALSE(messages[i].retained);
    EXPECT_EQ(o["red"].toInt(), w(2));
    EXPECT_EQ(o["green"].toInt(), w(3));
    EXPECT_EQ(o["blue"].toInt(), w(4));
    EXPECT_EQ(o["x"].toInt(), w(5));
    EXPECT_EQ(o["y"].toInt(), w(6));
    EXPECT_EQ(o["int"].toInt(), w(7));
    EXPECT_EQ(o["colour"].toInt(), w(8));
    EXPECT_EQ(o["temp"].toInt(), w(12));
    EXPECT_EQ(o["group"].toInt(), w(13));
    EXPECT_EQ(o["delta_c"].toInt(), static_cast<int16_t>(w(15)));
    EXPECT_EQ(o["calcmode"].toString(), calcmode);
    const QDateTime t = QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(t.isValid()) << qPrintable(o["time"].toString());
    EXPECT_EQ(t.timeSpec(), Qt::UTC);
    EXPECT_GE(t.toMSecsSinceEpoch(), before);
    EXPECT_LE(t.toMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch());
  }

  const auto status = sub.On(kDefaultPrefix + "/status");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(Json(status.back().payload)["state"].toString(), "online");
  EXPECT_EQ(Json(status.back().payload)["ident"].toString(), kSimIdent);

  // Retained: a dashboard that subscribes now still gets the image of the start-up GET.
  MqttSubscriber late;
  ASSERT_TRUE(late.Start(broker.Port(), kDefaultPrefix + "/parameters")) << qPrintable(late.Error());
  ASSERT_TRUE(WaitFor([&] { return !late.Messages().empty(); }, 5000));
  const QJsonObject params = Json(late.Messages().front().payload);
  EXPECT_TRUE(late.Messages().front().retained);
  EXPECT_EQ(params["op"].toString(), "GET");
  EXPECT_EQ(params["target"].toString(), "RAM");
  WorkingCopy wc = ctx().wc;
  PackParameterBlock(wc);
  const ParameterFileWords expected = FileWordsOf(wc.block);
  const QJsonArray words = params["words"].toArray();
  ASSERT_EQ(words.size(), kParamFileWordCount);
  for (int i = 0; i < kParamFileWordCount; ++i) EXPECT_EQ(words[i].toInt(), expected[static_cast<size_t>(i)]) << i;

  // A SEND publishes the image again.
  app->transfer().SendParameters();
  ASSERT_TRUE(WaitFor([&] { return late.Messages().size() >= 2; }, 5000));
  EXPECT_EQ(Json(late.Messages().back().payload)["op"].toString(), "SEND");

  WaitFor([&] { return false; }, 300);  // the panel's counters follow within a quarter second
  EXPECT_GE(panelNumber("DispPublishSent"), 25 + 2);

  app->Shutdown();
  ASSERT_TRUE(WaitFor([&] { return sub.On(kDefaultPrefix + "/status").size() >= 2; }, 5000));
  EXPECT_EQ(Json(sub.On(kDefaultPrefix + "/status").back().payload)["state"].toString(), "offline");
}

// Record messages survive a broker that dies and comes back: every line arrives, in order,
// each with its number in the file and the values written into it.
TEST_F(Publishing, RecordsSurviveABrokerRestartInOrder) {
  ASSERT_TRUE(broker.Start(dir())) << qPrintable(broker.Error());
  const QString recordTopic = "plant/rec/record";
  MqttSubscriber before, after;
  ASSERT_TRUE(before.Start(broker.Port(), recordTopic)) << qPrintable(before.Error());
  StartProgram(BrokerLine(broker) + "topic = plant/rec\nlive = off\n");
  ASSERT_TRUE(Connected()) << qPrintable(panelState());

  const QString file = dir() + "/rec.dat";
  ctx().paths.RecordFile = file;
  ASSERT_TRUE(app->recorder().WriteRecordHeader());
  u().SetCtrlAttribute(p().RECP, "EditInterval", ui::Attr::Min, 0);
  u().SetCtrlVal(p().RECP, "EditSelectDataRec", 1);
  u().Fire(p().RECP, "EditSelectDataRec", ui::Event::Commit);
  u().SetCtrlVal(p().RECP, "EditInterval", 0);

  constexpr int kLines = 120, kKillAt = 30, kBackAt = 70;
  int lines = 0;
  bool sawDown = false;
  app->recorder().onLine = [&] {
    ++lines;
    sawDown = sawDown || pub().state() == Publisher::State::Down;
    if (lines == kKillAt) {
      // Killed once the subscriber has every line so far: what a broker loses on its own way
      // down is not the program's to prove.
      ASSERT_TRUE(WaitFor([&] { return pub().queue().empty() && before.Messages().size() >= kKillAt; }, 10000));
      broker.Kill();
      before.Stop();
    } else if (lines == kBackAt) {
      ASSERT_TRUE(broker.Start(dir(), {}, broker.Port())) << qPrintable(broker.Error());
      ASSERT_TRUE(after.Start(broker.Port(), recordTopic)) << qPrintable(after.Error());
    } else if (lines == kLines) {
      ctx().AcquisitionRunning = 0;
    }
  };
  u().Fire(p().RECP, "ButtonStartRecord", ui::Event::Commit);
  app->recorder().onLine = nullptr;
  ASSERT_EQ(lines, kLines);
  EXPECT_TRUE(sawDown) << "the outage was noticed while recording";

  ASSERT_TRUE(WaitFor([&] { return pub().queue().empty() && pub().state() == Publisher::State::Connected; }, 15000))
      << pub().queue().size() << " " << qPrintable(panelState());
  // Acknowledged by the broker means handed to its subscribers; give mosquitto_sub a moment.
  WaitFor([&] { return false; }, 300);

  // Lines from both subscribers in arrival order; a line sent again (its acknowledgement was
  // lost with the broker) may come twice, but never out of order.
  std::vector<int64_t> order;
  std::map<int64_t, QJsonObject> byLine;
  for (MqttSubscriber* s : {&before, &after}) {
    for (const auto& m : s->Messages()) {
      const QJsonObject o = Json(m.payload);
      const int64_t line = o["line"].toInteger();
      if (byLine.count(line)) continue;
      byLine[line] = o;
      order.push_back(line);
    }
  }
  std::vector<int64_t> expected;
  for (int64_t l = 2; l <= kLines + 1; ++l) expected.push_back(l);  // line 1 is the header
  EXPECT_EQ(order, expected);
  EXPECT_EQ(pub().queue().droppedTotal(), 0u);

  const QList<QByteArray> fileLines = ReadFile(file).split('\n');
  for (const auto& [line, o] : byLine) {
    SCOPED_TRACE(line);
    ASSERT_LT(line - 1, fileLines.size());
    const QList<QByteArray> cols = fileLines[static_cast<int>(line - 1)].trimmed().split('\t');
    ASSERT_EQ(cols.size(), 11);
    EXPECT_EQ(o["red"].toInt(), cols[2].toInt());
    EXPECT_EQ(o["int"].toInt(), cols[7].toInt());
    EXPECT_EQ(o["colour"].toInt(), cols[8].toInt());
    EXPECT_EQ(o["delta_c"].toInt(), cols[9].toInt());
    EXPECT_EQ(o["temp"].toInt(), cols[10].toInt());
    EXPECT_EQ(o["file"].toString(), file);
  }
}

// A queue that overflows while the broker is away keeps the newest lines, and says how many
// went: on the panel at once, on the broker once it is back.
TEST_F(Publishing, AFullQueueDropsTheOldestAndSaysHowMany) {
  ASSERT_TRUE(broker.Start(dir())) << qPrintable(broker.Error());
  const size_t each = 400 + RecordQueue::kOverheadBytes;  // a record message, generously
  pub().queueBytes = each * 10;
  StartProgram(BrokerLine(broker) + "topic = plant/full\n");
  ASSERT_TRUE(Connected());
  broker.Kill();
  ASSERT_TRUE(WaitFor([&] { return pub().state() == Publisher::State::Down; }, 5000));
  EXPECT_TRUE(panelState().startsWith("down since ")) << qPrintable(panelState());

  ctx().paths.RecordFile = dir() + "/full.dat";
  ASSERT_TRUE(app->recorder().WriteRecordHeader());
  for (int i = 0; i < 40; ++i) app->recorder().RecordManually();
  const uint64_t dropped = pub().queue().droppedTotal();
  const size_t kept = pub().queue().size();
  EXPECT_EQ(dropped + kept, 40u);
  EXPECT_GE(dropped, 20u);
  WaitFor([&] { return false; }, 300);
  EXPECT_EQ(panelNumber("DispPublishDropped"), static_cast<double>(dropped));
  EXPECT_EQ(panelNumber("DispPublishQueued"), static_cast<double>(kept));

  ASSERT_TRUE(broker.Start(dir(), {}, broker.Port())) << qPrintable(broker.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/full/#")) << qPrintable(sub.Error());
  ASSERT_TRUE(WaitFor([&] { return pub().queue().empty(); }, 10000));
  ASSERT_TRUE(WaitFor([&] { return sub.On("plant/full/record").size() >= kept; }, 5000));
  const auto notice = sub.On("plant/full/dropped");
  ASSERT_EQ(notice.size(), 1u);
  EXPECT_EQ(Json(notice[0].payload)["dropped"].toInt(), static_cast<int>(dropped));
  // The newest lines, in order: header is line 1, the 40 records lines 2 to 41.
  const auto records = sub.On("plant/full/record");
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(Json(records[i].payload)["line"].toInteger(), static_cast<int64_t>(42 - kept + i));
}

// A broker that takes the connection and never answers: GO runs at its pace all the same, the
// client gives up after its time-out and tries again, and never blocks a pass.
TEST_F(Publishing, ASilentBrokerDoesNotSlowGo) {
  QTcpServer silent;  // accepts in the kernel's backlog; nothing ever reads or writes
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  int attempts = 0;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (silent.nextPendingConnection()) ++attempts;  // kept, never read: the server owns them
  });
  pub().connectTimeoutMs = 1000;
  StartProgram("broker = 127.0.0.1:" + QByteArray::number(silent.serverPort()) + "\n");

  Acquisition& acq = app->acquisition();
  QElapsedTimer clock;
  clock.start();
  qint64 last = -1, longestGapMs = 0;
  int frames = 0;
  bool sawDown = false;
  acq.onAnswer = [&] {
    const qint64 now = clock.elapsed();
    if (last >= 0) longestGapMs = std::max(longestGapMs, now - last);
    last = now;
    ++frames;
    sawDown = sawDown || (pub().state() == Publisher::State::Down &&
                          panelState().contains("no answer from the broker"));
  };
  QTimer::singleShot(2500, [&] { ctx().AcquisitionRunning = 0; });
  acq.Go();
  acq.onAnswer = nullptr;
  EXPECT_NE(pub().state(), Publisher::State::Connected);
  EXPECT_TRUE(sawDown) << qPrintable(panelState());
  EXPECT_GE(frames, 30);
  // A pass is the 10 ms pause and a loopback exchange; a blocking client would hold one for
  // its whole time-out of a second. The margin is for a loaded machine.
  EXPECT_LT(longestGapMs, 400) << "frames: " << frames;
  EXPECT_GE(attempts, 2) << "the client tries again";
}

// Wrong credentials are named on the panel and measuring goes on; the right ones connect.
TEST_F(Publishing, WrongCredentialsAreShownAndMeasuringGoesOn) {
  const QString pwFile = dir() + "/broker.passwd";
  ASSERT_EQ(QProcess::execute("mosquitto_passwd", {"-b", "-c", pwFile, "qa", "right-one"}), 0);
  ASSERT_TRUE(broker.Start(dir(), "password_file " + QFile::encodeName(pwFile) + "\n")) << qPrintable(broker.Error());
  WriteFile(dir() + "/mqtt.pw", "wrong-one\n");
  // A secret: a password file that others may read is refused.
  ASSERT_TRUE(QFile::setPermissions(dir() + "/mqtt.pw", QFile::ReadOwner | QFile::WriteOwner));
  StartProgram(BrokerLine(broker) + "topic = plant/auth\nusername = qa\npassword_file = mqtt.pw\n");
  ASSERT_TRUE(WaitFor([&] { return pub().state() == Publisher::State::Down; }, 5000));
  EXPECT_TRUE(panelState().contains("username or password")) << qPrintable(panelState());
  EXPECT_FALSE(panelState().contains("wrong-one"));
  ExpectClearTextNoteReadable();
  EXPECT_EQ(Go(10).size(), 10u);

  WriteFile(dir() + "/mqtt.pw", "right-one\n");
  app->publishPanel().Start();  // the settings read again, as at the next start
  ASSERT_TRUE(Connected()) << qPrintable(panelState());
  ExpectClearTextNoteReadable();
}

// TLS: a broker whose certificate the CA vouches for, for the host connected to, is accepted; a
// certificate for another host, or from a CA the program does not trust, is refused and said so.
TEST_F(Publishing, TlsChecksTheCertificateAndTheHostName) {
  auto openssl = [this](const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir());
    p.start("openssl", args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
  };
  auto makeCa = [&](const QString& name) {
    return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    name + ".key", "-out", name + ".pem", "-days", "2", "-subj", "/CN=" + name});
  };
  auto makeServer = [&](const QString& name, const QString& san) {
    WriteFile(dir() + "/" + name + ".ext", ("subjectAltName=" + san + "\n").toUtf8());
    return openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name}) &&
           openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"});
  };
  ASSERT_TRUE(makeCa("ca") && makeCa("rogue-ca"));
  ASSERT_TRUE(makeServer("good", "IP:127.0.0.1,DNS:localhost"));
  ASSERT_TRUE(makeServer("other", "DNS:other.example"));
  auto tlsConfig = [this](const QString& name) {
    return QFile::encodeName(QStringLiteral("cafile %1/ca.pem\ncertfile %1/%2.pem\nkeyfile %1/%2.key\n").arg(dir(), name));
  };
  MqttBroker other;
  ASSERT_TRUE(broker.Start(dir(), tlsConfig("good"))) << qPrintable(broker.Error());
  ASSERT_TRUE(other.Start(dir(), tlsConfig("other"))) << qPrintable(other.Error());

  // The broker takes anyone; the username and password go along all the same, under TLS.
  WriteFile(dir() + "/mqtt.pw", "under-tls\n");
  ASSERT_TRUE(QFile::setPermissions(dir() + "/mqtt.pw", QFile::ReadOwner | QFile::WriteOwner));
  StartProgram(BrokerLine(broker) + "topic = plant/tls\ntls_ca = ca.pem\nusername = qa\npassword_file = mqtt.pw\n");
  ASSERT_TRUE(Connected()) << qPrintable(panelState());
  EXPECT_FALSE(panelState().contains("clear")) << qPrintable(panelState());

  const struct {
    quint16 port;
    const char* ca;
  } refused[] = {{other.Port(), "ca.pem"}, {broker.Port(), "rogue-ca.pem"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.ca);
    WriteFile(dir() + "/Publish.cfg",
              "broker = 127.0.0.1:" + QByteArray::number(r.port) + "\ntopic = plant/tls\ntls_ca = " + r.ca + "\n");
    app->publishPanel().Start();
    ASSERT_TRUE(WaitFor([&] { return pub().state() == Publisher::State::Down; }, 5000)) << qPrintable(panelState());
    EXPECT_TRUE(panelState().contains("TLS")) << qPrintable(panelState());
    EXPECT_EQ(Go(5).size(), 5u);
  }
}

// A damaged Publish.cfg: ATTENTION! naming the file and the line, publishing off, and the rest of
// the start-up as always.
TEST_F(Publishing, ADamagedFileIsNamedAndPublishingIsOff) {
  StartProgram("broker = 127.0.0.1:1883\nlive = sometimes\n");
  const QString path = QDir::toNativeSeparators(dir() + "/Publish.cfg");
  bool named = false;
  for (const auto& s : popups.shown)
    named = named || (s.title == "ATTENTION!" && s.text.contains(path) && s.text.contains("line 2"));
  EXPECT_TRUE(named) << qPrintable(popups.LastText());
  EXPECT_FALSE(pub().on());
  EXPECT_EQ(panelState(), "off (Publish.cfg, line 2 damaged)");
  EXPECT_EQ(Go(5).size(), 5u);
}

// The status names the sensor in every message, the will and the clean end's "offline" too; so
// nothing connects before the sensor has answered its identification, even with a topic of the
// station's own from Publish.cfg.
class PublishingStatus : public Publishing {
 protected:
  // TRY TO CONNECT to `s`, as the operator does on the CONNECTION panel.
  void ConnectTo(const SimProcess& s) {
    u().SetCtrlVal(p().INTERFACEP, "EditCommunicationProtocol", 1);
    u().Fire(p().INTERFACEP, "EditCommunicationProtocol", ui::Event::Commit);
    u().SetCtrlVal(p().INTERFACEP, "StringIpAdress", "127.0.0.1");
    u().SetCtrlVal(p().INTERFACEP, "StringPortNumber", QString::number(s.TcpPort()));
    u().Fire(p().INTERFACEP, "ButtonTryToConnect", ui::Event::Commit);
  }
  static QString State(const MqttSubscriber::Message& m) { return Json(m.payload)["state"].toString(); }
  static QString Ident(const MqttSubscriber::Message& m) { return Json(m.payload)["ident"].toString(); }

  const QString kSecondIdent = QStringLiteral("TAVOLUX3 SIM V3.4 SN 000002");
  SimProcess second;
};

TEST_F(PublishingStatus, AStationTopicWaitsForTheSensorAndItsWillNamesIt) {
  ASSERT_TRUE(broker.Start(dir())) << qPrintable(broker.Error());
  MqttSubscriber sub;
  const QString topic = "plant/station/status";
  ASSERT_TRUE(sub.Start(broker.Port(), topic)) << qPrintable(sub.Error());
  // No sensor at start: the start-up connection finds nobody at the port.
  WriteFile(dir() + "/ComSettings.cfg", "1\n1\n1\n127.0.0.1\n" + QByteArray::number(FreeLoopbackPort()) + "\n");
  WriteFile(dir() + "/Publish.cfg", BrokerLine(broker) + "topic = plant/station\n");
  Start(true);
  EXPECT_EQ(pub().state(), Publisher::State::Waiting);
  EXPECT_EQ(panelState(), "waiting for the sensor's identification");

  StartSim(Transport::Tcp);
  ConnectTo(sim);
  ASSERT_EQ(status().trimmed(), kSimIdent);
  ASSERT_TRUE(Connected()) << qPrintable(panelState());
  ASSERT_TRUE(WaitFor([&] { return !sub.On(topic).empty(); }, 5000));
  EXPECT_EQ(State(sub.On(topic).front()), "online");
  EXPECT_EQ(Ident(sub.On(topic).front()), kSimIdent) << "the first status already names the sensor";

  // Another sensor at the station: online with its name, and no "offline" in between, for the
  // station has not gone.
  ASSERT_TRUE(second.StartTcp({"--ident", kSecondIdent, "--seed", "2"})) << qPrintable(second.Error());
  ConnectTo(second);
  ASSERT_EQ(status().trimmed(), kSecondIdent);
  ASSERT_TRUE(WaitFor([&] { return Ident(sub.On(topic).back()) == kSecondIdent; }, 5000));
  for (const auto& m : sub.On(topic)) EXPECT_EQ(State(m), "online") << m.payload.constData();

  // The program vanishes (no clean end): the broker's will says offline, naming the sensor that
  // was there last.
  const size_t before = sub.On(topic).size();
  app.reset();
  ASSERT_TRUE(WaitFor([&] { return sub.On(topic).size() > before; }, 10000));
  const auto will = sub.On(topic).back();
  EXPECT_EQ(State(will), "offline");
  EXPECT_EQ(Ident(will), kSecondIdent);
  EXPECT_FALSE(Json(will.payload).contains("time")) << "the will is made at connection time";
}

TEST_F(PublishingStatus, ASensorsOwnTopicIsLeftOfflineWithItsName) {
  ASSERT_TRUE(broker.Start(dir())) << qPrintable(broker.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "tavolux/#")) << qPrintable(sub.Error());
  StartProgram(BrokerLine(broker));
  ASSERT_TRUE(Connected()) << qPrintable(panelState());
  const QString firstStatus = kDefaultPrefix + "/status";
  const QString secondPrefix = "tavolux/TAVOLUX3_SIM_V3.4_SN_000002";

  ASSERT_TRUE(second.StartTcp({"--ident", kSecondIdent, "--seed", "2"})) << qPrintable(second.Error());
  ConnectTo(second);
  ASSERT_EQ(status().trimmed(), kSecondIdent);
  ASSERT_TRUE(WaitFor([&] { return pub().prefix() == secondPrefix && pub().state() == Publisher::State::Connected; },
                      10000))
      << qPrintable(panelState());
  ASSERT_TRUE(WaitFor([&] { return !sub.On(secondPrefix + "/status").empty(); }, 5000));
  const auto left = sub.On(firstStatus).back();
  EXPECT_EQ(State(left), "offline");
  EXPECT_EQ(Ident(left), kSimIdent) << "the sensor that left is named";
  EXPECT_EQ(State(sub.On(secondPrefix + "/status").back()), "online");
  EXPECT_EQ(Ident(sub.On(secondPrefix + "/status").back()), kSecondIdent);

  // A clean end with an acknowledgement still unread on the socket (the parameters of a SEND,
  // acknowledged while nothing reads): exactly one "offline", the clean end's, with its time;
  // no will after it, which a socket reset under the DISCONNECT would bring.
  app->transfer().SendParameters();
  QThread::msleep(50);
  app->Shutdown();
  ASSERT_TRUE(WaitFor([&] { return sub.On(secondPrefix + "/status").size() >= 2; }, 5000));
  WaitFor([&] { return false; }, 300);
  const auto statuses = sub.On(secondPrefix + "/status");
  ASSERT_EQ(statuses.size(), 2u) << statuses.back().payload.constData();
  EXPECT_EQ(State(statuses[1]), "offline");
  EXPECT_EQ(Ident(statuses[1]), kSecondIdent);
  EXPECT_TRUE(Json(statuses[1].payload).contains("time"));
}

// The status the service sets carries the time it was set, the very first "online" too (the
// state a publisher starts in).
TEST(PublisherStatus, TheFirstStatusCarriesTheTimeItWasSet) {
  if (!MqttBroker::Available()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.sh)";
  QTemporaryDir tmp;
  MqttBroker broker;
  ASSERT_TRUE(broker.Start(tmp.path())) << qPrintable(broker.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/first/status")) << qPrintable(sub.Error());
  Session session;
  Publisher pub(session);
  pub.connectBeforeIdentified = true;
  PublishSettings settings;
  settings.enabled = true;
  settings.host = QStringLiteral("127.0.0.1");
  settings.port = broker.Port();
  settings.topic = QStringLiteral("plant/first");
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  pub.SetSensorStatus(QStringLiteral("online"), QString(), QString());
  pub.Start(settings);
  ASSERT_TRUE(WaitFor([&] { return !sub.On("plant/first/status").empty(); }, 5000));
  const QJsonObject status = Json(sub.On("plant/first/status").front().payload);
  EXPECT_EQ(status["state"].toString(), "online");
  const qint64 at = QDateTime::fromString(status["time"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
  EXPECT_GE(at, before) << qPrintable(status["time"].toString());
  EXPECT_LE(at, QDateTime::currentMSecsSinceEpoch());
  pub.Shutdown();
}

// --publish with a value that is no HOST[:PORT] ends the start with a message, before any window.
TEST(PublishOption, ABadBrokerEndsTheStart) {
  QProcess p;
  p.start(QStringLiteral(TAVOLUX_BIN_DIR "/tavolux-scope"), {"--publish", "host:99999"});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(p.readAllStandardError().contains("--publish")) << "the message names the option";
}

}  // namespace
