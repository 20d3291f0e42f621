#pragma once
// What the link tells whoever drives it: a front end shows it, a session acts on it. Every
// method has an empty default, so an observer takes only what it needs.
#include <QString>

namespace tavolux {

class LinkObserver {
 public:
  virtual ~LinkObserver() = default;
  // The link's state in a word or two: "TRY", an open or connect error, "TIMEOUT", the
  // identification.
  virtual void LinkStatus(const QString& text) { (void)text; }
  // An answer did not come, or not whole, or was not the acknowledgement: whatever loop was
  // running must end. Told after the link has counted it and cleared LinkOk.
  virtual void LinkTimedOut() {}
  // The serial port is being opened anew: a loop still running on the old one must end.
  virtual void LinkReopening() {}
  // The TCP/IP server closed the connection.
  virtual void ServerClosed() {}
  // A connection attempt that blocks the operator (up to the connect time-out) starts or ends.
  virtual void LinkBusy(bool busy) { (void)busy; }
};

}  // namespace tavolux
