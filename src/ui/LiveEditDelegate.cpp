/*
 * Makes a cell's line-edit editor commit its text on every keystroke, not only when the cell is
 * left.
 */
#include "ui/LiveEditDelegate.h"

#include <QLineEdit>

namespace zelvanor {

QWidget *LiveEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        // createEditor is const, but the delegate itself must emit commitData, hence the cast.
        auto *self = const_cast<LiveEditDelegate *>(this);
        connect(line, &QLineEdit::textEdited, self, [self, line] { emit self->commitData(line); });
    }
    return editor;
}

} // namespace zelvanor
