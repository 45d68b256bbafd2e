#pragma once

// Files and devices for tests: bytes written and read back, a device that
// fails part-way, a disk that fills up, the listing of a folder.

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <string>

#include <sys/resource.h>

namespace koyomira::test {

// Bytes given as numbers: bytes({0x81, 0x7E}).
QByteArray bytes(std::initializer_list<int> values);

// Writes a whole file; throws std::runtime_error if it cannot.
void writeBytes(const QString &path, const QByteArray &bytes);

// The whole file; empty when it cannot be read.
QByteArray readBytes(const QString &path);

// Everything in a folder, hidden files included, so that stray temporary
// files show.
QStringList listing(const QString &dir);

// Makes a FIFO, which blocks whoever opens it to read or write until the
// other end is opened; throws std::runtime_error if it cannot.
void makeFifo(const QString &path);

std::string hex(const QByteArray &bytes);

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
    qint64 writeData(const char *data, qint64 length) override;
    qint64 readData(char *data, qint64 length) override;

private:
    qint64 limit_;
};

// While it lives, no file of this process grows beyond limit bytes: a write
// past it fails as on a full disk (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 limit);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
};

} // namespace koyomira::test
