#pragma once
// The sensor's serial side: a pseudo-terminal whose slave device the program opens as its serial
// port. A symlink with a stable name points at the slave and is removed again on exit.
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

#include "sim/link_session.h"

namespace tavolux::sim {

class PtyFront : public QObject {
  Q_OBJECT
 public:
  PtyFront(SimSensor& sensor, FaultPlan& faults, FrameLog* log, int triggerPeriodMs,
           QObject* parent = nullptr);
  ~PtyFront() override;

  bool open(const QString& linkPath, QString* error);
  const QString& slavePath() const { return slavePath_; }

 private:
  void readMaster();
  void readOpensAndCloses();
  void writeMaster(const QByteArray& bytes);
  void setLineSpeed(int baudIndex);

  SimSensor& sensor_;
  FaultPlan& faults_;
  FrameLog* log_;
  int triggerPeriodMs_;
  int master_ = -1;
  // Held open by the simulator itself, so the line keeps its raw settings between the program's
  // opens and the master never reads EIO while the program has the port closed.
  int slave_ = -1;
  // A real port's exclusive use (TIOCEXCL, which the program claims) ends with the last
  // descriptor of the device. This line never closes that far, the master and our slave stay
  // open, so a program that was killed would leave it busy for good: the opens and closes of
  // the slave device are watched, and the claim is lifted once every program has closed it.
  int watch_ = -1;
  int openers_ = 0;
  std::unique_ptr<QSocketNotifier> watchNotifier_;
  QString slavePath_;
  QString linkPath_;
  std::unique_ptr<QSocketNotifier> notifier_;
  LinkSession* session_ = nullptr;
};

}  // namespace tavolux::sim
