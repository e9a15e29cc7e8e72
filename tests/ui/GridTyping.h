// Typing into a cell of a grid as the operator does: the cell's editor opens, each key goes
// to it, Return closes it.
#pragma once

#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace zelvanor::test {

inline void TypeIntoCell(QTableWidget *grid, int row, int column, const QString &text)
{
    grid->setCurrentCell(row, column);
    QTableWidgetItem *item = grid->item(row, column);
    ASSERT_NE(item, nullptr);
    grid->editItem(item);
    QLineEdit *editor = nullptr;
    for (QLineEdit *e : grid->viewport()->findChildren<QLineEdit *>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr) << "no editor for cell " << row << "," << column;
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

} // namespace zelvanor::test
