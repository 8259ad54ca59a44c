// Drives a signal editor (the Send Frame dialog's, the transmit list's) as the
// user does: a message's name typed and taken with Enter, values (numbers or
// value descriptions' names) typed into the cell clicked, keys sent where the
// focus is. The window must be active.
#pragma once

#include "signaledit/signaleditor.h"

#include <QAbstractItemView>
#include <QApplication>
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
// multiplexor in byte 0, a 29-bit identifier. Lamps: two signals with names in
// a row (bits 0-1, 2-3), then a number in byte 1.
inline const char* const kSendByValueDbc = R"(VERSION ""
BU_: ECU
BO_ 256 Engine: 4 ECU
 SG_ Speed : 7|16@0+ (0.01,0) [0|300] "km/h" ECU
 SG_ Gear : 24|4@1+ (1,0) [0|0] "" ECU
BO_ 2566844672 Pages: 3 ECU
 SG_ Page M : 0|8@1+ (1,0) [0|0] "" ECU
 SG_ PageA m0 : 8|16@1+ (1,0) [0|0] "" ECU
 SG_ PageB m1 : 8|8@1- (0.5,-10) [0|0] "" ECU
BO_ 512 Lamps: 2 ECU
 SG_ Left : 0|2@1+ (1,0) [0|0] "" ECU
 SG_ Right : 2|2@1+ (1,0) [0|0] "" ECU
 SG_ Level : 8|8@1+ (0.5,0) [0|100] "%" ECU
BA_DEF_ BO_ "GenMsgCycleTime" INT 0 10000;
BA_DEF_ SG_ "GenSigStartValue" INT 0 100000;
BA_DEF_DEF_ "GenSigStartValue" 0;
BA_ "GenMsgCycleTime" BO_ 256 50;
BA_ "GenSigStartValue" SG_ 256 Speed 1234;
BA_ "GenSigStartValue" SG_ 256 Gear 3;
VAL_ 256 Gear 0 "P" 1 "R" 2 "N" 3 "D" ;
VAL_ 512 Left 0 "Off" 1 "On" 2 "Blink" ;
VAL_ 512 Right 0 "Off" 1 "On" 2 "Blink" ;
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

    // The keys go where the focus is, as the user's do.
    static QWidget* Focus() { return QApplication::focusWidget(); }
    static void Keys(const QString& text)
    {
        for (const QChar c : text) // each where the focus is by then
            QTest::keyClicks(Focus(), QString(c));
    }
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Focus(), key, modifiers);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The editor open on the value cells with the focus: the signal's row; -1 none.
    int Editing() const
    {
        for (int r = 0; r < Table()->rowCount(); ++r) {
            QWidget* open = Table()->indexWidget(Table()->model()->index(r, E::kColValue));
            if (open && Focus() && (Focus() == open || open->isAncestorOf(Focus())))
                return r;
        }
        return -1;
    }

    // The table's window active again: the offscreen platform leaves no window
    // active once a popup (the message box's completion) has gone.
    void Activate() const
    {
        if (!Table()->isActiveWindow()) {
            Table()->window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(Table()->window()));
        }
    }

    // A name typed into the message box and not taken (its completion's list closed).
    void TypeMessage(const char* text)
    {
        Box()->setFocus();
        Box()->lineEdit()->selectAll();
        Keys(text);
        Box()->completer()->popup()->hide();
        ASSERT_NO_FATAL_FAILURE(Activate());
    }

    // Esc while a name is typed into the message box drops it and `window` stays;
    // Esc again, nothing being edited, is the window's: it closes.
    void ExpectEscDropsATypedNameThenCloses(const QWidget& window)
    {
        const QString chosen = Box()->currentText();
        ASSERT_NO_FATAL_FAILURE(TypeMessage("Eng"));
        Key(Qt::Key_Escape);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(Box()->currentText(), chosen);
        Key(Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
    }

    // A click on a signal's value opens its editor.
    void Click(const QString& signal)
    {
        const int r = Row(signal);
        ASSERT_GE(r, 0) << signal.toStdString();
        ASSERT_NO_FATAL_FAILURE(Activate());
        const QRect cell = Table()->visualItemRect(Table()->item(r, E::kColValue));
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, {}, cell.center());
        QCoreApplication::processEvents();
        ASSERT_EQ(Editing(), r) << signal.toStdString() << ": no editor with the focus after a click";
    }

    // A value, a number or a value description's name, typed into the signal's
    // cell clicked and taken with Enter.
    void Type(const QString& signal, const QString& text)
    {
        ASSERT_NO_FATAL_FAILURE(Click(signal));
        Keys(text);
        Key(Qt::Key_Return);
        ASSERT_EQ(Editing(), -1) << signal.toStdString() << ": Enter did not take " << text.toStdString();
    }
};
