#include "settings/size_list.h"

#include "canvas/numeric_text.h"
#include "settings/cp932.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace koyomira {

namespace {

// Splits off the whole lines in bytes[0, size); returns where the
// unfinished rest starts. A CR at the very end of the bytes is taken as a
// line ending only when atEnd, since an LF may follow in the next chunk.
qsizetype appendWholeLines(QStringList &lines, QByteArrayView bytes, bool atEnd)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        if (c == '\r' && i + 1 == bytes.size() && !atEnd)
            break;
        lines.append(DecodeCp932(bytes.sliced(start, i - start)));
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (atEnd && start < bytes.size()) {
        lines.append(DecodeCp932(bytes.sliced(start)));
        start = bytes.size();
    }
    return start;
}

} // namespace

QStringList SplitSizeListLines(QByteArrayView bytes)
{
    QStringList lines;
    appendWholeLines(lines, bytes, true);
    return lines;
}

SizeListRead ReadSizeList(const QString &path)
{
    SizeListRead result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    QByteArray pending;
    char chunk[16 * 1024];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0) {
            result.error = file.errorString();
            // A CR held back for a possible LF still ended its line.
            if (pending.endsWith('\r'))
                result.lines.append(DecodeCp932(QByteArrayView(pending).chopped(1)));
            return result;
        }
        pending.append(chunk, n);
        const bool atEnd = n == 0;
        pending.remove(0, appendWholeLines(result.lines, pending, atEnd));
        if (atEnd)
            return result;
    }
}

std::optional<SizePick> ParseSizeEntry(QStringView entry)
{
    const qsizetype blank = entry.indexOf(u' ');
    if (blank < 0)
        return std::nullopt;
    SizePick pick;
    pick.width = NumericValue(entry.sliced(blank + 1));
    const qsizetype times = entry.indexOf(u'×', blank);
    pick.height = NumericValue(times < 0 ? entry : entry.sliced(times + 1));
    return pick;
}

QString FindSizeList(const QString &programDir, const QString &dataDir)
{
    const QString own = QDir(programDir).filePath(QStringLiteral("list.txt"));
    if (QFileInfo(own).isFile() || dataDir.isEmpty())
        return own;
    const QString shipped = QDir(dataDir).filePath(QStringLiteral("list.txt"));
    return QFileInfo(shipped).isFile() ? shipped : own;
}

QString InstalledDataDir()
{
    return QString::fromUtf8(KOYOMIRA_DATA_DIR);
}

QString SizeListPath()
{
    return FindSizeList(QCoreApplication::applicationDirPath(), InstalledDataDir());
}

} // namespace koyomira
