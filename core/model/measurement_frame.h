#pragma once
// The decoded live values of the last complete frame; every display, recorder, teach assistant
// and calibration reads them here.
#include <cstdint>

namespace tavolux {

struct MeasurementFrame {
  uint16_t Red = 0, Green = 0, Blue = 0;
  uint16_t X = 0, Y = 0, Int = 0;
  uint16_t ColourNo = 255;
  uint16_t RawRed = 0, RawGreen = 0, RawBlue = 0;
  uint16_t Temperature = 0;
  uint16_t Group = 255;
  uint16_t TriggerState = 0;
  int16_t DeltaC = -1;
};

}  // namespace tavolux
