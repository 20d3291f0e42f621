#include "cli/command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "cli/terminal.h"
#include "core/files/access_passwords.h"
#include "core/files/com_settings_file.h"
#include "core/files/file_trust.h"
#include "core/files/parameter_file.h"
#include "core/files/password_file.h"
#include "core/files/program_folders.h"
#include "core/files/record_file.h"
#include "core/files/whole_file.h"
#include "core/model/image_rules.h"
#include "core/protocol/frame_codec.h"
#include "core/session/session.h"

namespace tavolux {

namespace {

using Operation = CommandLineOptions::Operation;

const char* const kProgram = "tavolux-scope";
// The file the window's program folder is recognised by; the command line needs none of it.
const char* const kPanelFileName = "Tavolux3V34.uir";

// Flushes standard output: a result nobody received (standard output closed or full) is no
// success for the script. A failure keeps its own code; a success nobody heard of becomes a
// usage failure.
int Delivered(int code) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  std::fprintf(stderr, "%s: the result could not be written to standard output: %s\n", kProgram, std::strerror(errno));
  return code == kExitDone ? kExitUsage : code;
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
  return Delivered(kExitDone);
}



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

// A wrong guess is told only after this pause: a script that waits for the answer waits this
// long. It bounds nobody who can read the password record and guess offline; the cost of one
// Argon2id check does (the README gives the figures).
constexpr int kWrongPasswordDelayMs = 2000;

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

// ---------------------------------------------------------------------------------------------
// One run

// The link's news as the result line needs it: a server that closed the connection is named.
class LinkNotes : public LinkObserver {
 public:
  void ServerClosed() override { serverClosed = true; }
  bool serverClosed = false;
};

class Runner {
 public:
  Runner(const CommandLineOptions& o, const Paths& paths) : o_(o), paths_(paths) {
    session_.FrontEnd = &notes_;
  }

  int Run(const QString& password);

 private:
  int Finish(int code, const QString& line);
  void ApplyConnectionSettings();
  bool Open(QString* why);
  // kExitDone, or the exit code of what failed: the password (first), or opening the link.
  int CheckPasswordAndOpen(const QString& password, bool open, QString* why);
  bool Identify(double pauseS, QString* why);
  int Get();
  int Send();
  int Record();
  QString TimeoutText(const OperationResult& failed) const;
  QString StoppedWhileConnecting() const {
    return o_.operation == Operation::Record
               ? QStringLiteral("stopped before recording began; %1 was not touched").arg(EscapedFileName(o_.file))
               : QStringLiteral("stopped while connecting to the sensor");
  }
  QString LinkLostText() const;

