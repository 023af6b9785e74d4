#pragma once

#include <QWidget>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/bitmap.h"
#include "player/display_surface.h"

namespace quillon {

// The preview's display panel: black, with the player's latest picture drawn fitted into the
// place the player gave it. Its surface takes pictures on the player's thread and keeps only the
// latest one; the panel paints it on the user-interface thread.
class TVideoPanel : public QWidget {
  Q_OBJECT

public:
  explicit TVideoPanel(QWidget* parent = nullptr);
  ~TVideoPanel() override;

  TDisplaySurface& Surface();
  // Forgets the picture: the panel is black again.
  void Clear();
  // Pictures handed over so far, and whether one is on show now.
  int PicturesReceived() const;
  bool HasPicture() const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  class TSurface;
  std::unique_ptr<TSurface> surface_;
};

}  // namespace quillon
