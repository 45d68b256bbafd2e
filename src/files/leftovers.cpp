#include "files/leftovers.h"

#include "files/file_system.h"

#include <QFile>
#include <QRandomGenerator>

#include <map>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koyomira {

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMarkLength = 6;

const char *kindText(LeftoverKind kind)
{
    switch (kind) {
    case LeftoverKind::New:
        return "new";
    case LeftoverKind::Old:
        return "old";
    case LeftoverKind::Ready:
        return "ready";
    }
    return "";
}

bool isRegularFile(const QByteArray &path)
{
    struct stat status { };
    return ::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool exists(const QByteArray &path)
{
    struct stat status { };
    return ::lstat(path.constData(), &status) == 0;
}

} // namespace

QByteArray LeftoverName(const QByteArray &target, LeftoverKind kind, const QByteArray &mark)
{
    return target + ".koyomira-" + kindText(kind) + '-' + mark;
}

QByteArray LeftoverBatchMark()
{
    QByteArray mark;
    for (int i = 0; i < kMarkLength; ++i)
        mark += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
    return mark;
}

std::optional<LeftoverParts> ParseLeftoverName(const QByteArray &fileName)
{
    const qsizetype at = fileName.lastIndexOf(".koyomira-");
    if (at <= 0)
        return std::nullopt;
    const QByteArray rest = fileName.mid(at + 10);
    const qsizetype dash = rest.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray kind = rest.left(dash);
    const QByteArray mark = rest.mid(dash + 1);
    if (mark.size() != kMarkLength)
        return std::nullopt;
    for (const char c : mark) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return std::nullopt;
    }
    LeftoverParts parts{fileName.left(at), LeftoverKind::New, mark};
    if (kind == "old")
        parts.kind = LeftoverKind::Old;
    else if (kind == "ready")
        parts.kind = LeftoverKind::Ready;
    else if (kind != "new")
        return std::nullopt;
    return parts;
}

int FinishLeftovers(const QString &folder)
{
    const QByteArray where = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    struct Batch {
        std::vector<QByteArray> fresh; // new and ready files, with their targets
        std::vector<QByteArray> freshTargets;
        std::vector<QByteArray> old;
        std::vector<QByteArray> oldTargets;
        bool ready = false;
    };
    std::map<QByteArray, Batch> batches;
    DIR *listing = ::opendir(where.constData());
    if (!listing)
        return 0;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        const std::optional<LeftoverParts> parts = ParseLeftoverName(name);
        if (!parts)
            continue;
        const QByteArray path = where + '/' + name;
        if (!isRegularFile(path))
            continue;
        Batch &batch = batches[parts->mark];
        const QByteArray target = where + '/' + parts->target;
        if (parts->kind == LeftoverKind::Old) {
            batch.old.push_back(path);
            batch.oldTargets.push_back(target);
        } else {
            batch.fresh.push_back(path);
            batch.freshTargets.push_back(target);
            batch.ready = batch.ready || parts->kind == LeftoverKind::Ready;
        }
    }
    ::closedir(listing);

    int done = 0;
    int errorNumber = 0;
    for (auto &[mark, batch] : batches) {
        // Forward: the new files take their targets' places, the ready
        // ones last, as the commit itself would have.
        if (batch.ready) {
            for (const bool ready : {false, true}) {
                for (std::size_t i = 0; i < batch.fresh.size(); ++i) {
                    const bool isReady = ParseLeftoverName(batch.fresh[i].mid(where.size() + 1))->kind
                        == LeftoverKind::Ready;
                    if (isReady == ready
                        && ::rename(batch.fresh[i].constData(), batch.freshTargets[i].constData()) == 0)
                        ++done;
                }
            }
            SyncFolder(where, &errorNumber);
        } else {
            for (const QByteArray &fresh : batch.fresh) {
                if (::unlink(fresh.constData()) == 0)
                    ++done;
            }
        }
        // Old files whose target is there go; one whose target is missing
        // (renamed aside when there were no hard links) is put back.
        bool putBack = false;
        for (std::size_t i = 0; i < batch.old.size(); ++i) {
            if (exists(batch.oldTargets[i])) {
                if (::unlink(batch.old[i].constData()) == 0)
                    ++done;
            } else if (::rename(batch.old[i].constData(), batch.oldTargets[i].constData()) == 0) {
                ++done;
                putBack = true;
            }
        }
        if (putBack)
            SyncFolder(where, &errorNumber);
    }
    return done;
}

} // namespace koyomira
