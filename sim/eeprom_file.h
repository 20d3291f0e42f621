#pragma once
// The sensor's permanent memory and the text file the simulator keeps it in between runs.
#include <QString>
#include <cstdint>

#include "sim/colour_model.h"

namespace tavolux::sim {

struct EepromImage {
  ParamImage params{};  // 30 parameter words + 31 teach rows of 7
  Triple factors{};     // white-light correction factors, 1024 = 1.0
  Triple offsets{};     // per-channel offsets subtracted from the receiver counts
  uint16_t baudIndex = 1;
  CubeRootTable cubeRoot{};
};

// What a sensor holds when it leaves the factory: a teach table with the simulator's own
// targets already taught, so a fresh simulator shows colour hits at once.
EepromImage FactoryEeprom();

enum class EepromLoad { Loaded, Missing, Invalid };

// Reads the image from path. Missing keys keep the values image already holds; a malformed file
// leaves image untouched and reports Invalid with a reason in *error.
EepromLoad LoadEepromFile(const QString& path, EepromImage& image, QString* error);

// Rewrites path whole, through a temporary file that is checked before it replaces the old
// one, so neither a crash nor a full disk leaves half an image.
bool SaveEepromFile(const QString& path, const EepromImage& image, QString* error);

}  // namespace tavolux::sim
