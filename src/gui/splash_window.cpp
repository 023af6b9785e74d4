/*
 * Supplies the splash window's picture and shows it until a watched main window becomes visible.
 * The picture is loaded from the program's skin folder, or else a built-in cover is painted. The
 * constructor picks and centres the picture, paintEvent only draws it, and a one-second timer does
 * the closing.
 */
#include "gui/splash_window.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include "platform/paths.h"

namespace quillon {

QPixmap BuiltInCover(bool starting) {
  constexpr int kWidth = 399;
  constexpr int kHeight = 239;
  QPixmap pixmap(kWidth, kHeight);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, kWidth, kHeight);
  sky.setColorAt(0, QColor(28, 64, 112));
  sky.setColorAt(1, QColor(46, 132, 80));
  painter.fillRect(pixmap.rect(), sky);

  // A strip of film running across, under a quill.
  painter.setPen(Qt::NoPen);
  // A band from y 120 to 180; holes every 18 pixels from x 6, along its top and bottom edges, make
  // the sprockets.
  painter.setBrush(QColor(20, 24, 32, 200));
  painter.drawRect(QRectF(0, 120, kWidth, 60));
  painter.setBrush(QColor(235, 240, 245, 220));
  for (int x = 6; x < kWidth; x += 18) {
    painter.drawRoundedRect(QRectF(x, 125, 9, 7), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(x, 168, 9, 7), 1.5, 1.5);
  }
  // Five frames with hues 200, 230, 260, 290 and 320; the last spans x 324 to 390, inside the 399
  // width.
  for (int i = 0; i < 5; ++i) {
    painter.setBrush(QColor::fromHsv((200 + i * 30) % 360, 120, 235));
    painter.drawRect(QRectF(12 + i * 78, 136, 66, 29));
  }
  // Two curves from (300, 18) to (322, 150) and back close the vane; the line drawn after it is
  // the shaft.
  QPainterPath quill;
  quill.moveTo(300, 18);
  quill.cubicTo(360, 30, 370, 90, 322, 150);
  quill.cubicTo(318, 120, 300, 80, 300, 18);
  painter.setBrush(QColor(250, 250, 245));
  painter.drawPath(quill);
  painter.setPen(QPen(QColor(200, 170, 90), 2.5));
  painter.drawLine(QPointF(301, 22), QPointF(324, 160));

  painter.setPen(Qt::white);
  QFont title("DejaVu Sans", 30, QFont::Bold);
  painter.setFont(title);
  painter.drawText(QRectF(24, 30, 280, 50), Qt::AlignLeft | Qt::AlignVCenter, "Quillon");
  QFont line("DejaVu Sans", 10);
  painter.setFont(line);
  painter.drawText(QRectF(26, 80, 300, 24), Qt::AlignLeft | Qt::AlignVCenter, "Video and audio batch converter");
  if (starting) painter.drawText(QRectF(26, 200, 360, 24), Qt::AlignLeft | Qt::AlignVCenter, "Starting...");
  return pixmap;
}

TfrmCover::TfrmCover(const QWidget* mainWindow)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), mainWindow_(mainWindow) {
  setObjectName("frmCover");
  const QString file = QString::fromStdString(ExecutableFolder() + "skin/quilloncover.jpg");
  // A missing or unreadable file falls back to the built-in cover, so the window always has a
  // picture to size itself to.
  if (!QFile::exists(file) || !picture_.load(file)) picture_ = BuiltInCover();
  setFixedSize(picture_.size());
  // Centred on the screen's available area; with no screen the window stays where it was created.
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  auto* timer = new QTimer(this);
  timer->setInterval(1000);
  // With no window to watch, the timer never closes the splash; the timer belongs to the window
  // and stops with it.
  connect(timer, &QTimer::timeout, this, [this] {
    if (mainWindow_ && mainWindow_->isVisible()) close();
  });
  timer->start();
}

void TfrmCover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

}  // namespace quillon
