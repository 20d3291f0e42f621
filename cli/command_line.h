#pragma once
// The program without a window: identify the sensor, GET or SEND its parameters through a
// parameter file, and record, for production lines and scripts. The operations are the panels'
// own, run on the real panels under the offscreen platform; what a panel would show in a popup
// becomes one line on standard error and an exit code.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tavolux {

// Exit codes of the command line (also in --help and the README).
enum CommandLineExit : int {
  kExitDone = 0,
  kExitUsage = 1,
  kExitLink = 2,      // no connection, time-out, no or wrong answer
  kExitFile = 3,      // FILE cannot be read, is damaged or cannot be written
  kExitPassword = 4,  // wrong access password
  kExitStopped = 5,   // a signal ended a recording before its set number of lines
  // Cannot start: an installed program without an absolute HOME; for the window, no display or
  // its panel file missing or damaged.
  kExitProgram = -1,
};

struct CommandLineOptions {
  enum class Operation { None, Help, PasswordRecord, Identify, Get, Send, Record };
  Operation operation = Operation::None;
  QString file;
  uint16_t target = 1;  // 1 RAM, 2 EEPROM (the ParameterTarget codes)
  // Connection; with neither TCP nor COM the settings of ComSettings.cfg apply.
  bool tcp = false;
  QString host;
  QString portText;
  bool com = false;
  int comPort = 0;
  int baudIndex = -1;     // -1: as the connection settings say
  double timeoutS = -1;   // -1: the panels' answer time-outs
  int interval = -1;      // seconds between recorded frames
  int count = -1;         // lines to record; 0 = until stopped
  bool trigger = false;
  bool json = false;
};

// True when the arguments name an operation of the command line (--identify, --get, --send,
// --record, --password-record, --help or -h); anything else is left to the window.
bool IsCommandLineRequest(int argc, char** argv);

// Parses the arguments (without the program name). False with one sentence in *error.
bool ParseCommandLine(const QStringList& args, CommandLineOptions* options, QString* error);

QString CommandLineHelp();

// The whole run of a command line request; returns the process exit code.
int RunCommandLine(int argc, char** argv);

}  // namespace tavolux
