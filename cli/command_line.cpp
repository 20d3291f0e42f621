#include "cli/command_line.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QWidget>
#include <qcustomplot.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "gui/application.h"
#include "core/files/password_file.h"
#include "gui/passwords.h"
#include "gui/connection_panel.h"
#include "core/protocol/frame_codec.h"
#include "core/link/sensor_link.h"
#include "core/model/parameter_block.h"
#include "gui/parameter_transfer.h"
#include "gui/recording_control.h"
#include "ui/ui.h"

namespace tavolux {

namespace {

using Operation = CommandLineOptions::Operation;

const char* const kProgram = "tavolux-scope";
// The title of the panels' failure messages (a file not loaded, not saved, not written).
const QString kAttention = QStringLiteral("ATTENTION!");

// ---------------------------------------------------------------------------------------------
// Standard input

#ifdef Q_OS_UNIX
termios gSavedTerminal{};

// Ctrl+C at the password prompt must not leave the terminal without echo.
extern "C" void RestoreTerminalAndDie(int sig) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}
#endif

// One line from standard input; at a terminal it is asked for and not echoed.
bool ReadSecretLine(QString* text) {
#ifdef Q_OS_UNIX
  const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &gSavedTerminal) == 0;
  using Handler = void (*)(int);
  Handler oldInt = SIG_DFL, oldTerm = SIG_DFL;
  if (tty) {
    std::fprintf(stderr, "Password: ");
    std::fflush(stderr);
    oldInt = ::signal(SIGINT, RestoreTerminalAndDie);
    oldTerm = ::signal(SIGTERM, RestoreTerminalAndDie);
    termios quiet = gSavedTerminal;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
#endif
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
#ifdef Q_OS_UNIX
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    ::signal(SIGINT, oldInt);
    ::signal(SIGTERM, oldTerm);
    std::fprintf(stderr, "\n");
  }
#endif
  if (!line.empty() && line.back() == '\r') line.pop_back();
  *text = QString::fromStdString(line);
  return got;
}

// --password-record: reads a password from standard input and prints its Argon2id record, the
// value a site puts into Passwords.cfg, so nobody has to write code to change a shipped password.
int PrintPasswordRecord() {
  QString password;
  if (!ReadSecretLine(&password) || password.isEmpty()) {
    std::fprintf(stderr, "%s: no password on standard input\n", kProgram);
    return kExitUsage;
  }
  if (password.size() > kPasswordMaxLength) {
    std::fprintf(stderr, "%s: a password has at most %d characters (the password field takes no more)\n", kProgram,
                 kPasswordMaxLength);
    return kExitUsage;
  }
  const QString record = MakePasswordRecord(password);
  if (record.isEmpty()) {
    std::fprintf(stderr, "%s: the password record could not be made\n", kProgram);
    return 1;
  }
  std::printf("%s\n", record.toLatin1().constData());
  return 0;
}

// ---------------------------------------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP end a recording the way STOP does: the handler only notes the
// request and wakes the event loop through a pipe; the loop then ends after its current frame.

volatile std::sig_atomic_t gStopRequested = 0;
int gStopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  gStopRequested = 1;
#ifdef Q_OS_UNIX
  if (gStopPipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gStopPipe[1], &byte, 1);
  }
#endif
}

bool InstallStopSignals() {
#ifdef Q_OS_UNIX
  if (::pipe(gStopPipe) != 0) return false;
  for (int fd : gStopPipe) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // A second signal ends the process outright, should the first not be heard in time.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
  return true;
#else
  return false;
#endif
}

// ---------------------------------------------------------------------------------------------
// Popups

