#include "settings/size_list.h"

#include "canvas/numeric_text.h"
#include "files/file_saving.h"
#include "settings/cp932.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace koyomira {

namespace {

// Cuts bytes that come in chunks into lines. Each byte is looked at once,
// however long a line runs, so reading is linear in the file's length.
class LineSplitter {
public:
    explicit LineSplitter(QStringList &lines)
        : lines_(lines)
    {
    }

    // Takes the next chunk and splits off the lines it ends. A CR at the
    // very end waits for the next chunk, which may start with its LF.
    void add(QByteArrayView chunk)
    {
        pending_.append(chunk);
        split(false);
    }

    // The bytes have ended: a CR held back ends its line, and what is left
    // is the last line.
    void finish()
    {
        split(true);
        if (!pending_.isEmpty())
            lines_.append(DecodeCp932(pending_));
        pending_.clear();
        scanned_ = 0;
    }

    // The bytes stop short (a read error): only whole lines count, and a CR
    // held back still ended its line.
    void abandon()
    {
        if (pending_.endsWith('\r'))
            lines_.append(DecodeCp932(QByteArrayView(pending_).chopped(1)));
        pending_.clear();
        scanned_ = 0;
    }

private:
    void split(bool atEnd)
    {
        const QByteArrayView bytes(pending_);
        qsizetype start = 0;
        qsizetype i = scanned_;
        for (; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c != '\r' && c != '\n')
                continue;
            if (c == '\r' && i + 1 == bytes.size() && !atEnd)
                break;
            lines_.append(DecodeCp932(bytes.sliced(start, i - start)));
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        pending_.remove(0, start);
        scanned_ = std::max<qsizetype>(0, i - start);
    }

    QStringList &lines_;
    QByteArray pending_; // the unfinished line
    qsizetype scanned_ = 0; // bytes of pending_ already looked at
};

} // namespace

QStringList SplitSizeListLines(QByteArrayView bytes)
{
    QStringList lines;
    LineSplitter splitter(lines);
    splitter.add(bytes);
    splitter.finish();
    return lines;
}

SizeListRead ReadSizeList(const QString &path)
{
    SizeListRead result;
    QFile file;
    QString error;
    if (!OpenRegularFile(file, path, &error)) {
        result.error = error;
        return result;
    }
    LineSplitter splitter(result.lines);
    char chunk[16 * 1024];
    qint64 left = kMaxSizeListBytes;
    for (;;) {
        // One byte past the bound tells whether the file goes on.
        const qint64 n = file.read(chunk, std::min<qint64>(sizeof chunk, left + 1));
        if (n < 0) {
            result.error = file.errorString();
            splitter.abandon();
            return result;
        }
        if (n == 0) {
            splitter.finish();
            break;
        }
        if (n > left) {
            // Only the lines ended within the bound count.
            splitter.add(QByteArrayView(chunk, left));
            splitter.abandon();
            result.cut = true;
            break;
        }
        left -= n;
        splitter.add(QByteArrayView(chunk, n));
        if (result.lines.size() > kMaxSizeListEntries)
            break;
    }
    if (result.lines.size() > kMaxSizeListEntries) {
        result.lines.resize(kMaxSizeListEntries);
        result.cut = true;
    }
    for (QString &line : result.lines) {
        if (line.size() > kMaxSizeEntryChars) {
            line.truncate(kMaxSizeEntryChars);
            result.cut = true;
        }
    }
    return result;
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
