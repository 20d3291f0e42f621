#pragma once
// Which password records are in force: the access password that guards every front end and the
// calibration password. The window's popups and the command line decide on the same records.
#include <QString>
#include <QStringList>

#include "core/files/program_folders.h"

namespace tavolux {

// The site's Passwords.cfg is there: its access_default is the access password, the operator's
// password file is not read, and no front end changes the access password.
bool SitePasswordsInForce(const Paths& paths);

// The password settings in force (the site's Passwords.cfg while it exists, else the settings
// folder's) as Argon2id records; without a file the shipped defaults apply. A key that an
// operator's file lacks or that holds no valid record gives the default; the site's file is the
// administrator's, and what it cannot give, nobody gets, nor anything while others than root may
// change it. Each such key is named in *problems.
QString DefaultAccessRecord(const Paths& paths, QStringList* problems = nullptr);
QString CalibrationRecord(const Paths& paths, QStringList* problems = nullptr);

struct AccessPasswords {
  QString settingsFile;  // the Passwords.cfg in force
  bool site = false;     // it is the site's
  // The record a password must match; empty when none is accepted.
  QString accessRecord;
  // The password file (pwprt.zip) is there, but its record line holds no record: nothing unlocks.
  bool passwordFileDamaged = false;
  // What is wrong with the password settings, each saying what applies instead; empty when
  // nothing is. The window shows them in one ATTENTION! message (ProblemsText).
  QStringList problems;
  QString ProblemsText() const;
};

// The access password in force at start: the site's access_default while the site's file is
// there; otherwise the password file's record when it exists, else the settings' access_default.
AccessPasswords LoadAccessPasswords(const Paths& paths);

// Why nothing unlocks while the password file is damaged, and how to recover.
QString DamagedPasswordFileText(const Paths& paths);

}  // namespace tavolux