// What the panels would show, kept for the one line of the result. Questions are answered so
// that nothing is replaced or started unasked: only the recorder's "right file name?" gets a yes.
class CommandLinePopups : public ui::Popups {
 public:
  void Message(const QString& title, const QString& text) override { shown.push_back({title, text}); }
  bool Confirm(const QString&, const QString& text) override {
    return text == RecordingControl::kRightFileQuestion && !gStopRequested;
  }
  int FileSelect(const QString&, const QString&, const QString&, const QString&, ui::FileDialog,
                 QString* path) override {
    if (file.isEmpty()) return 0;
    *path = file;
    return QFileInfo::exists(file) ? 1 : 2;
  }
  // The text of the last message since `from` with this title, or empty.
  QString LastText(size_t from, const QString& title = QString()) const {
    for (size_t i = shown.size(); i > from; --i) {
      if (title.isEmpty() || shown[i - 1].first == title) return shown[i - 1].second;
    }
    return {};
  }

  QString file;  // the answer of every file dialog
  std::vector<std::pair<QString, QString>> shown;
};

// Control characters (a sensor's text, a damaged file's) become blanks, so a result stays one line.
QString Blanked(QString text) {
  for (QChar& c : text)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph)
      c = QLatin1Char(' ');
  return text;
}

// A panel text on one line: its line breaks become blanks.
QString OneLine(const QString& text) { return Blanked(text).simplified(); }

// A wrong guess costs this long, so passwords cannot be tried at the speed of a loop.
constexpr int kWrongPasswordDelayMs = 2000;

// Qt's own diagnostics (fonts of the offscreen platform and the like) would spoil the one line a
// script reads.
void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

QString TargetName(uint16_t target) { return target == kTargetEeprom ? "EEPROM" : "RAM"; }

QString FrameName(uint16_t command, uint16_t word2) {
  const QString half = word2 == 1 ? "parameter words 0 to 14" : "parameter words 15 to 29";
  switch (command) {
    case kCmdWriteParams: return QStringLiteral("command 1, %1").arg(half);
    case kCmdWriteRow: return QStringLiteral("command 2, teach row %1").arg(word2);
    case kCmdReadParams: return QStringLiteral("command 3, %1").arg(half);
    case kCmdReadRow: return QStringLiteral("command 4, teach row %1").arg(word2);
    case kCmdLiveData: return QStringLiteral("command 5, live data");
    case kCmdStoreEeprom: return QStringLiteral("command 6, store in EEPROM");
    case kCmdIdentify: return QStringLiteral("command 7, identification");
    case kCmdLoadEeprom: return QStringLiteral("command 8, load from EEPROM");
    default: return QStringLiteral("command %1").arg(command);
  }
}

