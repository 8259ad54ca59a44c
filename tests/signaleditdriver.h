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

// Engine: Speed in bytes 0-1, byte 2 and the high nibble of byte 3 no signal's,
// Gear (with names) in the low nibble of byte 3, sent every 50 ms. Pages: a
// multiplexor in byte 0, a 29-bit identifier.
inline const char* const kSendByValueDbc = R"(VERSION ""
BU_: ECU
BO_ 256 Engine: 4 ECU
 SG_ Speed : 7|16@0+ (0.01,0) [0|300] "km/h" ECU
 SG_ Gear : 24|4@1+ (1,0) [0|0] "" ECU
BO_ 2566844672 Pages: 3 ECU
 SG_ Page M : 0|8@1+ (1,0) [0|0] "" ECU
 SG_ PageA m0 : 8|16@1+ (1,0) [0|0] "" ECU
 SG_ PageB m1 : 8|8@1- (0.5,-10) [0|0] "" ECU
BA_DEF_ BO_ "GenMsgCycleTime" INT 0 10000;
BA_DEF_ SG_ "GenSigStartValue" INT 0 100000;
BA_DEF_DEF_ "GenSigStartValue" 0;
BA_ "GenMsgCycleTime" BO_ 256 50;
BA_ "GenSigStartValue" SG_ 256 Speed 1234;
BA_ "GenSigStartValue" SG_ 256 Gear 3;
VAL_ 256 Gear 0 "P" 1 "R" 2 "N" 3 "D" ;
)";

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
