#pragma once
// A production line to look at without a sensor: six taught colours and frames that wander
// between them with noise. For the developer tools and benchmarks of the live views.
#include <cstdint>
#include <random>

#include "gui/application.h"
#include "gui/context.h"

namespace tavolux::demo {

// Teaches the six colours into rows 0..5 of the teach grid in the layout of calcmode (the other
// rows hold 1), gives them row colours, selects row 4 and redraws the colour-space graphs as a
// GET would.
void TeachDemoTable(Application& app, uint16_t calcmode);

// Frame i of the line: six frames gliding from one taught colour to the next, then 24 on it.
// Fills ctx.frame and the coordinate displays of DATAP.
void DemoFrame(AppContext& ctx, int i, std::mt19937& rng);

}  // namespace tavolux::demo