// Where a frame stands in a SEND or GET sequence, counted from 1; 0 for other frames.
int FramePosition(Operation op, bool eeprom, uint16_t command, uint16_t word2) {
  if (op == Operation::Send) {
    if (command == kCmdWriteParams) return word2;
    if (command == kCmdWriteRow) return 3 + word2;
    if (command == kCmdStoreEeprom) return 3 + kTeachRowCount;
  } else if (op == Operation::Get) {
    const int first = eeprom ? 1 : 0;
    if (command == kCmdLoadEeprom) return 1;
    if (command == kCmdReadParams) return first + word2;
    if (command == kCmdReadRow) return first + 3 + word2;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// One run

class Runner {
 public:
  Runner(const CommandLineOptions& o, Application& app, CommandLinePopups& popups)
      : o_(o), app_(app), ctx_(app.context()), popups_(popups) {}

  int Run(const QString& password);

 private:
  int Finish(int code, const QString& line);
  bool PasswordAccepted(const QString& password, QString* why);
  bool Connect(QString* why);
  int Identify();
  int Get();
  int Send();
  int Record();
  QString TimeoutText() const;

  const CommandLineOptions& o_;
  Application& app_;
  AppContext& ctx_;
  CommandLinePopups& popups_;
  QJsonObject result_;
  // The first frame that failed, noted while TxFrame still holds it.
  bool timedOut_ = false;
  uint16_t failedCommand_ = 0, failedWord2_ = 0;
  int32_t failedMissing_ = 0;
  size_t popupsBefore_ = 0;
};

int Runner::Finish(int code, const QString& line) {
  result_["ok"] = code == kExitDone;
  result_["exit"] = code;
  if (code != kExitDone) result_["error"] = line;
  if (o_.json) {
    std::printf("%s\n", QJsonDocument(result_).toJson(QJsonDocument::Compact).constData());
  } else if (code == kExitDone) {
    std::printf("%s\n", line.toUtf8().constData());
  } else {
    std::fprintf(stderr, "%s: %s\n", kProgram, line.toUtf8().constData());
  }
  std::fflush(stdout);
  return code;
}

// Decided on the access popup's own record, not on the state of its buttons: nothing but a
// matching record lets a password through. The popup gives only the text of a refusal.
bool Runner::PasswordAccepted(const QString& password, QString* why) {
  const Passwords& passwords = *ctx_.passwords;
  // The field takes no more than this; a longer text would be cut and could match a prefix.
  const bool tooLong = password.size() > kPasswordMaxLength;
  const QString& record = passwords.CurrentAccessRecord();
  if (!tooLong && !passwords.PasswordFileDamaged() && !record.isEmpty() && VerifyPassword(record, password)) return true;

  ui::Ui& u = app_.ui();
  const int p = ctx_.p.PwAccessP;
  const size_t from = popups_.shown.size();
  u.SetCtrlVal(p, "StringEnterPwAccess", QString());
  ctx_.passwords->CheckAccessPassword();
  u.SetCtrlVal(p, "StringEnterPwAccess", QString());
  const QString text = popups_.LastText(from, kAttention);
  *why = OneLine(text.isEmpty() ? QStringLiteral("Wrong password. \nPlease try again.") : text);
  std::this_thread::sleep_for(std::chrono::milliseconds(kWrongPasswordDelayMs));
  return false;
}

QString Runner::TimeoutText() const {
  QString where = FrameName(failedCommand_, failedWord2_);
  const bool eeprom = o_.target == kTargetEeprom;
  const int at = FramePosition(o_.operation, eeprom, failedCommand_, failedWord2_);
  if (at > 0) {
    const int total = 2 + kTeachRowCount + (eeprom ? 1 : 0);
    where = QStringLiteral("frame %1 of %2, %3").arg(at).arg(total).arg(where);
  }
  QString what;
  if (failedMissing_ == kFrameBytes)
    what = QStringLiteral("no answer");
  else if (failedMissing_ == 0)
    what = QStringLiteral("wrong answer");
  else if (failedMissing_ > 0)
    what = QStringLiteral("%1 of %2 answer bytes").arg(kFrameBytes - failedMissing_).arg(kFrameBytes);
  else
    what = QStringLiteral("%1 bytes more than an answer").arg(-failedMissing_);
  QString text = QStringLiteral("TIMEOUT (%1: %2)").arg(where, what);
  const QString closed = popups_.LastText(popupsBefore_, QStringLiteral("TCP Client"));
  if (!closed.isEmpty()) text += QStringLiteral(" ") + OneLine(closed);
  return text;
}

// The connection panel's settings, as the command line gives them or ComSettings.cfg left them,
// then its own open and identification.
bool Runner::Connect(QString* why) {
  ui::Ui& u = app_.ui();
  const int p = ctx_.p.INTERFACEP;
  if (o_.tcp || o_.com) {
    u.SetCtrlVal(p, "EditCommunicationProtocol", o_.tcp ? 1 : 0);
    u.Fire(p, "EditCommunicationProtocol", ui::Event::Commit);  // as if the operator chose it
    if (o_.tcp) {
      u.SetCtrlVal(p, "StringIpAdress", o_.host);
      u.SetCtrlVal(p, "StringPortNumber", o_.portText);
    } else {
      u.SetCtrlVal(p, "EditSelectComPort", o_.comPort);
    }
  }
  if (o_.baudIndex >= 0) u.SetCtrlVal(p, "EditSelectBaudrate", o_.baudIndex);
  SensorLink& link = *ctx_.link;
  if (o_.timeoutS > 0) {
    link.AnswerTimeoutS = o_.timeoutS;
    link.IdentTimeoutS = o_.timeoutS;
  }
  if (!ctx_.connection->OpenInterface()) {
    const QString device = link.Interface == 0 ? QStringLiteral("COM %1, %2").arg(link.ComPort).arg(link.SerialDevice())
                                               : QStringLiteral("%1:%2").arg(link.ServerName, link.PortText);
    *why = QStringLiteral("%1 (%2)").arg(link.LinkErrorText.trimmed(), device);
    return false;
  }
  if (!ctx_.connection->ReadIdentification()) {
    *why = TimeoutText();
    return false;
  }
  result_["identification"] = Blanked(ctx_.connection->IdentificationText());
  return true;
}

int Runner::Identify() { return Finish(kExitDone, Blanked(ctx_.connection->IdentificationText())); }

int Runner::Get() {
  ParameterTransfer& transfer = *ctx_.transfer;
  transfer.GetParameters();
  if (ctx_.link->LinkOk != 1 || timedOut_) return Finish(kExitLink, TimeoutText());
  if (ctx_.session.WrongAnswers > 0) {
    return Finish(kExitLink, QStringLiteral("%1 of %2 answers were not the ones asked for; %3 is not written")
                                 .arg(ctx_.session.WrongAnswers)
                                 .arg(2 + kTeachRowCount)
                                 .arg(o_.file));
  }
  // FILE as the panels' SEND to FILE writes it: from the panels, through a save file.
  const size_t from = popups_.shown.size();
  transfer.SaveParameterFile();
  const QString failed = popups_.LastText(from, kAttention);
  if (!failed.isEmpty()) return Finish(kExitFile, OneLine(failed));
  result_["words"] = kParamFileWordCount;
  return Finish(kExitDone, QStringLiteral("got %1 words from %2 into %3")
                               .arg(kParamFileWordCount)
                               .arg(TargetName(o_.target), o_.file));
}

int Runner::Send() {
  ctx_.transfer->SendParameters();
  if (ctx_.link->LinkOk != 1 || timedOut_) return Finish(kExitLink, TimeoutText());
  result_["words"] = kParamFileWordCount;
  return Finish(kExitDone, QStringLiteral("sent %1 words from %2 to %3")
                               .arg(kParamFileWordCount)
                               .arg(o_.file, TargetName(o_.target)));
}

int Runner::Record() {
  ui::Ui& u = app_.ui();
  const int r = ctx_.p.RECP;
  RecordingControl& recorder = *ctx_.recorder;
  // A stop while connecting leaves no file behind, not even a header.
  if (gStopRequested)
    return Finish(kExitLink, QStringLiteral("stopped before recording began; %1 was not touched").arg(o_.file));
  ctx_.paths.RecordFile = QDir::toNativeSeparators(QFileInfo(o_.file).absoluteFilePath());
  // A new file starts with the header; an existing one is appended to, as a script expects.
  if (!QFileInfo::exists(o_.file) && !recorder.WriteRecordHeader())
    return Finish(kExitFile, OneLine(popups_.LastText(0, kAttention)));

  const int mode = o_.trigger ? 3 : o_.count == 0 ? 1 : 0;
  u.SetCtrlVal(r, "EditSelectDataRec", mode);
  if (!o_.trigger) {
    u.SetCtrlVal(r, "EditInterval", o_.interval);
    if (o_.count > 0) u.SetCtrlVal(r, "EditRecVal", o_.count);
  }
  recorder.ApplyRecordMode();

  int lines = 0;
  int lostSeen = 0;
  recorder.onRequest = [this] {
    if (gStopRequested) ctx_.AcquisitionRunning = 0;
  };
  recorder.onLine = [&] {
    if (recorder.LinesLost == lostSeen) ++lines;
    lostSeen = recorder.LinesLost;
    // A triggered recording has no count of its own: stop it as STOP would.
    if (gStopRequested || (o_.trigger && o_.count > 0 && lines >= o_.count)) ctx_.AcquisitionRunning = 0;
  };
  std::unique_ptr<QSocketNotifier> stop;
#ifdef Q_OS_UNIX
  if (gStopPipe[0] >= 0) {
    stop = std::make_unique<QSocketNotifier>(gStopPipe[0], QSocketNotifier::Read);
    QObject::connect(stop.get(), &QSocketNotifier::activated, [this] {
      char drain[16];
      while (::read(gStopPipe[0], drain, sizeof drain) > 0) {
      }
      ctx_.AcquisitionRunning = 0;
    });
  }
#endif
  const size_t from = popups_.shown.size();
  if (o_.trigger)
    recorder.RunTriggeredRecording();
  else
    recorder.RunIntervalRecording();
  stop.reset();
  recorder.onRequest = nullptr;
  recorder.onLine = nullptr;

  result_["lines"] = lines;
  if (timedOut_) return Finish(kExitLink, QStringLiteral("%1 after %2 lines").arg(TimeoutText()).arg(lines));
  // The recorder ends a recording by itself when the sensor stops answering or the link is gone.
  if (recorder.Outcome.end != RecordingEnd::Finished) {
    const QString reason = recorder.Outcome.end == RecordingEnd::Timeout
                               ? QStringLiteral("TIMEOUT, the sensor did not answer")
                               : QStringLiteral("the connection to the sensor was lost");
    return Finish(kExitLink, QStringLiteral("%1 after %2 lines").arg(reason).arg(lines));
  }
  if (recorder.LinesLost > 0) return Finish(kExitFile, OneLine(popups_.LastText(from, kAttention)));
  return Finish(kExitDone, QStringLiteral("recorded %1 lines into %2").arg(lines).arg(o_.file));
}

int Runner::Run(const QString& password) {
  static const char* const kNames[] = {"", "help", "password-record", "identify", "get", "send", "record"};
  result_["operation"] = QString::fromLatin1(kNames[static_cast<int>(o_.operation)]);
  if (!o_.file.isEmpty()) result_["file"] = o_.file;
  if (o_.operation == Operation::Get || o_.operation == Operation::Send)
    result_["target"] = TargetName(o_.target).toLower();

  // The window shows a damaged Passwords.cfg as an ATTENTION!; a script's log gets the same text.
  QStringList problems;
  ctx_.passwords->DefaultAccessRecord(&problems);
  if (!problems.isEmpty()) {
    for (const auto& [title, text] : popups_.shown) {
      if (title == kAttention && text.contains(problems.first())) {
        std::fprintf(stderr, "%s: %s\n", kProgram, OneLine(text).toUtf8().constData());
        break;
      }
    }
  }

  // Nothing reaches a port before the password is right.
  QString why;
  if (!PasswordAccepted(password, &why)) return Finish(kExitPassword, why);

  // A damaged file is refused before anything is sent: the panels' own reader, all or nothing.
  if (!o_.file.isEmpty()) popups_.file = QFileInfo(o_.file).absoluteFilePath();
  if (o_.operation == Operation::Get || o_.operation == Operation::Send) ctx_.transfer->ApplySelector(o_.target, true);
  if (o_.operation == Operation::Send) {
    const size_t from = popups_.shown.size();
    ctx_.transfer->LoadParameterFile();
    // The panel rules may add an INFO! note about what they adjusted; only a refusal stops.
    const QString refused = popups_.LastText(from, kAttention);
    if (!refused.isEmpty()) return Finish(kExitFile, OneLine(refused));
  }

  ctx_.link->onTimeout = [this] {
    if (timedOut_) return;
    const SensorLink& link = *ctx_.link;
    auto word = [&link](int i) {
      return static_cast<uint16_t>(link.TxFrame[static_cast<size_t>(2 * i)] << 8 | link.TxFrame[static_cast<size_t>(2 * i + 1)]);
    };
    timedOut_ = true;
    failedCommand_ = word(1);
    failedWord2_ = word(2);
    failedMissing_ = link.BytesMissing;
  };
  popupsBefore_ = popups_.shown.size();
  if (!Connect(&why)) return Finish(kExitLink, why);
  switch (o_.operation) {
    case Operation::Identify: return Identify();
    case Operation::Get: return Get();
    case Operation::Send: return Send();
    case Operation::Record: return Record();
    default: return Finish(kExitUsage, QStringLiteral("no operation given"));
  }
}

// ---------------------------------------------------------------------------------------------
// Parsing

bool ParseSeconds(const QString& text, double* value) {
  bool ok = false;
  *value = text.toDouble(&ok);
  return ok && *value > 0 && *value <= 3600;
}

int BaudIndexOf(const QString& text) {
  const QStringList rates = {"9600", "19200", "38400", "57600", "115200"};
  return static_cast<int>(rates.indexOf(text));
}

}  // namespace

bool IsCommandLineRequest(int argc, char** argv) {
  static const char* const kOperations[] = {"--identify", "--get",  "--send",           "--record",
                                            "--help",     "-h",     "--password-record"};
  for (int i = 1; i < argc; ++i) {
    for (const char* op : kOperations)
      if (std::strcmp(argv[i], op) == 0) return true;
  }
  return false;
}

bool ParseCommandLine(const QStringList& args, CommandLineOptions* o, QString* error) {
  *o = CommandLineOptions();
  auto setOperation = [&](Operation op, const QString& name) {
    if (o->operation != Operation::None) {
      *error = QStringLiteral("give one operation only (%1 as well)").arg(name);
      return false;
    }
    o->operation = op;
    return true;
  };
  bool targetGiven = false;
  QStringList seen;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString a = args[i];
    if (a.startsWith('-') && seen.contains(a)) {
      *error = QStringLiteral("%1 is given twice").arg(a);
      return false;
    }
    seen << a;
    auto value = [&](QString* v) {
      // "--get --json" is a forgotten FILE, not a file named --json.
      if (i + 1 >= args.size() || args[i + 1].isEmpty() || args[i + 1].startsWith(QLatin1String("--"))) {
        *error = QStringLiteral("%1 needs a value").arg(a);
        return false;
      }
      *v = args[++i];
      return true;
    };
    QString v;
    if (a == "--help" || a == "-h") {
      if (!setOperation(Operation::Help, a)) return false;
    } else if (a == "--password-record") {
      if (!setOperation(Operation::PasswordRecord, a)) return false;
    } else if (a == "--identify") {
      if (!setOperation(Operation::Identify, a)) return false;
    } else if (a == "--get" || a == "--send" || a == "--record") {
      const Operation op = a == "--get" ? Operation::Get : a == "--send" ? Operation::Send : Operation::Record;
      if (!setOperation(op, a) || !value(&o->file)) return false;
    } else if (a == "--target") {
      if (!value(&v)) return false;
      const QString t = v.toLower();
      if (t != "ram" && t != "eeprom") {
        *error = QStringLiteral("--target is ram or eeprom, not %1").arg(v);
        return false;
      }
      o->target = t == "ram" ? kTargetRam : kTargetEeprom;
      targetGiven = true;
    } else if (a == "--tcp") {
      if (!value(&v)) return false;
      const qsizetype colon = v.lastIndexOf(':');
      bool ok = false;
      const int port = colon > 0 ? v.mid(colon + 1).toInt(&ok) : 0;
      QString host = colon > 0 ? v.left(colon) : QString();
      const bool bracketed = host.startsWith('[') && host.endsWith(']');
      if (bracketed) host = host.mid(1, host.size() - 2);
      if (host.contains('[') || host.contains(']')) {
        *error = QStringLiteral("--tcp has an unmatched bracket in %1").arg(v);
        return false;
      }
      if (!bracketed && host.contains(':')) {
        *error = QStringLiteral("--tcp: write IPv6 as [ADDR]:PORT, not %1").arg(v);
        return false;
      }
      if (!ok || port < 1 || port > 65535 || host.isEmpty()) {
        *error = QStringLiteral("--tcp takes HOST:PORT with a port from 1 to 65535, not %1").arg(v);
        return false;
      }
      o->tcp = true;
      o->host = host;
      o->portText = QString::number(port);
    } else if (a == "--com") {
      if (!value(&v)) return false;
      bool ok = false;
      o->comPort = v.toInt(&ok);
      if (!ok || o->comPort < 1 || o->comPort > 255) {
        *error = QStringLiteral("--com takes a COM port number from 1 to 255, not %1").arg(v);
        return false;
      }
      o->com = true;
    } else if (a == "--baud") {
      if (!value(&v)) return false;
      o->baudIndex = BaudIndexOf(v);
      if (o->baudIndex < 0) {
        *error = QStringLiteral("--baud is 9600, 19200, 38400, 57600 or 115200, not %1").arg(v);
        return false;
      }
    } else if (a == "--timeout") {
      if (!value(&v)) return false;
      if (!ParseSeconds(v, &o->timeoutS)) {
        *error = QStringLiteral("--timeout takes seconds above 0 and up to 3600, not %1").arg(v);
        return false;
      }
    } else if (a == "--interval") {
      if (!value(&v)) return false;
      bool ok = false;
      o->interval = v.toInt(&ok);
      if (!ok || o->interval < 1 || o->interval > 65535) {
        *error = QStringLiteral("--interval takes whole seconds from 1 to 65535, not %1").arg(v);
        return false;
      }
    } else if (a == "--count") {
      if (!value(&v)) return false;
      bool ok = false;
      o->count = v.toInt(&ok);
      if (!ok || o->count < 0 || o->count > 65535) {
        *error = QStringLiteral("--count takes a number from 0 (until stopped) to 65535, not %1").arg(v);
        return false;
      }
    } else if (a == "--trigger") {
      o->trigger = true;
    } else if (a == "--json") {
      o->json = true;
    } else {
      *error = QStringLiteral("unknown argument %1").arg(a);
      return false;
    }
  }

  const Operation op = o->operation;
  const bool talks = op == Operation::Identify || op == Operation::Get || op == Operation::Send || op == Operation::Record;
  if (op == Operation::None) {
    *error = QStringLiteral("no operation given (--identify, --get, --send or --record)");
    return false;
  }
  if (o->tcp && o->com) {
    *error = QStringLiteral("give --tcp or --com, not both");
    return false;
  }
  if (o->baudIndex >= 0 && !o->com) {
    *error = QStringLiteral("--baud goes with --com");
    return false;
  }
  if (!talks && (o->tcp || o->com || o->timeoutS > 0 || o->json)) {
    *error = QStringLiteral("connection options and --json go with --identify, --get, --send or --record");
    return false;
  }
  if (targetGiven && op != Operation::Get && op != Operation::Send) {
    *error = QStringLiteral("--target goes with --get or --send");
    return false;
  }
  const bool recording = op == Operation::Record;
  if (!recording && (o->interval >= 0 || o->count >= 0 || o->trigger)) {
    *error = QStringLiteral("--interval, --count and --trigger go with --record");
    return false;
  }
  if (recording && o->trigger && o->interval >= 0) {
    *error = QStringLiteral("a triggered recording takes no --interval: the sensor's trigger sets the pace");
    return false;
  }
  if (recording && !o->trigger && (o->interval < 0 || o->count < 0)) {
    *error = QStringLiteral("--record needs --interval SECONDS and --count N (0 = until stopped), or --trigger");
    return false;
  }
  if (recording && o->trigger && o->count < 0) o->count = 0;
  return true;
}

