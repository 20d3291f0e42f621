#pragma once
// The live colour: the measured red, green and blue of a frame as one 0xRRGGBB colour, each
// channel scaled from the sensor's 12 bits to 8. Calibrated channels can exceed 4095; each part
// is limited to 255 so that it never spills into its neighbour. Widget-free: the live displays
// paint it and TEACH DATA TO gives it to a teach row.
#include <algorithm>
#include <cstdint>

#include "core/model/measurement_frame.h"

namespace tavolux {

inline uint32_t LiveColourChannel(uint16_t value) { return std::min<uint32_t>(value / 16u, 255u); }

inline uint32_t LiveColour(uint16_t red, uint16_t green, uint16_t blue) {
  return (LiveColourChannel(red) << 16) | (LiveColourChannel(green) << 8) | LiveColourChannel(blue);
}

inline uint32_t LiveColour(const MeasurementFrame& frame) { return LiveColour(frame.Red, frame.Green, frame.Blue); }

}  // namespace tavolux
