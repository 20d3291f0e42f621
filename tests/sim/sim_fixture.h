#pragma once
// A simulated sensor with a clock the test moves, white under the sensor and no noise, driven
// through its protocol engine exactly as a link would drive it.
#include <QByteArray>
#include <initializer_list>

#include "sim/protocol_engine.h"

namespace tavolux::sim::test {

inline Frame Request(std::initializer_list<uint16_t> words) {
  Frame f{};
  f[0] = 0x0055;
  size_t i = 1;
  for (uint16_t w : words) f[i++] = w;
  return f;
}

// The bytes of every write step, in order.
inline QByteArray Written(const Output& out) {
  QByteArray all;
  for (const OutputStep& s : out)
    if (s.kind == OutputStep::Kind::Write) all += s.bytes;
  return all;
}

inline SensorConfig QuietConfig(const QString& target = QStringLiteral("white")) {
  SensorConfig c;
  c.fixedTarget = TargetIndex(target);
  c.noise = 0.0;
  return c;
}

struct SimFixture {
  explicit SimFixture(SensorConfig config = QuietConfig(), const EepromImage& eeprom = FactoryEeprom())
      : sensor(std::move(config), eeprom, [this] { return now; }), engine(sensor, faults) {}

  Output send(const Frame& f) { return engine.feed(PackFrame(f)); }
  QByteArray answer(const Frame& f) { return Written(send(f)); }
  Frame answerFrame(const Frame& f) {
    const QByteArray b = answer(f);
    return b.size() == kFrameBytes ? UnpackFrame(b.constData()) : Frame{};
  }

  qint64 now = 0;
  FaultPlan faults;
  SimSensor sensor;
  ProtocolEngine engine;
};

}  // namespace tavolux::sim::test
