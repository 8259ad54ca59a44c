#include "platform/profile.h"

#include "platform/inputfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringDecoder>

#include <optional>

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
    // A value typed by hand with commas and no quotes is read by the INI
    // format as a list: its parts joined again are what was typed.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(',')).toStdString();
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
    return QFile::encodeName(UserFilePath()).toStdString();
}

namespace {

// Why a line of the file cannot be read; empty when it can.
std::string LineFault(QByteArrayView line)
{
    if (line.contains('\0'))
        return "it holds NUL bytes";
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(line);
    if (utf8.hasError())
        return "it is not UTF-8 text";
    const QString t = text.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return {};
    if (t.startsWith(QLatin1Char('[')))
        return t.endsWith(QLatin1Char(']')) ? std::string() : "its section name has no closing ]";
    return t.contains(QLatin1Char('=')) ? std::string() : "it is neither a [section] nor a key=value";
}

// A name beside `path` that no file has yet.
QString FreeCopyName(const QString& path)
{
    QString name = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + QStringLiteral(".damaged.%1").arg(n);
    return name;
}

} // namespace

std::string RepairProfileFile()
{
    const QString path = QString::fromStdString(ProfileFilePath());
    const QFileInfo info(path);
    // What is no regular file, or too large to read, is not read here at all
    // (the store reads it as empty).
    if (!info.isFile() || info.size() > static_cast<qint64>(kMaxProfileBytes))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.close();

    // Lines end in LF, CR LF or CR alone (all read alike).
    QByteArray kept;
    std::size_t bad = 0, firstBad = 0, number = 0;
    std::string firstWhy;
    bool lostSection = false; // the keys under a section name that cannot be read have no section
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype end = at;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const QByteArrayView line(bytes.constData() + at, end - at);
        at = end + (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n' ? 2 : 1);
        ++number;
        std::string why = LineFault(line);
        const bool section = line.trimmed().startsWith('[');
        if (section)
            lostSection = !why.empty();
        else if (why.empty() && lostSection && !line.trimmed().isEmpty())
            why = "it is under a section name that cannot be read";
        if (why.empty()) {
            kept += line.toByteArray() + '\n';
        } else if (bad++ == 0) {
            firstBad = number;
            firstWhy = why;
        }
    }
    if (bad == 0) {
        QSettings check(path, QSettings::IniFormat);
        if (check.status() != QSettings::FormatError)
            return {};
        firstWhy = "the settings store cannot parse it";
        // Written back as the store has read it, which it parses again.
        kept.clear();
        for (const QString& key : check.allKeys()) {
            const QString value = check.value(key).toString();
            const qsizetype slash = key.indexOf(QLatin1Char('/'));
            kept += "[" + (slash < 0 ? QByteArray("General") : key.left(slash).toUtf8()) + "]\n" +
                    key.mid(slash + 1).toUtf8() + "=" + value.toUtf8() + "\n";
        }
    }

    const QString copy = FreeCopyName(path);
    if (!QFile::copy(path, copy))
        return "The settings file " + path.toStdString() +
               " is damaged and no copy of it could be made; it is left as it is, and the settings read as their "
               "defaults.";
    QSaveFile repaired(path);
    const bool written = repaired.open(QIODevice::WriteOnly) && repaired.write(kept) == kept.size() && repaired.commit();
    std::string text = "The settings file " + path.toStdString() + " was damaged: ";
    if (bad == 0)
        text += firstWhy + ".";
    else
        text += std::to_string(bad) + (bad == 1 ? " line" : " lines") + " could not be read (the first, line " +
                std::to_string(firstBad) + ": " + firstWhy + ").";
    text += " A copy of it is kept as " + copy.toStdString() + ". ";
    text += written ? "The settings on its other lines are kept; the rest are back at their defaults."
                    : "It could not be written again; the settings read as their defaults.";
    return text;
}

} // namespace platform
