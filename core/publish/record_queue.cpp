/*
 * Keeps messages in a deque ordered by seq, with nextToSend_ separating those handed over from
 * those waiting and byMid_ leading from a client id back to its message. NextToSend and MarkSent
 * work as a pair, with no Push between them, since a drop can remove the message just returned.
 */
#include "core/publish/record_queue.h"

namespace tavolux {

size_t RecordQueue::Push(const QByteArray& topic, const QByteArray& payload, int64_t line, const QString& file) {
  Message m;
  m.topic = topic;
  m.payload = payload;
  m.line = line;
  m.file = file;
  m.seq = nextSeq_++;
  bytes_ += CostOf(m);
  entries_.push_back(std::move(m));
  size_t dropped = 0;
  // The newest message always stays: it is the one the operator just recorded.
  while (bytes_ > maxBytes_ && entries_.size() > 1) {
    if (!entries_.front().acked) broken_ = true;
    PopFront();
    ++dropped;
  }
  droppedTotal_ += dropped;
  unreported_ += dropped;
  return dropped;
}

void RecordQueue::PopFront() {
  const Message& m = entries_.front();
  // Forgetting the id makes a late acknowledgement of a dropped message return false.
  if (m.mid != 0) byMid_.erase(m.mid);
  bytes_ -= CostOf(m);
  entries_.pop_front();
  if (nextToSend_ > 0) --nextToSend_;
}

const RecordQueue::Message* RecordQueue::NextToSend() const {
  size_t i = nextToSend_;
  while (i < entries_.size() && entries_[i].acked) ++i;
  return i < entries_.size() ? &entries_[i] : nullptr;
}

void RecordQueue::MarkSent(int mid) {
  while (nextToSend_ < entries_.size() && entries_[nextToSend_].acked) ++nextToSend_;
  if (nextToSend_ >= entries_.size()) return;
  Message& m = entries_[nextToSend_++];
  m.mid = mid;
  byMid_[mid] = m.seq;
}

bool RecordQueue::Acknowledge(int mid) {
  const auto it = byMid_.find(mid);
  if (it == byMid_.end()) return false;
  const uint64_t seq = it->second;
  byMid_.erase(it);
  // Sequence numbers are contiguous from the front, so the entry is found by subtraction.
  const size_t index = static_cast<size_t>(seq - entries_.front().seq);
  // With seq 5 at the front, seq 7 is at index 2.
  Message& m = entries_[index];
  m.acked = true;
  m.mid = 0;
  ++delivered_;
  // If 6 is acknowledged before 5, it waits here; 5 then releases both.
  while (!entries_.empty() && entries_.front().acked) {
    if (!broken_) acknowledged_ = {entries_.front().line, entries_.front().file, entries_.front().seq};
    PopFront();
  }
  return true;
}

void RecordQueue::ResetInFlight() {
  for (auto& [mid, seq] : byMid_) entries_[static_cast<size_t>(seq - entries_.front().seq)].mid = 0;
  byMid_.clear();
  // Entries already acknowledged are skipped when sending restarts from the front.
  nextToSend_ = 0;
}

uint64_t RecordQueue::TakeUnreportedDrops() {
  const uint64_t n = unreported_;
  unreported_ = 0;
  return n;
}

}  // namespace tavolux
