/*
 * Opens a log on the calling thread and publishes its frames to the views while a LogLoader reads
 * in the background. Open polls the loader, switches the views at the first frame, and about every
 * 50 ms updates the banner and lets events run so that Cancel can be pressed. Once the loader has
 * finished, it collects the skip counts and any error, then sets the final banner or reports why
 * nothing was shown. Whether a log is shown is asked of the views, not stored here.
 */
#include "offline/offlinelog.h"

#include "offline/logloader.h"
#include "stream/viewsource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>

namespace offline {

QString BannerText(const QString& name, uint64_t frames, std::size_t skipped, std::size_t firstSkippedLine,
                   const std::string& reason, bool cancelled)
{
    const QLocale english(QLocale::English);
    // Both values go into one arg call, so a "%2" inside a file name is not taken for a
    // placeholder.
    QString text =
        QStringLiteral("Log: %1 \u2014 %2 frames").arg(name, english.toString(static_cast<qulonglong>(frames)));
    if (skipped > 0)
        text += QStringLiteral(" (%1 skipped, first at line %2: %3)")
                    .arg(english.toString(static_cast<qulonglong>(skipped)),
                         english.toString(static_cast<qulonglong>(firstSkippedLine)), QString::fromStdString(reason));
    if (cancelled)
        text += QStringLiteral(" \u2014 reading cancelled: only the beginning is shown");
    text += QStringLiteral(" \u2014 File > Back to Live shows the channel again");
    return text;
}

OfflineLog::OfflineLog(stream::ViewSource& views, std::function<void(bool)> shown)
    : m_views(views), m_shown(std::move(shown))
{}

bool OfflineLog::Shown() const
{
    return !m_views.Live();
}

void OfflineLog::AskAndOpen(QWidget* parent)
{
    const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Open Log"), QString(),
                                                      QStringLiteral("CAN logs (*.log *.asc);;All files (*)"));
    if (!path.isEmpty())
        Open(path, parent);
}

bool OfflineLog::Open(const QString& path, QWidget* parent)
{
    m_frames = 0;
    m_skipped = m_firstSkippedLine = 0;
    m_cancelled = false;
    m_error.clear();
    // The loader is local, so each return also stops and joins its worker.
    LogLoader loader;
    if (!loader.Start(QFile::encodeName(path).toStdString(), m_error)) {
        if (parent)
            QMessageBox::warning(parent, QStringLiteral("Open Log"), QString::fromStdString(m_error));
        return false;
    }
    const QString name = QFileInfo(path).fileName();

    std::unique_ptr<QProgressDialog> progress;
    if (parent) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Reading %1...").arg(name),
                                                     QStringLiteral("Cancel"), 0, 1000, parent);
        progress->setWindowTitle(QStringLiteral("Open Log"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(300);
        // All bytes can be read while batches still wait to be published; with these two on,
        // reaching 1000 would reset and hide the dialog too early.
        progress->setAutoReset(false);
        progress->setAutoClose(false);
        progress->setValue(0);
    }
    // At least 1, as an empty file would otherwise divide by zero in the progress value.
    const uint64_t total = std::max<uint64_t>(1, loader.FileBytes());
    std::vector<std::vector<frame::CanFrame>> batches;
    QElapsedTimer shown;
    shown.start();
    bool reading = true;
    bool showing = false;
    while (reading) {
        batches.clear();
        reading = loader.Take(batches);
        // The last Take returns false along with its batches, so they are still published before
        // the loop ends.
        for (const auto& batch : batches) {
            // The views switch at the first frame: a file that has none (any
            // text file) changes nothing.
            if (!batch.empty() && !showing) {
                // Set once, so the switch and m_shown(true) happen once per opening. For a file of
                // 2,400,000 bytes the estimate passed on is 100,001 frames.
                showing = true;
                // The shortest frame line of either format takes about 24 bytes.
                m_views.ShowLog(QStringLiteral("Log: %1 \u2014 reading...").arg(name).toStdString(),
                                loader.FileBytes() / 24 + 1);
                if (m_shown)
                    m_shown(true);
            }
            for (const frame::CanFrame& f : batch)
                m_views.PublishLog(f);
            m_frames += batch.size();
        }
        const bool cancel = (progress && progress->wasCanceled()) || (cancelHook && cancelHook(m_frames));
        // Cancel is sent once, and the loop goes on until Take returns false, so batches already
        // queued are still shown.
        if (cancel && !m_cancelled) {
            m_cancelled = true;
            loader.Cancel();
        }
        if (shown.elapsed() >= 50 || !reading) {
            // The views repaint and the dialog takes Cancel between batches.
            shown.restart();
            if (showing)
                m_views.SetBanner(QStringLiteral("Log: %1 \u2014 %2 frames, reading...")
                                      .arg(name, QLocale(QLocale::English).toString(static_cast<qulonglong>(m_frames)))
                                      .toStdString());
            if (progress)
                progress->setValue(static_cast<int>(loader.BytesRead() * 1000 / total));
            QApplication::processEvents();
        }
        // Sleeps only when nothing came; after a batch the worker may have been waiting for room,
        // so Take is called again at once.
        if (reading && batches.empty())
            QThread::usleep(2000);
    }
    // Readable now without a lock, because Take returned false and joined the worker.
    const record::LogFrames& summary = loader.Summary();
    m_skipped = summary.skipped;
    m_firstSkippedLine = summary.firstSkippedLine;
    if (!loader.Error().empty())
        m_error = loader.Error();
    if (!showing) {
        if (progress)
            progress->close();
        if (m_cancelled)
            return false; // the user's own doing: nothing to tell
        // A read error keeps its own text; this one is for a file read to its end without a frame.
        if (m_error.empty()) {
            const QLocale english(QLocale::English);
            QString text = QStringLiteral("%1 holds no CAN frames: the views are left as they were.").arg(name);
            if (m_skipped > 0)
                text += QStringLiteral(" %1 lines were skipped, the first at line %2: %3.")
                            .arg(english.toString(static_cast<qulonglong>(m_skipped)),
                                 english.toString(static_cast<qulonglong>(m_firstSkippedLine)),
                                 QString::fromStdString(summary.firstSkipReason));
            m_error = text.toStdString();
        }
        if (parent)
            QMessageBox::warning(parent, QStringLiteral("Open Log"), QString::fromStdString(m_error));
        return false;
    }
    m_views.SetBanner(
        BannerText(name, m_frames, m_skipped, m_firstSkippedLine, summary.firstSkipReason, m_cancelled).toStdString());
    if (progress)
        progress->close();
    // A read error after the first frame is told, but the part already read stays shown and the
    // result is true, so callers must look at Error() as well.
    if (!m_error.empty() && parent)
        QMessageBox::warning(parent, QStringLiteral("Open Log"), QString::fromStdString(m_error));
    return true;
}

void OfflineLog::BackToLive()
{
    // m_shown is told only of a real change, and after the views were switched.
    if (m_views.Live())
        return;
    m_views.BackToLive();
    if (m_shown)
        m_shown(false);
}

} // namespace offline