QString CommandLineHelp() {
  return QStringLiteral(
      "Usage: tavolux-scope [OPERATION] [CONNECTION] [--timeout SECONDS] [--json]\n"
      "Without an operation the program opens its window.\n"
      "\n"
      "Operations (no window is opened; the access password is read from standard input):\n"
      "  --identify                 print the sensor's identification text\n"
      "  --get FILE [--target ram|eeprom]\n"
      "                             read parameters and teach table from the sensor's RAM\n"
      "                             (default) or EEPROM into the parameter file FILE\n"
      "  --send FILE [--target ram|eeprom]\n"
      "                             send the parameter file FILE to the sensor's RAM (default)\n"
      "                             or EEPROM; a damaged file sends nothing\n"
      "  --record FILE --interval SECONDS --count N\n"
      "                             record N frames (0 = until SIGINT, SIGTERM or SIGHUP) into\n"
      "                             the record file FILE, one every SECONDS\n"
      "  --record FILE --trigger [--count N]\n"
      "                             record a frame on each trigger of the sensor\n"
      "  --password-record          print the record of a password for Passwords.cfg\n"
      "  --help                     this text\n"
      "\n"
      "Connection (without one, the settings of ComSettings.cfg apply):\n"
      "  --tcp HOST:PORT            TCP/IP\n"
      "  --com N [--baud RATE]      RS-232 COM port N, RATE 9600, 19200, 38400, 57600 or 115200\n"
      "  --timeout SECONDS          wait this long for each answer (default 3; identification\n"
      "                             over TCP/IP 5)\n"
      "\n"
      "Result: one line on standard output when done, one line on standard error when not;\n"
      "with --json one JSON object on standard output instead, in either case.\n"
      "\n"
      "Exit codes:\n"
      "  0  done\n"
      "  1  usage: the command line is wrong\n"
      "  2  no connection, time-out, no or wrong answer\n"
      "  3  FILE cannot be read, is damaged or cannot be written\n"
      "  4  wrong access password\n"
      "  255  the panel file beside the program is missing or damaged\n");
}

