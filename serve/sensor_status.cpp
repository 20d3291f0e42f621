// The sensor's state and warnings, as its retained status topic and the log tell them.
#include "serve/sensor_worker.h"

#include <QStringList>

#include "core/publish/publisher.h"
#include "serve/service_log.h"

namespace tavolux {

void SensorWorker::Log(const QString& text) const { ServeLog(sensor_.name + QStringLiteral(": ") + text); }

void SensorWorker::PublishStatus() {
  QStringList warnings;
  for (const QString* w : {&meetWarning_, &diskWarning_, &readWarning_, &stateWarning_,
                           &brokerWarning_, &positionWarning_, &replayWarning_})
    if (!w->isEmpty()) warnings << *w;
  // Nothing is said before the state is known: a retained status of before stays until then.
  if (publisher_ && !state_.isEmpty()) publisher_->SetSensorStatus(state_, reason_, warnings.join(QStringLiteral("; ")));
}

void SensorWorker::SetStatus(const QString& state, const QString& reason) {
  state_ = state;
  reason_ = reason;
  PublishStatus();
}

// Told once when it starts and once when it ends, never per line.
void SensorWorker::SetWarning(QString* slot, const QString& text) {
  if (*slot == text) return;
  if (!text.isEmpty())
    Log(text);
  else
    Log(QStringLiteral("%1: mended").arg(slot->section(QLatin1Char(':'), 0, 0)));
  *slot = text;
  PublishStatus();
}

}  // namespace tavolux
