#include "support/test_files.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include <sys/stat.h>

namespace koyomira::test {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList listing(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void makeFifo(const QString &path)
{
    if (::mkfifo(QFile::encodeName(path).constData(), 0644) != 0)
        throw std::runtime_error("cannot make a FIFO");
}

std::string hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toStdString();
}

qint64 FailingBuffer::writeData(const char *data, qint64 length)
{
    const qint64 room = limit_ - pos();
    if (room <= 0)
        return -1;
    return QBuffer::writeData(data, std::min(room, length));
}

qint64 FailingBuffer::readData(char *data, qint64 length)
{
    const qint64 room = limit_ - pos();
    if (room <= 0 && pos() < size())
        return -1;
    return QBuffer::readData(data, std::min(std::max<qint64>(room, 0), length));
}

FileSizeLimit::FileSizeLimit(qint64 limit)
{
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    if (getrlimit(RLIMIT_FSIZE, &saved_) != 0)
        throw std::runtime_error("cannot read the file-size limit");
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(limit);
    if (setrlimit(RLIMIT_FSIZE, &tight) != 0)
        throw std::runtime_error("cannot set the file-size limit");
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
}

} // namespace koyomira::test
