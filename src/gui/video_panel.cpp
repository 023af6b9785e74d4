/*
 * Shows the player's output in a widget. The player calls the private surface from its own thread
 * with pictures or waveforms, which are stored under one mutex. The widget paints whatever was
 * stored last, on the user-interface thread. While one repaint request is still queued, further
 * handoffs post no other, so a burst of pictures leads to one update. The resize handler copies
 * the widget's size into atomics, which the surface reports back to the player as its client size.
 */
#include "gui/video_panel.h"

#include <QPainter>
#include <QPointer>

#include "gui/bitmap_image.h"

namespace quillon {

class TVideoPanel::TSurface : public TDisplaySurface {
public:
  explicit TSurface(TVideoPanel& panel) : panel_(&panel) {}

  // Only the mode's size is kept; Paint uses it to scale the player's rectangle. Any mode is
  // accepted, and the third argument is ignored.
  bool SetVideoMode(int width, int height, const std::string&) override {
    std::lock_guard lock(mutex_);
    modeWidth_ = width;
    modeHeight_ = height;
    return true;
  }

  // Converted here, on the player's thread; the newest replaces whatever the panel has not
  // painted yet.
  void ShowPicture(const TYuvPicture& picture, const TPictureRect& rect) override {
    {
      std::lock_guard lock(mutex_);
      // The conversion runs inside the lock, so Paint, which takes the same lock, never draws a
      // half-converted bitmap.
      YuvToBitmap(picture, picture_);
      rect_ = rect;
      // A picture drops any waveform, and ShowWaveform empties the picture, so only the latest
      // kind is kept for Paint to choose.
      waveform_.clear();
      showing_ = true;
      // Counts every picture handed over, including those replaced before they were painted.
      ++received_;
    }
    // Called outside the lock, so the queued update never waits on the conversion.
    RequestPaint();
  }

  void ShowWaveform(const std::vector<std::vector<int16_t>>& channels) override {
    {
      std::lock_guard lock(mutex_);
      waveform_ = channels;
      picture_.SetSize(0, 0);
      showing_ = true;
    }
    RequestPaint();
  }

  // Reads the atomics set by resizeEvent; both are 0 until the widget's first resize.
  void ClientSize(int& width, int& height) const override {
    width = width_;
    height = height_;
  }

  void Release() override {}

  void Clear() {
    std::lock_guard lock(mutex_);
    picture_.SetSize(0, 0);
    waveform_.clear();
    showing_ = false;
  }

  // The whole area is filled black first, so anything outside the scaled target stays black; the
  // lock is taken only for the stored state.
  void Paint(QPainter& painter, const QRect& area) {
    painter.fillRect(area, Qt::black);
    std::lock_guard lock(mutex_);
    if (!picture_.Empty() && modeWidth_ > 0 && modeHeight_ > 0) {
      // The player placed the picture on a surface of the mode's size; the panel may be another.
      const double sx = static_cast<double>(area.width()) / modeWidth_;
      const double sy = static_cast<double>(area.height()) / modeHeight_;
      const QRectF target(rect_.X * sx, rect_.Y * sy, rect_.Width * sx, rect_.Height * sy);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(target, WrapBitmap(picture_));
    } else if (!waveform_.empty()) {
      painter.setPen(QColor(80, 220, 120));
      // Each channel gets an equal horizontal band; with two channels and a height of 330, band is
      // 165 and the middles sit at 82.5 and 247.5.
      const double band = static_cast<double>(area.height()) / static_cast<double>(waveform_.size());
      for (size_t c = 0; c < waveform_.size(); ++c) {
        const std::vector<int16_t>& samples = waveform_[c];
        if (samples.empty()) continue;
        const double middle = band * (static_cast<double>(c) + 0.5);
        QPolygonF line;
        for (size_t i = 0; i < samples.size(); ++i) {
          line << QPointF(static_cast<double>(i) * area.width() / static_cast<double>(samples.size()),
                          middle - samples[i] * band / 65536.0);
        }
        painter.drawPolyline(line);
      }
    }
  }

  int Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  bool Showing() const {
    std::lock_guard lock(mutex_);
    return showing_;
  }

  std::atomic<int> width_{0};
  std::atomic<int> height_{0};

private:
  void RequestPaint() {
    // exchange returns the old flag, so only the first caller after a paint posts; the others
    // return at once.
    if (paintPosted_.exchange(true)) return;
    QPointer<TVideoPanel> panel = panel_;
    QMetaObject::invokeMethod(
        panel_,
        [this, panel] {
          // The flag is cleared before update, so a picture arriving after this point posts a new
          // request instead of being skipped.
          paintPosted_ = false;
          if (panel) panel->update();
        },
        Qt::QueuedConnection);
  }

  TVideoPanel* panel_;
  mutable std::mutex mutex_;
  TBitmap24 picture_;
  TPictureRect rect_;
  std::vector<std::vector<int16_t>> waveform_;
  int modeWidth_ = 0;
  int modeHeight_ = 0;
  int received_ = 0;
  bool showing_ = false;
  std::atomic<bool> paintPosted_{false};
};

TVideoPanel::TVideoPanel(QWidget* parent) : QWidget(parent), surface_(std::make_unique<TSurface>(*this)) {
  // Paint covers the whole widget in black itself, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

TVideoPanel::~TVideoPanel() = default;

TDisplaySurface& TVideoPanel::Surface() { return *surface_; }

void TVideoPanel::Clear() {
  surface_->Clear();
  update();
}

int TVideoPanel::PicturesReceived() const { return surface_->Received(); }

bool TVideoPanel::HasPicture() const { return surface_->Showing(); }

void TVideoPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  surface_->Paint(painter, rect());
}

void TVideoPanel::resizeEvent(QResizeEvent* event) {
  // Atomics, because ClientSize is read on the player's thread.
  surface_->width_ = width();
  surface_->height_ = height();
  QWidget::resizeEvent(event);
}

}  // namespace quillon