  const CommandLineOptions& o_;
  const Paths& paths_;
  Session session_;
  LinkNotes notes_;
  QJsonObject result_;
  // The bytes still missing from the answer that failed, noted while the link holds it.
  int32_t failedMissing_ = 0;
  QElapsedTimer sinceOpen_;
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
  return Delivered(code);
}

QString Runner::TimeoutText(const OperationResult& failed) const {
  QString where = FrameName(failed.command, failed.word2);
  if (failed.frames > 1) where = QStringLiteral("frame %1 of %2, %3").arg(failed.frame).arg(failed.frames).arg(where);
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
  if (notes_.serverClosed) text += QStringLiteral(" Server has closed connection!");
  return text;
}

// The settings ComSettings.cfg left, with what the command line gives over them.
void Runner::ApplyConnectionSettings() {
  SensorLink& link = session_.link;
  ComSettings s;  // RS-232, COM 1, 19200 baud when there is no file
  ReadComSettingsFile(paths_.ComSettings, &s);
  link.Interface = s.Interface;
  link.ComPort = s.ComPort;
  link.BaudIndex = s.BaudIndex;
  link.ServerName = s.ServerName;
  link.PortText = s.PortText;
  if (o_.tcp) {
    link.Interface = 1;
    link.ServerName = o_.host;
    link.PortText = o_.portText;
  } else if (o_.com) {
    link.Interface = 0;
    link.ComPort = static_cast<uint16_t>(o_.comPort);
  }
  if (o_.baudIndex >= 0) link.BaudIndex = static_cast<uint16_t>(o_.baudIndex);
  link.PortNumber = LeadingDecimal(link.PortText.toUtf8());
  link.SerialPortsFile = paths_.SerialPorts;
  if (o_.timeoutS > 0) {
    link.AnswerTimeoutS = o_.timeoutS;
    link.IdentTimeoutS = o_.timeoutS;
  }
  link.onTimeout = [this] { failedMissing_ = session_.link.BytesMissing; };
}

bool Runner::Open(QString* why) {
  ApplyConnectionSettings();
  const OperationResult opened = session_.OpenInterface();
  sinceOpen_.start();
  if (opened.ok()) return true;
  const SensorLink& link = session_.link;
  const QString device = link.Interface == 0 ? QStringLiteral("COM %1, %2").arg(link.ComPort).arg(link.SerialDevice())
                                             : QStringLiteral("%1:%2").arg(link.ServerName, link.PortText);
  *why = QStringLiteral("%1 (%2)").arg(link.LinkErrorText.trimmed(), device);
  return false;
}

// The Argon2id check costs some 60 ms by itself (bench_password): it runs on a thread of its own
// while the link opens, and nothing goes to the sensor before it has said yes.
int Runner::CheckPasswordAndOpen(const QString& password, bool open, QString* why) {
  const AccessPasswords access = LoadAccessPasswords(paths_);
  // The window shows a damaged Passwords.cfg as an ATTENTION!; a script's log gets the same text.
  if (!access.problems.isEmpty())
    std::fprintf(stderr, "%s: %s\n", kProgram, OneLine(access.ProblemsText()).toUtf8().constData());
  // The field takes no more than this; a longer text would be cut and could match a prefix.
  const bool tooLong = password.size() > kPasswordMaxLength;
  const bool checkable = !tooLong && !access.passwordFileDamaged && !access.accessRecord.isEmpty();
  // Shared with the checking thread, which may outlive this wait when a stop comes first: it
  // wakes the event loop through a pipe of its own, not through Qt.
  struct Check {
    std::atomic<int> verdict{-1};
    int wake[2] = {-1, -1};
    ~Check() {
      for (int fd : wake)
        if (fd >= 0) ::close(fd);
    }
  };
  auto check = std::make_shared<Check>();
  if (!checkable) check->verdict = 0;
  std::unique_ptr<QSocketNotifier> woken;
  std::thread checker;
  if (checkable && ::pipe(check->wake) == 0) {
    woken = std::make_unique<QSocketNotifier>(check->wake[0], QSocketNotifier::Read);
    checker = std::thread([check, record = access.accessRecord, password] {
      check->verdict = VerifyPassword(record, password) ? 1 : 0;
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = ::write(check->wake[1], &byte, 1);
    });
  } else if (checkable) {
    check->verdict = VerifyPassword(access.accessRecord, password) ? 1 : 0;
  }
  const auto verdict = [&check] { return check->verdict.load(); };
  QString openFailure;
  const bool opened = open && Open(&openFailure);
  session_.link.WaitUntil(-1, [&] { return verdict() >= 0 || gStopRequested; });
  woken.reset();
  if (gStopRequested && verdict() < 0) {
    checker.detach();  // an Argon2id check cannot be cut short; it holds what it uses
    return kExitLink;
  }
  if (checker.joinable()) checker.join();
  if (verdict() != 1) {
    // Where no password can be right (a damaged password file, a site file that cannot be
    // trusted or lacks the key), say that rather than invite another guess.
    *why = OneLine(access.passwordFileDamaged ? DamagedPasswordFileText(paths_)
                   : access.accessRecord.isEmpty()
                       ? QStringLiteral("No password is accepted until the administrator mends %1.")
                             .arg(EscapedFileName(QDir::toNativeSeparators(access.settingsFile)))
                       : QStringLiteral("Wrong password. \nPlease try again."));
    // The pause comes before anything tells the verdict: the connection stays open and nothing is
    // written until it has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(kWrongPasswordDelayMs));
    session_.link.CloseSerialPort();
    session_.link.DisconnectTcpServer();
    return kExitPassword;
  }
  if (open && !opened) {
    *why = openFailure;
    return kExitLink;
  }
  return kExitDone;
}

bool Runner::Identify(double pauseS, QString* why) {
  session_.link.IdentPauseS = pauseS;
  const OperationResult r = session_.ReadIdentification();
  if (!r.ok()) {
    *why = TimeoutText(r);
    return false;
  }
  result_["identification"] = Blanked(session_.IdentificationText());
  return true;
}

QString Runner::LinkLostText() const {
  return session_.link.Interface == 0 && !session_.link.SerialPortOpen()
             ? QStringLiteral("the serial device %1 is gone").arg(session_.link.SerialDevice())
             : QStringLiteral("the connection to the sensor was lost");
}

int Runner::Get() {
  const OperationResult r = session_.ReadImage(o_.target);
  if (!r.ok()) return Finish(kExitLink, TimeoutText(r));
  if (session_.WrongAnswers > 0) {
    return Finish(kExitLink, QStringLiteral("%1 of %2 answers were not the ones asked for; %3 is not written")
                                 .arg(session_.WrongAnswers)
                                 .arg(2 + kTeachRowCount)
                                 .arg(EscapedFileName(o_.file)));
  }
  // The image as the sensor gave it: a backup that a --send restores word for word.
  QString error;
  const QString path = QFileInfo(o_.file).absoluteFilePath();
  if (!WriteParameterFile(path, session_.ReceivedWords(), &error)) {
    return Finish(kExitFile, OneLine(QStringLiteral(" The parameter file could not be saved: \n %1 \n\n %2 \n\n"
                                                    " The parameters are NOT saved.")
                                         .arg(EscapedFileName(QDir::toNativeSeparators(path)), error)));
  }
  result_["words"] = kParamFileWordCount;
  return Finish(kExitDone, QStringLiteral("got %1 words from %2 into %3")
                               .arg(kParamFileWordCount)
                               .arg(TargetName(o_.target), EscapedFileName(o_.file)));
}

int Runner::Send() {
  const OperationResult r = session_.WriteImage(o_.target);
  if (!r.ok()) return Finish(kExitLink, TimeoutText(r));
  result_["words"] = kParamFileWordCount;
  return Finish(kExitDone, QStringLiteral("sent %1 words from %2 to %3")
                               .arg(kParamFileWordCount)
                               .arg(EscapedFileName(o_.file), TargetName(o_.target)));
}

QString Lines(int n) { return n == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(n); }

int Runner::Record() {
  // A stop while connecting leaves no file behind, not even a header.
  if (gStopRequested)
    return Finish(kExitLink, QStringLiteral("stopped before recording began; %1 was not touched").arg(EscapedFileName(o_.file)));
  session_.RecordFile = QDir::toNativeSeparators(QFileInfo(o_.file).absoluteFilePath());
  // A new file starts with the header; an existing one is appended to, as a script expects.
  if (!QFileInfo::exists(o_.file)) {
    QString error;
    if (!session_.StartRecordFile(&error))
      return Finish(kExitFile, OneLine(QStringLiteral("The record file could not be written!\n%1\n%2")
                                           .arg(EscapedFileName(session_.RecordFile), error)));
  }
  session_.BeginRecording(o_.trigger ? 0 : o_.count);

  int lines = 0;
  bool lineLost = false;
  session_.onRequest = [this] {
    if (gStopRequested) session_.Running = 0;
  };
  // --count N is N measurements asked for: a garbage answer is one of them that failed, so a
  // sensor that answers only garbage cannot keep the run going for ever.
  int unmarked = 0;
  session_.onUnmarkedAnswer = [&] {
    ++unmarked;
    if (gStopRequested || (o_.count > 0 && lines + unmarked >= o_.count)) session_.Running = 0;
  };
  auto afterLine = [&] {
    // A line that did not reach the file ends the recording at once: the rest would go the same way.
    if (session_.LinesLost > 0) {
      lineLost = true;
      session_.Running = 0;
      return;
    }
    ++lines;
    if (gStopRequested || (o_.count > 0 && lines + unmarked >= o_.count)) session_.Running = 0;
  };
  OperationResult failed;
  session_.link.onTimeout = [this, &failed] {
    failedMissing_ = session_.link.BytesMissing;
    failed.kind = OperationResult::Kind::NoAnswer;
    failed.command = WordAt(session_.link.TxFrame.data(), 1);
    failed.word2 = WordAt(session_.link.TxFrame.data(), 2);
  };
  if (o_.trigger)
    session_.RunTriggeredRecording({}, afterLine);
  else
    session_.RunIntervalRecording(o_.interval, {}, afterLine);
  session_.onRequest = nullptr;
  session_.onUnmarkedAnswer = nullptr;
  const RecordingOutcome& outcome = session_.Outcome();

  result_["lines"] = lines;
  const uint64_t framesLost = outcome.framesDropped + outcome.framesDamaged + outcome.framesSkipped;
  if (o_.trigger) {
    result_["frames_dropped"] = static_cast<qint64>(outcome.framesDropped);
    result_["frames_damaged"] = static_cast<qint64>(outcome.framesDamaged);
    result_["frames_out_of_step"] = static_cast<qint64>(outcome.framesSkipped);
  }
  if (lineLost) {
    return Finish(kExitFile, QStringLiteral("a line could not be written to %1 after %2: %3")
                                 .arg(EscapedFileName(session_.RecordFile), Lines(lines), session_.LostReason));
  }
  if (outcome.end == RecordingEnd::ConnectionLost)
    return Finish(kExitLink, QStringLiteral("%1 after %2").arg(LinkLostText(), Lines(lines)));
  if (!failed.ok()) return Finish(kExitLink, QStringLiteral("%1 after %2").arg(TimeoutText(failed), Lines(lines)));
  if (outcome.end != RecordingEnd::Finished)
    return Finish(kExitLink, QStringLiteral("TIMEOUT, the sensor did not answer after %1").arg(Lines(lines)));
  if (!o_.trigger) result_["answers_unmarked"] = unmarked;
  if (unmarked > 0) {
    return Finish(kExitLink, QStringLiteral("%1 recorded into %2, but %3 of the sensor's answers had no answer mark "
                                            "and measured nothing")
                                 .arg(Lines(lines), EscapedFileName(o_.file))
                                 .arg(unmarked));
  }
  if (framesLost > 0) {
    return Finish(kExitLink, QStringLiteral("%1 recorded into %2, but frames were lost on the line: %3 dropped "
                                            "(buffer full), %4 damaged, %5 out of step")
                                 .arg(Lines(lines), EscapedFileName(o_.file))
                                 .arg(outcome.framesDropped)
                                 .arg(outcome.framesDamaged)
                                 .arg(outcome.framesSkipped));
  }
  // A set number that a signal cut short is not what the script asked for.
  if (o_.count > 0 && lines + unmarked < o_.count) {
    return Finish(kExitStopped, QStringLiteral("stopped by a signal after %1 of %2 into %3")
                                    .arg(Lines(lines))
                                    .arg(o_.count)
                                    .arg(EscapedFileName(o_.file)));
  }
  return Finish(kExitDone, QStringLiteral("recorded %1 into %2").arg(Lines(lines), EscapedFileName(o_.file)));
}

int Runner::Run(const QString& password) {
  static const char* const kNames[] = {"", "help", "password-record", "identify", "get", "send", "record"};
  result_["operation"] = QString::fromLatin1(kNames[static_cast<int>(o_.operation)]);
  if (!o_.file.isEmpty()) result_["file"] = o_.file;
  if (o_.operation == Operation::Get || o_.operation == Operation::Send)
    result_["target"] = TargetName(o_.target).toLower();

  // A damaged file is refused before anything is sent or even a connection made: all or nothing.
  bool fileRefused = false;
  QString why;
  if (o_.operation == Operation::Send) {
    const QString path = QFileInfo(o_.file).absoluteFilePath();
    ParameterFileWords words{};
    ParameterFileProblem problem;
    if (ReadParameterFile(path, words, &problem)) {
      // The file's words go out as they are, so a --get backup comes back word for word; a value
      // the panels would not send (out of its range, a mode they do not list, one that another
      // setting rules out) is refused instead of being sent adjusted behind the script's back.
      StoreFileWords(words, session_.image.block);
      const std::vector<ImageFinding> findings = FindImageChanges(session_.image.block);
      if (!findings.empty()) {
        fileRefused = true;
        QStringList texts;
        for (const ImageFinding& f : findings) texts << ImageFindingText(f);
        why = QStringLiteral("%1: %2; nothing was sent").arg(EscapedFileName(QDir::toNativeSeparators(path)), texts.join(QStringLiteral("; ")));
      }
      UnpackParameterBlock(session_.image);
    } else {
      fileRefused = true;
      why = OneLine(QStringLiteral(" The parameter file was not loaded: \n %1 \n\n %2 \n\n Nothing was sent to the sensor.")
                        .arg(EscapedFileName(QDir::toNativeSeparators(path)), problem.reason));
    }
  } else if (o_.operation == Operation::Get || (o_.operation == Operation::Record && !QFileInfo(o_.file).isDir())) {
    // A device, a FIFO or a folder where the output goes would be replaced or waited on; it is
    // refused before the sensor is asked, as a damaged --send file is. (The record file's own
    // check names a folder as no record file.)
    const QString path = QFileInfo(o_.file).absoluteFilePath();
    QString target;
    if (!CheckWholeFileTarget(path, &target, &why)) {
      fileRefused = true;
      // The reason may name a link on the way; the script is told which of its files it was.
      if (!why.contains(QDir::toNativeSeparators(path))) why = QDir::toNativeSeparators(path) + QStringLiteral(": ") + why;
      why = EscapedFileName(why) + QStringLiteral("; nothing was sent");
    }
  }

  // SIGINT, SIGTERM and SIGHUP: while connecting the wait ends at once; a GET or SEND under way
  // runs to its end (about 70 ms), so the sensor's RAM is never left half written; a recording
  // ends after its current frame.
  std::unique_ptr<QSocketNotifier> stop;
#ifdef Q_OS_UNIX
  if (gStopPipe[0] >= 0) {
    stop = std::make_unique<QSocketNotifier>(gStopPipe[0], QSocketNotifier::Read);
    QObject::connect(stop.get(), &QSocketNotifier::activated, [this] {
      char drain[16];
      while (::read(gStopPipe[0], drain, sizeof drain) > 0) {
      }
      if (o_.operation == Operation::Record) session_.Running = 0;
    });
  }
#endif
  session_.link.Abandon = [] { return gStopRequested != 0; };

  // The password comes first: nothing about the sensor or the file is told to a wrong one.
  QString failure;
  const int checked = CheckPasswordAndOpen(password, !fileRefused, &failure);
  if (checked != kExitDone && gStopRequested) return Finish(kExitLink, StoppedWhileConnecting());
  if (checked != kExitDone) return Finish(checked, failure);
  if (fileRefused) return Finish(kExitFile, why);
  if (o_.operation == Operation::Record && !CheckRecordFileAppendable(QFileInfo(o_.file).absoluteFilePath(), &why))
    return Finish(kExitFile, why + QStringLiteral("; nothing was sent"));
  // The pause before the identification ran while the password was checked; after command 50
  // the line still gets the time for a frame already under way to end.
  const double settleS = session_.link.Interface == 0
                             ? 2.0 * kFrameBytes * 10.0 / SensorLink::BaudRateOfIndex(session_.link.BaudIndex)
                             : 0.02;
  const double pauseS = std::max(settleS, session_.link.IdentPauseS - sinceOpen_.nsecsElapsed() / 1e9);
  if (gStopRequested) return Finish(kExitLink, StoppedWhileConnecting());
  const bool identified = Identify(pauseS, &why);
  if (gStopRequested && !identified) return Finish(kExitLink, StoppedWhileConnecting());
  if (!identified) return Finish(kExitLink, why);
  // From here on an operation runs to its end; a recording hears the stop itself.
  session_.link.Abandon = nullptr;
  switch (o_.operation) {
    case Operation::Identify: return Finish(kExitDone, Blanked(session_.IdentificationText()));
    case Operation::Get: return Get();
    case Operation::Send: return Send();
    case Operation::Record: return Record();
    default: return Finish(kExitUsage, QStringLiteral("no operation given"));
  }
}


}  // namespace

