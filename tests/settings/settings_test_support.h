#pragma once

#include "../qt_printers.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>

namespace koyomira::test {

// A buffer that takes only the first limit bytes written to it or gives only
// the first limit bytes read from it, then fails, like a full disk or a
// broken medium.
class FailingBuffer : public QBuffer {
public:
    explicit FailingBuffer(qint64 limit)
        : limit_(limit)
    {
    }

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        const qint64 room = limit_ - pos();
        if (room <= 0)
            return -1;
        return QBuffer::writeData(data, std::min(room, length));
    }

    qint64 readData(char *data, qint64 length) override
    {
        const qint64 room = limit_ - pos();
        if (room <= 0 && pos() < size())
            return -1;
        return QBuffer::readData(data, std::min(std::max<qint64>(room, 0), length));
    }

private:
    qint64 limit_;
};

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Everything in a folder, hidden files included, so that stray temporary
// files show.
inline QStringList listing(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline std::string hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toStdString();
}

} // namespace koyomira::test
