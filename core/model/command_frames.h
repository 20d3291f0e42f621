#pragma once
// What each command carries, taken from the parameter image, and the answers put back into it.
#include <cstdint>

#include "core/model/parameter_block.h"
#include "core/protocol/frame_codec.h"

namespace tavolux {

// Writes words 0 and 1 and the command's payload into tx (see PutFrame for the words it leaves).
// `table` supplies the three values of commands 30 and 31 and the entries of command 182 from
// `index`. Every code without a payload of its own carries the first sixteen image words.
void BuildFrame(TxBuffer& tx, const ParameterBlock& block, uint16_t command, uint16_t index,
                uint16_t value, uint16_t count, const uint16_t* table = nullptr, int tableSize = 0,
                uint16_t address = kDefaultSensorAddress);

// Answer frame → block words 0..17.
void DecodeAnswerFrame(const RxBuffer& rx, ParameterBlock& block);
// Live-data answer → LiveWords (block words 512..529).
void DecodeLiveFrame(const RxBuffer& rx, ParameterBlock& block);

}  // namespace tavolux
