#pragma once
// Record messages on their way to the broker. A message stays here until the broker has
// acknowledged it, so a connection that drops loses nothing: whatever was not acknowledged goes
// again, in order, on the next connection. The queue is bounded by memory; when full, the oldest
// messages go and are counted.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>

namespace tavolux {

class RecordQueue {
 public:
  struct Message {
    QByteArray topic;    // implicitly shared: one copy per prefix, not per message
    QByteArray payload;
    uint64_t seq = 0;
    int mid = 0;         // the client's message id while in flight, 0 before it is sent
    bool acked = false;
    int64_t line = -1;   // the record line it carries, and its file (shared, not copied)
    QString file;
  };
  // The newest message whose acknowledgement completes an unbroken run from the first one
  // pushed: everything up to it has reached the broker.
  struct Acknowledged {
    int64_t line = -1;
    QString file;
    uint64_t seq = 0;  // 0 while nothing has been acknowledged
  };

  // What one message costs besides its payload: the entry, the byte array's header, the map.
  static constexpr size_t kOverheadBytes = 96;
  // 32 MiB hold some 100 000 record messages of about 230 bytes each.
  static constexpr size_t kDefaultMaxBytes = size_t{32} << 20;

  explicit RecordQueue(size_t maxBytes = kDefaultMaxBytes) : maxBytes_(maxBytes) {}

  // Appends; drops the oldest messages while the queue is over its bound. Returns how many went.
  size_t Push(const QByteArray& topic, const QByteArray& payload, int64_t line = -1, const QString& file = {});
  // The oldest message not yet sent on this connection, or nullptr.
  const Message* NextToSend() const;
  // The message NextToSend returned is in flight under `mid`.
  void MarkSent(int mid);
  // The broker acknowledged `mid`: false when the queue knows no such message (dropped meanwhile).
  bool Acknowledge(int mid);
  // The connection is gone: every message in flight goes again, in order, on the next one.
  void ResetInFlight();

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  size_t inFlight() const { return byMid_.size(); }
  size_t bytes() const { return bytes_; }
  size_t maxBytes() const { return maxBytes_; }
  uint64_t delivered() const { return delivered_; }
  uint64_t droppedTotal() const { return droppedTotal_; }
  // Dropped since TakeUnreportedDrops last ran.
  uint64_t unreportedDrops() const { return unreported_; }
  uint64_t TakeUnreportedDrops();
  // A message dropped unacknowledged ends the unbroken run: `acknowledged` stays where it was.
  const Acknowledged& acknowledged() const { return acknowledged_; }

 private:
  static size_t CostOf(const Message& m) { return static_cast<size_t>(m.payload.size()) + kOverheadBytes; }
  void PopFront();

  std::deque<Message> entries_;
  size_t nextToSend_ = 0;                       // index into entries_
  std::unordered_map<int, uint64_t> byMid_;     // in flight: mid -> seq
  uint64_t nextSeq_ = 1;
  size_t bytes_ = 0;
  size_t maxBytes_;
  uint64_t delivered_ = 0, droppedTotal_ = 0, unreported_ = 0;
  Acknowledged acknowledged_;
  bool broken_ = false;  // a message went unacknowledged
};

}  // namespace tavolux
