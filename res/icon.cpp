// Icon 128: a rounded tile with the two wires of a CAN bus and one frame
// travelling on them. Drawn from vectors, so it stays crisp at 16 pixels.
#include "res/resource.h"
#include "res/resources.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace res {
namespace {

QImage Render(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.18, s * 0.18);
    p.fillPath(tile, QColor(0x1f, 0x4e, 0x79));
    // CAN_H and CAN_L: two light wires.
    // Whole-pixel wires on pixel centres stay sharp at 16 pixels.
    const int w = std::max(1, qRound(s / 12));
    const qreal half = (w % 2) ? 0.5 : 0.0;
    p.setPen(QPen(QColor(0xe8, 0xf1, 0xf8), w, Qt::SolidLine, Qt::FlatCap));
    const qreal y1 = qRound(s * 0.36) + half;
    const qreal y2 = qRound(s * 0.64) + half;
    p.drawLine(QPointF(s * 0.12, y1), QPointF(s * 0.88, y1));
    p.drawLine(QPointF(s * 0.12, y2), QPointF(s * 0.88, y2));
    // The frame: a bright block bridging both wires.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf5, 0xa6, 0x23));
    p.drawRoundedRect(QRectF(qRound(s * 0.40), qRound(s * 0.25), qRound(s * 0.22), qRound(s * 0.50)), s * 0.05,
                      s * 0.05);
    return img;
}

} // namespace

HICON AppIcon()
{
    static const QIcon* icon = [] {
        auto* i = new QIcon;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            i->addPixmap(QPixmap::fromImage(Render(size)));
        platform::RegisterIcon(IDR_MAINFRAME, i);
        return i;
    }();
    return icon;
}

bool SaveAppIconPng(int size, const std::string& path)
{
    return Render(size).save(QString::fromStdString(path), "PNG");
}

} // namespace res
