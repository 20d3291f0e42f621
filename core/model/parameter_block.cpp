/*
 * Moves the image between its flat block of words and the separate parameter, teach, group and
 * hold fields of a working copy. Packing and unpacking mirror each other, so a change to one
 * layout needs the same change in the other.
 */
#include "core/model/parameter_block.h"

#include <algorithm>

namespace tavolux {

void SetLinkWordDefaults(ParameterBlock& block) {
  block[kParamFileWords] = kParamFileWordCount;
  block[kFrameWords] = 18;
}

// Unpacking and the first parameter answer both pass MAXCOL-No through here, so an incoming 50 is
// stored as 31.
static void CutMaxColNo(ParameterSet& params) {
  params[kMaxColNoWord] = std::min(params[kMaxColNoWord], kMaxColNoLimit);
}

void PackParameterBlock(WorkingCopy& wc) {
  for (int k = 0; k < kParameterWordCount; ++k) wc.block[k] = wc.params[k];
  for (int r = 0; r < kTeachRowCount; ++r) {
    const int base = kTeachBase + kTeachRowWords * r;
    for (int c = 0; c < kTeachValueCount; ++c) wc.block[base + c] = wc.teach.rows[r].v[c];
    wc.block[base + 5] = wc.groups[r];
    wc.block[base + 6] = wc.hold[r];
  }
}

void UnpackParameterBlock(WorkingCopy& wc) {
  for (int k = 0; k < kParameterWordCount; ++k) wc.params[k] = wc.block[k];
  for (int r = 0; r < kTeachRowCount; ++r) {
    const int base = kTeachBase + kTeachRowWords * r;
    for (int c = 0; c < kTeachValueCount; ++c) wc.teach.rows[r].v[c] = wc.block[base + c];
    wc.groups[r] = wc.block[base + 5];
    wc.hold[r] = wc.block[base + 6];
  }
  CutMaxColNo(wc.params);
}

// The answer lies over the start of the block, so b[1] and b[2] are not parameter words here: 3
// with 1 or 2 picks a half of the parameter words, 4 with a number below 31 a teach row.
void ApplyParameterAnswer(WorkingCopy& wc) {
  const ParameterBlock& b = wc.block;
  if (b[0] != kAnswerMark) return;
  if (b[1] == 3 && b[2] == 1) {
    for (int k = 0; k < 15; ++k) wc.params[k] = b[3 + k];
    CutMaxColNo(wc.params);
  } else if (b[1] == 3 && b[2] == 2) {
    for (int k = 0; k < 15; ++k) wc.params[15 + k] = b[3 + k];
  } else if (b[1] == 4 && b[2] < kTeachRowCount) {
    // A row number beyond the table has nowhere to go and is ignored.
    TeachRow& row = wc.teach.rows[b[2]];
    for (int c = 0; c < kTeachValueCount; ++c) row.v[c] = b[3 + c];
    wc.groups[b[2]] = b[8];
    wc.hold[b[2]] = b[9];
  }
}

}  // namespace tavolux
