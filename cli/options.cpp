/*
 * Turns the program's arguments into one CommandLineOptions, or into one sentence saying why they
 * cannot be used. IsCommandLineRequest first decides whether the arguments belong to the command
 * line at all; ParseCommandLine then reads them in one pass and afterwards checks which options go
 * together, so the order in which options are typed does not matter. Defaults such as -1 stand for
 * "not given", and the later checks rely on them. CommandLineHelp states the same ranges and
 * defaults in prose, so a changed limit has to be changed there too.
 */
#include "cli/command_line.h"

#include <cstring>

#include "core/session/session.h"

namespace tavolux {

namespace {

using Operation = CommandLineOptions::Operation;


bool ParseSeconds(const QString& text, double* value) {
  bool ok = false;
  *value = text.toDouble(&ok);
  return ok && *value > 0 && *value <= 3600;
}

// The text must match exactly: "19200" gives 1, while "019200" or an unlisted rate gives -1, which
// the caller reports as an error.
int BaudIndexOf(const QString& text) {
  const QStringList rates = {"9600", "19200", "38400", "57600", "115200"};
  return static_cast<int>(rates.indexOf(text));
}

}  // namespace

// Only whole arguments match, and argv[0] is skipped. --publish, --serve and --version are not in
// the list: ParseCommandLine does not know them and would answer "unknown argument".
bool IsCommandLineRequest(int argc, char** argv) {
  // The operations, and every option that only goes with one: without its operation such an
  // option is a usage error of the command line, not a window opened against the script's will.
  static const char* const kOperations[] = {"--identify", "--get",     "--send",    "--record", "--help",
                                            "-h",         "--password-record", "--tcp", "--com", "--baud",
                                            "--timeout",  "--json",    "--target",  "--interval", "--count",
                                            "--trigger"};
  for (int i = 1; i < argc; ++i) {
    for (const char* op : kOperations)
      if (std::strcmp(argv[i], op) == 0) return true;
  }
  return false;
}

// Starts from fresh defaults, so nothing of an earlier parse survives. After a false return *o may
// be partly filled and is not to be used; *error is written only on failure.
bool ParseCommandLine(const QStringList& args, CommandLineOptions* o, QString* error) {
  *o = CommandLineOptions();
  // Also catches two spellings of one operation: "--help -h" passes the check for repeated options
  // but is refused here.
  auto setOperation = [&](Operation op, const QString& name) {
    if (o->operation != Operation::None) {
      *error = QStringLiteral("give one operation only (%1 as well)").arg(name);
      return false;
    }
    o->operation = op;
    return true;
  };
  // The target's default is already 1, so the value alone cannot tell "--target ram" from no
  // --target at all.
  bool targetGiven = false;
  QStringList seen;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString a = args[i];
    if (a.startsWith('-') && seen.contains(a)) {
      *error = QStringLiteral("%1 is given twice").arg(a);
      return false;
    }
    seen << a;
    // Takes the next argument and moves i onto it, so the loop continues behind the value: in
    // "--get p.txt --json", p.txt is consumed at index 1 and the next pass sees --json. A value
    // therefore never enters the list of options seen. A single dash is let through, so "--com -5"
    // is answered with the range message and not with "needs a value".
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
      // The operation is set before the value is taken, so a second operation is reported as such
      // even when its FILE is missing too.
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
      // The last colon separates the port, because an IPv6 address has colons of its own:
      // "[::1]:5000" splits into "[::1]" and "5000", and the brackets are then removed. With no
      // colon, or with one in first place as in ":5000", ok stays false and the range check below
      // refuses the value.
      const qsizetype colon = v.lastIndexOf(':');
      bool ok = false;
      const int port = colon > 0 ? v.mid(colon + 1).toInt(&ok) : 0;
      QString host = colon > 0 ? v.left(colon) : QString();
      const bool bracketed = host.startsWith('[') && host.endsWith(']');
      if (bracketed) host = host.mid(1, host.size() - 2);
      // One matching outer pair is already gone here, so a bracket that is left over has no
      // partner or is nested.
      if (host.contains('[') || host.contains(']')) {
        *error = QStringLiteral("--tcp has an unmatched bracket in %1").arg(v);
        return false;
      }
      // Without brackets the split would be ambiguous: "fe80::1:5000" could end in a port or in
      // one more group of the address.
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
      // Written back from the number, so "05000" is passed on as "5000".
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
      // Index 0 is a real rate (9600), so "given" is tested as >= 0 here and below, not as
      // non-zero.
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
      // Zero is a valid count and means "until stopped"; a count that was not given stays -1 until
      // the checks after the loop.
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

  // From here on the options are checked against each other, which has to wait until all arguments
  // are read: "--json --identify" is as good as "--identify --json".
  const Operation op = o->operation;
  // The operations that speak to the sensor; help and the password record do not, so they take no
  // connection options.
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
  // ParseSeconds accepts only values above 0, so timeoutS > 0 means that --timeout was given.
  // "--help --json" is refused here as well.
  if (!talks && (o->tcp || o->com || o->timeoutS > 0 || o->json)) {
    *error = QStringLiteral("connection options and --json go with --identify, --get, --send or --record");
    return false;
  }
  // Tests the flag and not o->target, so that "--identify --target ram" is refused although ram is
  // the default.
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
  // A timed recording has no default pace or length: both must be given, and an endless one has to
  // be asked for with --count 0.
  if (recording && !o->trigger && (o->interval < 0 || o->count < 0)) {
    *error = QStringLiteral("--record needs --interval SECONDS and --count N (0 = until stopped), or --trigger");
    return false;
  }
  // Only a triggered recording may leave out --count; its -1 becomes 0 here, so after a successful
  // parse a recording always has a count of 0 or more.
  if (recording && o->trigger && o->count < 0) o->count = 0;
  return true;
}

// The text ends with its own line break. The 255 it lists is kExitProgram: a process that exits
// with -1 shows 255 to a Unix shell, which sees only the low eight bits.
QString CommandLineHelp() {
  return QStringLiteral(
      "Usage: tavolux-scope [OPERATION] [CONNECTION] [--timeout SECONDS] [--json]\n"
      "  or:  tavolux-scope [--publish HOST[:PORT]]\n"
      "Without an operation the program opens its window; --publish names the MQTT broker\n"
      "of the plant network for this run, in place of the one in Publish.cfg.\n"
      "\n"
      "Operations (no window is opened; the access password is read from standard input):\n"
      "  --identify                 print the sensor's identification text\n"
      "  --get FILE [--target ram|eeprom]\n"
      "                             read parameters and teach table from the sensor's RAM\n"
      "                             (default) or EEPROM into the parameter file FILE\n"
      "  --send FILE [--target ram|eeprom]\n"
      "                             send the parameter file FILE to the sensor's RAM (default)\n"
      "                             or EEPROM, word for word as a --get wrote it; a damaged file,\n"
      "                             or one holding a value the panels would not send, sends nothing\n"
      "  --record FILE --interval SECONDS --count N\n"
      "                             record N frames (0 = until SIGINT, SIGTERM or SIGHUP) into\n"
      "                             the record file FILE, one every SECONDS\n"
      "  --record FILE --trigger [--count N]\n"
      "                             record a frame on each trigger of the sensor\n"
      "  --password-record          print the record of a password for Passwords.cfg\n"
      "  --serve FILE               run unattended: watch, record and publish the sensors that\n"
      "                             FILE names, reconnecting by itself (no window, no password;\n"
      "                             see the README, \"Running unattended\"). The service only\n"
      "                             reads the sensors: it never sends parameters, CALCMODE or\n"
      "                             calibrations\n"
      "  --help                     this text\n"
      "  --version                  the program's version\n"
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
      "  2  no connection, time-out, no or wrong answer; while recording also frames lost\n"
      "     on the line or answers without the answer mark\n"
      "  3  FILE cannot be read, is damaged or cannot be written\n"
      "  4  wrong access password\n"
      "  5  a signal ended a recording before its --count was reached\n"
      "  255  the program cannot start: an installed program without an absolute HOME;\n"
      "       the window (no operation): no display to open on, or its panel file is missing\n"
      "       or damaged\n");
}

}  // namespace tavolux
