#pragma once
// Sets or clears an environment variable for the length of a scope (each test runs in a process
// of its own, so nothing leaks into another test).
#include <QByteArray>
#include <QFile>
#include <QString>

namespace tavolux::test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QString& value) : ScopedEnv(name) {
    qputenv(name, QFile::encodeName(value));
  }
  // Unset for the scope.
  explicit ScopedEnv(const char* name)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qunsetenv(name);
  }
  ~ScopedEnv() { had_ ? (void)qputenv(name_, old_) : (void)qunsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

}  // namespace tavolux::test
