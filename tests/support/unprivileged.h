#pragma once

// Folder and file permissions hold only for a user who is not root, and
// the tests run as root on CI. A test about them runs its body in a
// process of its own as the unprivileged user "nobody": the test program
// starts itself again, on that one test, dropping to nobody between fork
// and exec. Run by a user who is not root, the body simply runs.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>

namespace koyomira::test {

// Whether this process is held to permissions.
inline bool permissionsEnforced()
{
    return geteuid() != 0;
}

struct UnprivilegedRun {
    int exitCode = -1; // -1: did not finish normally
    QString output; // standard output and error together
};

// Runs this program again with `arguments` as the user nobody. Nothing
// when there is no such user to become.
inline std::optional<UnprivilegedRun> runSelfAsNobody(const QStringList &arguments)
{
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return std::nullopt;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Root's folders are closed to nobody: a home and runtime folder of
    // its own are the test's to make.
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier([uid, gid] {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(125);
    });
    process.start(QCoreApplication::applicationFilePath(), arguments);
    UnprivilegedRun run;
    if (!process.waitForFinished(60'000))
        process.kill();
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

} // namespace koyomira::test
