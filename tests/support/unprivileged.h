#pragma once

// Folder and file permissions hold only for a user who is not root, and
// the tests run as root on CI. A test about them runs its body in a
// process of its own as the unprivileged user "nobody": the test program
// starts itself again, on that one test, dropping to nobody between fork
// and exec. Run by a user who is not root, the body simply runs.
//
// The checkout may lie in a folder closed to nobody (root's home, a
// `mktemp -d` folder, any folder under a home of mode 0700), where nobody
// could not reach the program to start it. So the child keeps, from the
// change of user until its exec, the two rights that pass over file modes
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) and nothing else; a program
// started by a user other than root gets no rights from its exec, so the
// program then runs as plain nobody, held to every file mode like any user.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace koyomira::test {

// Whether this process is held to permissions.
inline bool permissionsEnforced()
{
    return geteuid() != 0;
}

struct Account {
    uid_t uid;
    gid_t gid;
};

// The user nobody, if there is one.
inline std::optional<Account> nobodyAccount()
{
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return std::nullopt;
    return Account{nobody->pw_uid, nobody->pw_gid};
}

// The exit status of a child that could not become the other user.
constexpr int kCouldNotChangeUser = 125;

// For a child process of root, between fork and exec (system calls only):
// becomes `account`, able to reach the program to exec through folders
// closed to that user; the exec drops that too. Ends the child with
// kCouldNotChangeUser where the change is refused.
inline void becomeForExec(Account account)
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct rights[_LINUX_CAPABILITY_U32S_3]{};
    rights[0].effective = rights[0].permitted = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    if (prctl(PR_SET_KEEPCAPS, 1L, 0L, 0L, 0L) != 0 || setgroups(0, nullptr) != 0 || setgid(account.gid) != 0
        || setuid(account.uid) != 0 || syscall(SYS_capset, &header, rights) != 0)
        _exit(kCouldNotChangeUser);
}

struct UnprivilegedRun {
    int exitCode = -1; // -1: did not finish normally
    QString output; // standard output and error together
    QString failure; // how the child ended when it did not exit, or why it could not start

    // What a failed check shows: how the child ended and all it printed.
    std::string report() const
    {
        QString text = exitCode == kCouldNotChangeUser ? QStringLiteral("could not become nobody")
            : exitCode >= 0                            ? QStringLiteral("exit status %1").arg(exitCode)
                                                       : failure;
        text += output.isEmpty() ? QStringLiteral(", and printed nothing")
                                 : QStringLiteral(", after printing:\n") + output;
        return text.toStdString();
    }
};

// Runs this program again with `arguments` as the user nobody. Nothing
// when there is no such user to become.
inline std::optional<UnprivilegedRun> runSelfAsNobody(const QStringList &arguments)
{
    const std::optional<Account> nobody = nobodyAccount();
    if (!nobody)
        return std::nullopt;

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
    process.setChildProcessModifier([account = *nobody] { becomeForExec(account); });
    process.start(QCoreApplication::applicationFilePath(), arguments);
    UnprivilegedRun run;
    if (!process.waitForStarted(60'000)) {
        run.failure = QStringLiteral("could not start (%1)").arg(process.errorString());
    } else if (!process.waitForFinished(60'000)) {
        run.failure = QStringLiteral("did not finish in a minute");
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    } else {
        run.failure = QStringLiteral("crashed (%1)").arg(process.errorString());
    }
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

} // namespace koyomira::test
