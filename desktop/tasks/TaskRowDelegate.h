#pragma once
// Draws the task list's rows: alternating background, one picture per column, elided texts, and
// a progress bar in place of the schedule text while a file is transferred.
#include <QPixmap>
#include <QStyledItemDelegate>

namespace tasks {

// Item data roles the list stores per column.
inline constexpr int kImageRole = Qt::UserRole;         // image index of the column's picture
inline constexpr int kProgressRole = Qt::UserRole + 1;  // column 3: 0-100, or -1 for no transfer

// The picture of an image index (16 x 16), drawn once and kept.
QPixmap RowImage(int index);

class TaskRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Draws the progress bar of percentage p into the cell rectangle.
void PaintProgressBar(QPainter* painter, const QRect& cell, int percent);

}  // namespace tasks
