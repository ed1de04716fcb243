/*
 * Paints the list's cells by hand instead of through the style's item painting: paint fills the
 * background, places the picture from RowImage, then draws either a progress bar or elided text.
 * What a cell shows comes from its display text and the two item data roles. sizeHint repeats the
 * offsets paint uses, so a margin changed in one must be changed in the other.
 */
#include "desktop/tasks/TaskRowDelegate.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tasks {

namespace {

// One colour per picture; the shapes tell protocol, state and schedule apart.
QColor ImageColor(int index) {
  switch (index) {
    case 0: return QColor(70, 130, 180);   // FTP
    case 4: return QColor(34, 139, 34);    // FTPS
    case 14: return QColor(128, 0, 128);   // SFTP
    case 1: return QColor(50, 205, 50);    // online, processing
    case 2: return QColor(128, 128, 128);  // offline
    case 5: return QColor(255, 165, 0);    // paused
    case 7: return QColor(30, 144, 255);   // download
    case 8: return QColor(255, 99, 71);    // upload
    case 9:
    case 10: return QColor(218, 165, 32);
    case 11: return QColor(0, 191, 255);    // connecting
    case 15: return QColor(169, 169, 169);  // waiting
    case 16: return QColor(0, 128, 0);      // success
    case 17: return QColor(220, 20, 60);    // failed
    case 3:
    case 12:
    case 13:
    case 18: return QColor(72, 61, 139);  // schedules
    // Index 6, the page, gets its grey here, as does an index without a case.
    default: return QColor(105, 105, 105);
  }
}

}  // namespace

// The static cache has no lock: call this from the GUI thread only, where QPixmap belongs.
QPixmap RowImage(int index) {
  static QHash<int, QPixmap> cache;
  auto found = cache.constFind(index);
  if (found != cache.constEnd()) return *found;
  QPixmap pixmap(16, 16);
  // A new pixmap has undefined pixels; clearing them lets the row's background show around the
  // shape.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ImageColor(index));
  if (index == 0 || index == 4 || index == 14) {
    p.drawRoundedRect(QRectF(1, 3, 14, 10), 2, 2);  // a server
  } else if (index == 3 || index == 12 || index == 13 || index == 18) {
    p.drawEllipse(QRectF(1, 1, 14, 14));  // a clock face
    p.setPen(QPen(Qt::white, 1.5));
    p.drawLine(QPointF(8, 8), QPointF(8, 4));
    p.drawLine(QPointF(8, 8), QPointF(11, 8));
  } else if (index == 6) {
    p.drawRect(QRectF(3, 1, 10, 14));  // a page
  } else {
    p.drawEllipse(QRectF(2, 2, 12, 12));  // a state lamp
  }
  // Ended before the copies are made, so that the cache and the caller can share the finished
  // pixels.
  p.end();
  cache.insert(index, pixmap);
  return pixmap;
}

void PaintProgressBar(QPainter* painter, const QRect& cell, int percent) {
  const QRect frame = cell.adjusted(1, 1, -1, -1);
  painter->fillRect(frame, Qt::white);
  painter->setPen(QColor(128, 128, 128));
  painter->setBrush(Qt::NoBrush);
  // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the
  // shrinking.
  painter->drawRect(frame.adjusted(0, 0, -1, -1));
  const int left = frame.left() + 2;
  // A cell 100 wide gives a frame of 98: at 50 % the fill is 49 - 3 = 46 pixels wide, at 100 % it
  // is 95 and ends just inside the outline. Up to 4 % the result is not above left, and max keeps
  // the width at 0.
  const int right = std::max(left, left + frame.width() * percent / 100 - 3);
  // Right edge exclusive: at 0 % the bar is empty.
  painter->fillRect(QRect(left, frame.top() + 2, right - left, frame.height() - 4), QColor(50, 205, 50));
  painter->setPen(QColor(79, 79, 47));
  const int labelLeft = left + frame.width() / 2 - (percent < 10 ? 8 : 12);
  painter->drawText(QRect(QPoint(labelLeft, frame.top() + 1), frame.bottomRight()), Qt::AlignLeft | Qt::AlignTop,
                    QString::number(percent) + '%');
}

// The pen and brush set here, also by PaintProgressBar, are undone by the closing restore, so they
// don't leak into the next cell.
void TaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  const bool selected = option.state & QStyle::State_Selected;
  const bool focused = option.widget && option.widget->hasFocus();
  QColor text = option.palette.color(QPalette::Text);
  QColor background = index.row() % 2 ? QColor(245, 245, 245) : option.palette.color(QPalette::Base);
  if (selected) {
    text = Qt::white;
    background = focused ? option.palette.color(QPalette::Highlight) : QColor(128, 128, 128);
  }
  painter->fillRect(option.rect, background);

  const int image = index.data(kImageRole).isValid() ? index.data(kImageRole).toInt() : -1;
  if (image >= 0) painter->drawPixmap(option.rect.left() + 2, option.rect.top() + 1, RowImage(image));

  // The 16-pixel picture starts at 2 and ends at 18, which leaves a gap of 4 before text at 22.
  const QRect textRect = option.rect.adjusted(image >= 0 ? 22 : 2, 2, -8, 0);
  const QVariant progress = index.data(kProgressRole);
  // 0 already counts as a transfer and draws an empty bar; -1 or no value falls through to the
  // text.
  if (index.column() == 3 && progress.isValid() && progress.toInt() >= 0) {
    PaintProgressBar(painter, option.rect, progress.toInt());
  } else {
    painter->setPen(text);
    const QString elided =
        option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, elided);
  }
  painter->restore();
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(std::max(size.height(), 20));
  // As paint lays the cell out: the picture, the whole text and the right margin.
  const bool image = index.data(kImageRole).isValid() && index.data(kImageRole).toInt() >= 0;
  // A text 50 wide with a picture asks for 22 + 50 + 10 = 82; paint takes off 22 and 8, leaving
  // 52, so the text is not elided.
  size.setWidth((image ? 22 : 2) + option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 10);
  return size;
}

}  // namespace tasks
