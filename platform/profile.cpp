#include "platform/profile.h"

#include <QSettings>
#include <QString>

#include <optional>

namespace platform {
namespace {

std::string& AppName()
{
    static std::string name = "quillmote";
    return name;
}

// A fresh QSettings per call: it re-reads the file, so another process's change
// (the simulated adapter registering its port) is seen at once. Each sync takes
// the store's lock file, merges with what is on disk, and writes the whole file
// to a temporary file in the same folder that replaces the old one by a rename:
// a crash or a power cut leaves the old file or the new one, never part of one.
// Atomic sync is Qt's default; it is asked for here so that no fallback ever
// writes the file in place (a store that cannot be replaced is not written).
class Store : public QSettings {
public:
    Store()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromUtf8(kProfileOrganisation),
                    QString::fromStdString(AppName()))
    {
        setAtomicSyncRequired(true);
    }
};

// The store of the thread's ProfileBatch, when one is alive.
thread_local Store* t_batch = nullptr;

// The batch's store, or a fresh one kept in `own`.
Store& Open(std::optional<Store>& own)
{
    if (t_batch)
        return *t_batch;
    own.emplace();
    return *own;
}

// A batch writes once, at its end.
void Sync(Store& s)
{
    if (&s != t_batch)
        s.sync();
}

QString Key(const char* section, const char* key)
{
    return QString::fromUtf8(section) + QLatin1Char('/') + QString::fromUtf8(key);
}

} // namespace

void SetProfileApplication(const std::string& name)
{
    AppName() = name.empty() ? std::string("quillmote") : name;
}

const std::string& ProfileApplication()
{
    return AppName();
}

int GetProfileInt(const char* section, const char* key, int def)
{
    std::optional<Store> own;
    Store& s = Open(own);
    if (s.status() != QSettings::NoError)
        return def;
    const QVariant v = s.value(Key(section, key));
    if (!v.isValid())
        return def;
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    // Values are stored as 32-bit words; an unsigned rendering of a negative number reads back as it was.
    if (!ok || n < -2147483648LL || n > 4294967295LL)
        return def;
    return static_cast<int>(static_cast<quint32>(n));
}

void WriteProfileInt(const char* section, const char* key, int value)
{
    std::optional<Store> own;
    Store& s = Open(own);
    s.setValue(Key(section, key), value);
    Sync(s);
}

std::string GetProfileString(const char* section, const char* key, const std::string& def)
{
    std::optional<Store> own;
    Store& s = Open(own);
    const QVariant v = s.value(Key(section, key));
    if (!v.isValid())
        return def;
    return v.toString().toStdString();
}

void WriteProfileString(const char* section, const char* key, const std::string& value)
{
    std::optional<Store> own;
    Store& s = Open(own);
    s.setValue(Key(section, key), QString::fromStdString(value));
    Sync(s);
}

void RemoveProfileEntry(const char* section, const char* key)
{
    std::optional<Store> own;
    Store& s = Open(own);
    s.remove(Key(section, key));
    Sync(s);
}

std::vector<std::string> GetProfileKeys(const char* section)
{
    std::optional<Store> own;
    Store& s = Open(own);
    s.beginGroup(QString::fromUtf8(section));
    std::vector<std::string> keys;
    for (const QString& key : s.childKeys())
        keys.push_back(key.toStdString());
    s.endGroup(); // a batch's store goes on at the top
    return keys;
}

ProfileBatch::ProfileBatch()
{
    if (!t_batch) {
        t_batch = new Store;
        m_owner = true;
    }
}

ProfileBatch::~ProfileBatch()
{
    if (!m_owner)
        return;
    Store* s = t_batch;
    t_batch = nullptr;
    s->sync();
    delete s;
}

std::string ProfileFilePath()
{
    return Store().fileName().toStdString();
}

} // namespace platform
