#include "platform/profile.h"

#include "platform/inputfile.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

namespace platform {
namespace {

std::string& AppName()
{
    static std::string name = "quillmote";
    return name;
}

// Where QSettings keeps a user's settings of this organisation and application.
QString UserFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QString::fromUtf8(kProfileOrganisation) + QLatin1Char('/') + QString::fromStdString(AppName()) +
           QStringLiteral(".conf");
}

// A fresh QSettings per call: it re-reads the file, so another process's change
// (the simulated adapter registering its port) is seen at once. Each sync takes
// the store's lock file, merges with what is on disk, and writes the whole file
// to a temporary file in the same folder that replaces the old one by a rename:
// a crash or a power cut leaves the old file or the new one, never part of one.
// Atomic sync is Qt's default; it is asked for here so that no fallback ever
// writes the file in place (a store that cannot be replaced is not written).
//
// A file there that is not a regular file of at most kMaxProfileBytes is
// neither read nor written over (QSettings would wait on a named pipe and read
// any size): the store is then one that reads as empty and cannot be written,
// at a path under /dev/null, which is no folder.
class Store : public QSettings {
public:
    Store()
        : QSettings(Usable() ? UserFilePath() : QStringLiteral("/dev/null/unreadable.conf"), QSettings::NativeFormat)
    {
        setAtomicSyncRequired(true);
    }

private:
    static bool Usable()
    {
        std::string reason;
        return MayBeRead(QFile::encodeName(UserFilePath()).toStdString(), kMaxProfileBytes, reason);
    }
};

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
    Store s;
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
    Store s;
    s.setValue(Key(section, key), value);
    s.sync();
}

std::string GetProfileString(const char* section, const char* key, const std::string& def)
{
    Store s;
    const QVariant v = s.value(Key(section, key));
    if (!v.isValid())
        return def;
    // A value typed by hand with commas and no quotes is read by the INI
    // format as a list: its parts joined again are what was typed.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(',')).toStdString();
    return v.toString().toStdString();
}

void WriteProfileString(const char* section, const char* key, const std::string& value)
{
    Store s;
    s.setValue(Key(section, key), QString::fromStdString(value));
    s.sync();
}

void RemoveProfileEntry(const char* section, const char* key)
{
    Store s;
    s.remove(Key(section, key));
    s.sync();
}

std::vector<std::string> GetProfileKeys(const char* section)
{
    Store s;
    s.beginGroup(QString::fromUtf8(section));
    std::vector<std::string> keys;
    for (const QString& key : s.childKeys())
        keys.push_back(key.toStdString());
    return keys;
}

std::string ProfileFilePath()
{
    return QFile::encodeName(UserFilePath()).toStdString();
}

} // namespace platform
