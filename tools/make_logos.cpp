// Developer tool: draws the program's own logo bitmaps logo1.png .. logo12.png (a colour-wheel
// emblem and the word mark), one per branding variant.
//   make-logos OUTDIR
#include <QConicalGradient>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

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
  return 0;
}
