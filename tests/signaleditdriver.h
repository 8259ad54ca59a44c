// Drives a signal editor (the Send Frame dialog's, the transmit list's) as the
// user does: a message's name typed and taken with Enter, values typed into
// the table's cells, value descriptions picked by name.
#pragma once

#include "signaledit/signaleditor.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <string>

struct SignalEditDriver {
    signaledit::SignalEditor& editor;
    using E = signaledit::SignalEditor;

    QComboBox* Box() const { return editor.MessageCombo(); }
    QTableWidget* Table() const { return editor.SignalTable(); }

    // Typed into the message box and taken with Enter (the keys go to the box,
    // which has the focus; Enter there never reaches a default button).
    void ChooseMessage(const char* name)
    {
        Box()->lineEdit()->selectAll();
        QTest::keyClicks(Box(), name);
        Box()->completer()->popup()->hide();
        QTest::keyClick(Box(), Qt::Key_Return);
    }

    int Row(const QString& signal) const
    {
        for (int r = 0; r < Table()->rowCount(); ++r)
            if (Table()->item(r, E::kColName)->text() == signal)
                return r;
        return -1;
    }

    std::string Value(const QString& signal) const
    {
        const int r = Row(signal);
        if (r < 0)
            return "(no row)";
        if (auto* box = qobject_cast<QComboBox*>(Table()->cellWidget(r, E::kColValue)))
            return box->currentText().toStdString();
        return Table()->item(r, E::kColValue)->text().toStdString();
    }

    // "name=value " for each row, as shown.
    std::string Rows() const
    {
        std::string rows;
        for (int r = 0; r < Table()->rowCount(); ++r) {
            const QString name = Table()->item(r, E::kColName)->text();
            rows += name.toStdString() + "=" + Value(name) + " ";
        }
        return rows;
    }

    // A value typed into a plain cell's editor and taken with Enter.
    void Type(const QString& signal, const QString& text)
    {
        const int r = Row(signal);
        ASSERT_GE(r, 0) << signal.toStdString();
        QTableWidgetItem* item = Table()->item(r, E::kColValue);
        Table()->setCurrentItem(item);
        Table()->editItem(item);
        auto* edit = qobject_cast<QLineEdit*>(Table()->indexWidget(Table()->indexFromItem(item)));
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // A value description's name typed into the signal's combo box and taken with Enter.
    void Pick(const QString& signal, const char* name)
    {
        const int r = Row(signal);
        ASSERT_GE(r, 0) << signal.toStdString();
        auto* box = qobject_cast<QComboBox*>(Table()->cellWidget(r, E::kColValue));
        ASSERT_NE(box, nullptr);
        box->lineEdit()->selectAll();
        QTest::keyClicks(box, name);
        QTest::keyClick(box, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
};
