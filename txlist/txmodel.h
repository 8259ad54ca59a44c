// The transmit list as a table: the rows' settings, editable while the list
// is stopped, and their counters.
#pragma once

#include <QAbstractTableModel>

namespace stream {
class DatabaseSet;
}

namespace txlist {

class TransmitList;

class TxModel : public QAbstractTableModel {
public:
    enum Column {
        kOn,
        kId,
        kMessage,
        kExtended,
        kRemote,
        kLength,
        kData,
        kPeriod,
        kCount,
        kSent,
        kAcked,
        kRefused,
        kLate,
        kColumns
    };

    // With `databases`, the Message column names each row's frame.
    explicit TxModel(TransmitList& list, stream::DatabaseSet* databases = nullptr, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The rows changed in number (added, removed, loaded).
    void Reset();
    // Rows were changed other than through setData, or the names they show.
    void RowsChanged();
    // The counters are repainted (a few times a second, while shown).
    void RefreshCounters();

    // Why the last edit was refused; empty when it was taken.
    QString lastError;

private:
    bool Edit(const QModelIndex& index, const QVariant& value, int role);
    TransmitList& m_list;
    stream::DatabaseSet* m_databases;
};

} // namespace txlist
