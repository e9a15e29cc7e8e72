// LiveEditDelegate: a grid cell editor that hands every keystroke to the grid at once, so
// that a grid's change handler sees the text as the operator types it, as the windows'
// edits do. GUI thread only.
#pragma once

#include <QStyledItemDelegate>

namespace zelvanor {

class LiveEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace zelvanor