int RunCommandLine(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  CommandLineOptions options;
  QString error;
  if (!ParseCommandLine(args, &options, &error)) {
    std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, error.toUtf8().constData());
    return kExitUsage;
  }
  if (options.operation == Operation::Help) {
    std::printf("%s", CommandLineHelp().toUtf8().constData());
    return kExitDone;
  }
  if (options.operation == Operation::PasswordRecord) return PrintPasswordRecord();
#ifdef Q_OS_UNIX
  // A reader that went away (a closed pipe) must not end the run before the sensor is left tidy.
  ::signal(SIGPIPE, SIG_IGN);
#endif

  QString password;
  ReadSecretLine(&password);  // no line at all is a wrong (empty) password

  // The panels run where nobody sees them, whether or not a display is there.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QuietMessages);
  if (options.operation == Operation::Record) InstallStopSignals();
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication qtApp(qtArgc, qtArgv);
  QApplication::setApplicationName("TAVOLUX3-Scope");

  CommandLinePopups popups;
  Application program;
  program.ui().SetPopups(&popups);
  // An installed program keeps its panel file under share/, a program folder beside it.
  const QString panelFile = program.Folders().dataDir + QDir::separator() + Application::PanelFileName();
  if (!program.LoadPanels(panelFile)) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, qPrintable(Application::PanelFileName()),
                 qPrintable(program.ui().LastError()));
    return kExitProgram;
  }
  // Nobody sees the window: hidden, it is never painted, and the graph redraws that loading
  // queued (a good part of a --get's processor time) are dropped. A graph whose queued redraw is
  // dropped queues none again, so none is drawn for the rest of the run.
  program.ui().HidePanel(program.context().p.MAINP);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (QCustomPlot* plot : top->findChildren<QCustomPlot*>()) QCoreApplication::removePostedEvents(plot, QEvent::MetaCall);
  }
  program.PrepareApplication();
  const int code = Runner(options, program, popups).Run(password);
  program.context().link->onTimeout = nullptr;
  program.Shutdown();
  return code;
}

}  // namespace tavolux
