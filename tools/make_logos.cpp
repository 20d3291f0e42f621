// Developer tool: draws the program's own logo bitmaps logo1.png .. logo12.png (a colour-wheel
// emblem and the word mark), one per branding variant, and the desktop icon
// tavolux-scope.svg / tavolux-scope.png (256 px) from the same figures.
//   make-logos OUTDIR
#include <QConicalGradient>
#include <QFile>
#include <QtMath>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

// The icon: a blue tile, a ring of twelve hue segments (the colour wheel the sensor sorts by) and
// a lens in the middle. Both files come from these figures, so they always match.
namespace icon {
constexpr int kSize = 256, kSegments = 12;
constexpr double kTile = 12, kCorner = 44, kOuter = 100, kInner = 50, kLens = 30, kPupil = 12;
const QColor kTileColor(10, 95, 200), kLensColor(255, 255, 255), kPupilColor(20, 40, 80);

QPointF Polar(double r, double deg) {
  const double a = qDegreesToRadians(deg - 90);
  return {kSize / 2.0 + r * std::cos(a), kSize / 2.0 + r * std::sin(a)};
}
QColor Segment(int i) { return QColor::fromHsv(i * 360 / kSegments, 220, 250); }

void Png(const QString& path) {
  QImage img(kSize, kSize, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kTileColor);
  p.drawRoundedRect(QRectF(kTile, kTile, kSize - 2 * kTile, kSize - 2 * kTile), kCorner, kCorner);
  for (int i = 0; i < kSegments; ++i) {
    const double a0 = i * 360.0 / kSegments, a1 = (i + 1) * 360.0 / kSegments;
    QPainterPath seg;
    seg.moveTo(Polar(kInner, a0));
    seg.lineTo(Polar(kOuter, a0));
    seg.lineTo(Polar(kOuter, a1));  // short chords: twelve of them read as a circle at 256 px
    seg.lineTo(Polar(kInner, a1));
    seg.closeSubpath();
    p.setBrush(Segment(i));
    p.drawPath(seg);
  }
  p.setBrush(kLensColor);
  p.drawEllipse(QPointF(kSize / 2.0, kSize / 2.0), kLens, kLens);
  p.setBrush(kPupilColor);
  p.drawEllipse(QPointF(kSize / 2.0, kSize / 2.0), kPupil, kPupil);
  p.end();
  img.save(path);
}

void Svg(const QString& path) {
  QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                             "viewBox=\"0 0 %1 %1\">\n")
                  .arg(kSize);
  s += QStringLiteral("  <rect x=\"%1\" y=\"%1\" width=\"%2\" height=\"%2\" rx=\"%3\" fill=\"%4\"/>\n")
           .arg(kTile).arg(kSize - 2 * kTile).arg(kCorner).arg(kTileColor.name());
  auto pt = [](QPointF q) { return QStringLiteral("%1,%2").arg(q.x(), 0, 'f', 2).arg(q.y(), 0, 'f', 2); };
  for (int i = 0; i < kSegments; ++i) {
    const double a0 = i * 360.0 / kSegments, a1 = (i + 1) * 360.0 / kSegments;
    s += QStringLiteral("  <path d=\"M%1 L%2 L%3 L%4 Z\" fill=\"%5\"/>\n")
             .arg(pt(Polar(kInner, a0)), pt(Polar(kOuter, a0)), pt(Polar(kOuter, a1)), pt(Polar(kInner, a1)),
                  Segment(i).name());
  }
  s += QStringLiteral("  <circle cx=\"%1\" cy=\"%1\" r=\"%2\" fill=\"%3\"/>\n").arg(kSize / 2).arg(kLens).arg(kLensColor.name());
  s += QStringLiteral("  <circle cx=\"%1\" cy=\"%1\" r=\"%2\" fill=\"%3\"/>\n").arg(kSize / 2).arg(kPupil).arg(kPupilColor.name());
  s += QStringLiteral("</svg>\n");
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(s.toUtf8());
}
}  // namespace icon

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: make-logos OUTDIR\n");
    return 2;
  }
  for (int variant = 1; variant <= 12; ++variant) {
    // Variant 5 sits on the blue head and 9 on white text: both get a light word mark.
    const bool onBlue = variant == 5;
    QImage img(180, 22, QImage::Format_ARGB32);
    img.fill(onBlue ? QColor(0, 128, 255) : Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QConicalGradient wheel(QPointF(11, 11), 90 + 30 * variant);
    for (int i = 0; i <= 6; ++i) wheel.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 230, 255));
    p.setPen(Qt::NoPen);
    p.setBrush(wheel);
    p.drawEllipse(QRectF(1, 1, 20, 20));
    p.setBrush(onBlue ? QColor(0, 128, 255) : Qt::white);
    p.drawEllipse(QRectF(7, 7, 8, 8));
    QFont f("DejaVu Sans", 11, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(f);
    p.setPen(onBlue ? Qt::white : QColor(30, 60, 120));
    p.drawText(QRectF(28, 0, 150, 22), Qt::AlignVCenter | Qt::AlignLeft, "TAVOLUX");
    p.end();
    img.save(QStringLiteral("%1/logo%2.png").arg(argv[1]).arg(variant));
  }
  icon::Png(QStringLiteral("%1/tavolux-scope.png").arg(argv[1]));
  icon::Svg(QStringLiteral("%1/tavolux-scope.svg").arg(argv[1]));
  return 0;
}
