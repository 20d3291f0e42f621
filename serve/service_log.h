#pragma once
// The service's log: one line on standard error per change of state, which systemd's journal
// takes with the unit's name and the time. Safe from every sensor's thread.
#include <QString>

namespace tavolux {

void ServeLog(const QString& line);

}  // namespace tavolux
