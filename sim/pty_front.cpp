#include "sim/pty_front.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tavolux::sim {
namespace {

speed_t SpeedOfIndex(int index) {
  switch (BaudRateOfIndex(index)) {
    case 9600: return B9600;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B19200;
  }
}

QString ErrnoText(const char* what) {
  return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

PtyFront::PtyFront(SimSensor& sensor, FaultPlan& faults, FrameLog* log, int triggerPeriodMs,
                   QObject* parent)
    : QObject(parent), sensor_(sensor), faults_(faults), log_(log), triggerPeriodMs_(triggerPeriodMs) {}

PtyFront::~PtyFront() {
  notifier_.reset();
  watchNotifier_.reset();
  if (watch_ >= 0) ::close(watch_);
  delete session_;
  // Remove the link only while it is still ours; another simulator may have taken the name.
  if (!linkPath_.isEmpty() && QFileInfo(linkPath_).symLinkTarget() == slavePath_)
    ::unlink(QFile::encodeName(linkPath_).constData());
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

bool PtyFront::open(const QString& linkPath, QString* error) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    *error = ErrnoText("pseudo-terminal");
    return false;
  }
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    *error = ErrnoText("ptsname");
    return false;
  }
  slavePath_ = QString::fromLocal8Bit(name);
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave_ < 0) {
    *error = ErrnoText("slave");
    return false;
  }
  // Raw line: no echo (the simulator would read its own answers back), no line editing, no
  // character translation, 8N1 at the sensor's current rate.
  termios t{};
  ::tcgetattr(slave_, &t);
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
  ::cfsetispeed(&t, SpeedOfIndex(sensor_.baudIndex()));
  ::cfsetospeed(&t, SpeedOfIndex(sensor_.baudIndex()));
  if (::tcsetattr(slave_, TCSANOW, &t) != 0) {
    *error = ErrnoText("termios");
    return false;
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Our own open of the slave came before the watch, so it is not counted.
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 && ::inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) >= 0) {
    watchNotifier_ = std::make_unique<QSocketNotifier>(watch_, QSocketNotifier::Read);
    connect(watchNotifier_.get(), &QSocketNotifier::activated, this, &PtyFront::readOpensAndCloses);
  } else {
    std::fprintf(stderr, "tavolux-sim: %s; a program killed while it has the line leaves it busy\n",
                 qPrintable(ErrnoText("inotify")));
  }

  const QByteArray link = QFile::encodeName(linkPath);
  // A link left by a simulator that was killed is replaced; anything else is not touched.
  if (QFileInfo(linkPath).isSymLink()) ::unlink(link.constData());
  if (::symlink(name, link.constData()) != 0) {
    *error = ErrnoText("symlink");
    return false;
  }
  linkPath_ = linkPath;

  LinkSession::Sink sink;
  sink.write = [this](const QByteArray& b) { writeMaster(b); };
  // A pulled cable: the line stays, but the sensor is silent from now on.
  sink.disconnect = [] { std::fprintf(stderr, "tavolux-sim: serial line now silent\n"); };
  sink.setBaud = [this](int index) { setLineSpeed(index); };
  session_ = new LinkSession(sensor_, faults_, log_, std::move(sink), triggerPeriodMs_);

  notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &PtyFront::readMaster);
  return true;
}

void PtyFront::readMaster() {
  char buf[1024];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      session_->receive(QByteArrayView(buf, n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // EAGAIN: all read
  }
}

void PtyFront::readOpensAndCloses() {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(watch_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_OPEN) {
        ++openers_;
      } else if (e->mask & IN_CLOSE) {
        // One close per open, however often the descriptor was duplicated. Like events left
        // unread one behind the other arrive merged; read as they come, that is rare.
        if (openers_ > 0 && --openers_ == 0) ::ioctl(slave_, TIOCNXCL);
      }
    }
  }
}

void PtyFront::writeMaster(const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Nobody reads the line and its buffer is full: the bytes are lost, as on a real wire.
      return;
    }
  }
}

void PtyFront::setLineSpeed(int baudIndex) {
  termios t{};
  if (::tcgetattr(slave_, &t) != 0) return;
  ::cfsetispeed(&t, SpeedOfIndex(baudIndex));
  ::cfsetospeed(&t, SpeedOfIndex(baudIndex));
  ::tcsetattr(slave_, TCSANOW, &t);
  std::fprintf(stderr, "tavolux-sim: line speed now %d baud\n", BaudRateOfIndex(baudIndex));
}

}  // namespace tavolux::sim
