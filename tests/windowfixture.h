// A real main window on the offscreen platform, with message boxes answered
// and recorded, and a fresh settings store for each test.
#pragma once

#include "app/quillmotedlg.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "res/resource.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(QString::fromStdString(platform::ProfileFilePath()));
        boxes.clear();
        platform::SetMessageBoxHandler([this](const std::string& text, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
        g_rxLast = -1;
    }

    void TearDown() override
    {
        dlg.reset();
        platform::SetMessageBoxHandler(nullptr);
        CDialog::SetModalHandler(nullptr);
        g_rxLast = -1;
    }

    CQuillmoteDlg& Open()
    {
        dlg = std::make_unique<CQuillmoteDlg>();
        EXPECT_TRUE(dlg->Create());
        return *dlg;
    }

    // Bytes arrive as the receive thread hands them over: in reads of at most
    // 100 bytes, each stored by the receive buffer's own rule and, when stored,
    // notified.
    void Feed(const std::string& bytes)
    {
        for (std::size_t at = 0; at < bytes.size(); at += kRxChunkSize) {
            const int n = static_cast<int>(std::min<std::size_t>(kRxChunkSize, bytes.size() - at));
            if (StoreRxChunk(reinterpret_cast<const unsigned char*>(bytes.data() + at), n))
                dlg->OnCmdMsg(ID_RX_DATA);
        }
    }

    std::string Cell(int row, int col) { return dlg->m_list.GetItemText(row, col); }

    // The lamp as the screen shows it: the colour in the middle of control
    // 1018's rectangle in the window's backing store, after the event loop has
    // run. That is what the last real paints left there; grab() would repaint
    // the whole window first and so hide a lamp that was never redrawn.
    QColor PaintedLamp()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QWidget* lamp = dlg->m_statusText.GetSafeHwnd();
        QWidget* top = lamp->window();
        QBackingStore* store = top->backingStore();
        if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image) {
            ADD_FAILURE() << "no image backing store to read the lamp from";
            return {};
        }
        const QImage& shown = *static_cast<const QImage*>(store->paintDevice());
        const QPoint centre = lamp->mapTo(top, lamp->rect().center()) * top->devicePixelRatio();
        return shown.pixelColor(centre);
    }

    std::unique_ptr<CQuillmoteDlg> dlg;
    std::vector<std::string> boxes;
};