int RunCommandLine(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) {
    const QByteArray raw(argv[i]);
    const QString arg = QFile::decodeName(raw);
    // Qt holds file names as Unicode: a name whose bytes are no UTF-8 would come back as other
    // bytes, and the file written would be another one. Refused, rather than writing elsewhere.
    if (QFile::encodeName(arg) != raw) {
      std::fprintf(stderr, "%s: the argument \"%s\" is not valid UTF-8; give file names in UTF-8\n", kProgram,
                   EscapedFileName(arg).toUtf8().constData());
      return kExitUsage;
    }
    args << arg;
  }
  CommandLineOptions options;
  QString error;
  if (!ParseCommandLine(args, &options, &error)) {
    // A script that asked for JSON gets JSON, whatever went wrong.
    if (args.contains(QStringLiteral("--json"))) {
      QJsonObject o;
      o["ok"] = false;
      o["exit"] = kExitUsage;
      o["error"] = error;
      std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    } else {
      std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, error.toUtf8().constData());
    }
    return kExitUsage;
  }
  if (options.operation == Operation::Help) {
    std::printf("%s", CommandLineHelp().toUtf8().constData());
    return Delivered(kExitDone);
  }
  if (options.operation == Operation::PasswordRecord) return PrintPasswordRecord();
#ifdef Q_OS_UNIX
  // A reader that went away (a closed pipe) must not end the run before the sensor is left tidy.
  ::signal(SIGPIPE, SIG_IGN);
#endif

  QString password;
  ReadSecretLine(&password);  // no line at all is a wrong (empty) password

  InstallStopSignals();
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QCoreApplication qtApp(qtArgc, qtArgv);
  QCoreApplication::setApplicationName("TAVOLUX3-Scope");

  // The same folders as the window: a program folder keeps its settings beside the executable,
  // an installed program in the user's configuration folder.
  const ProgramFolders folders =
      LocateProgramFolders(QCoreApplication::applicationDirPath(), QString::fromLatin1(kPanelFileName), CurrentUserFolders());
  if (!folders.problem.isEmpty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, OneLine(folders.problem).toUtf8().constData());
    return kExitProgram;
  }
  // As the window says at start, a script's log says it too; the run goes on.
  const QString openFolder = SettingsFolderWarning(folders);
  if (!openFolder.isEmpty())
    std::fprintf(stderr, "%s: %s\n", kProgram, OneLine(openFolder).toUtf8().constData());
  Paths paths;
#ifndef Q_OS_WIN
  SetProgramPaths(paths, folders, QString::fromLatin1(kSitePasswordSettings));
#else
  SetProgramPaths(paths, folders, QString());
#endif
  return Runner(options, paths).Run(password);
}

}  // namespace tavolux
