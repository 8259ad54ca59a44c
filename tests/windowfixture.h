// A real main window on the offscreen platform, with message boxes answered
// and recorded, and a fresh settings store for each test.
#pragma once

#include "app/quillmotedlg.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "res/resource.h"

#include <QFile>
#include <QImage>
#include <QWidget>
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

    // Bytes arrive as the receive thread hands them over: appended, then notified.
    void Feed(const std::string& bytes)
    {
        ASSERT_LT(g_rxLast + static_cast<int>(bytes.size()) + 1, kRxBufferSize);
        std::memcpy(g_rxBuffer + g_rxLast + 1, bytes.data(), bytes.size());
        g_rxLast += static_cast<int>(bytes.size());
        dlg->OnCmdMsg(ID_RX_DATA);
    }

    std::string Cell(int row, int col) { return dlg->m_list.GetItemText(row, col); }

    // The lamp as it is painted: the colour at the middle of control 1018's rectangle.
    QColor PaintedLamp()
    {
        CRect rc;
        dlg->m_statusText.GetWindowRect(&rc);
        dlg->ScreenToClient(&rc);
        const QImage img = dlg->m_statusText.GetSafeHwnd()->parentWidget()->grab().toImage();
        return img.pixelColor((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }

    std::unique_ptr<CQuillmoteDlg> dlg;
    std::vector<std::string> boxes;
};
