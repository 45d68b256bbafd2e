// A year of koyomira-render stopped at each step of its saving: by SIGTERM
// or SIGINT it ends by that signal leaving nothing but the whole old year or
// the whole new one; killed (SIGKILL), what it left is finished by the next
// run into the folder. And two runs into one folder follow each other.
//
// The program is render_stepping, koyomira-render stopping itself (SIGSTOP)
// at a chosen step, so that the signal or the second run comes exactly
// there; the test waits for it to stop, and for it to end, as events.

#include "settings/settings_file.h"
#include "support/test_files.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace koyomira;
namespace t = koyomira::test;

namespace {

// A program started with its standard error into a pipe.
struct Child {
    pid_t pid = -1;
    int errors = -1; // the pipe's end to read; -1 when not kept

    // The next line it writes to its standard error; empty at its end.
    std::string readLine() const
    {
        std::string line;
        char c = 0;
        while (::read(errors, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
};

Child start(const char *program, const QStringList &arguments, std::optional<int> stopAtStep = std::nullopt,
    bool ignoringInterrupts = false)
{
    std::vector<std::string> words{program};
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument).toStdString());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "KOYOMIRA_STOP_AT_STEP=", 22) != 0)
            settings.emplace_back(*e);
    }
    if (stopAtStep)
        settings.push_back("KOYOMIRA_STOP_AT_STEP=" + std::to_string(*stopAtStep));
    std::vector<char *> envp;
    for (std::string &setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);

    int pipe[2] = {-1, -1};
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe[1], STDERR_FILENO);
        if (ignoringInterrupts)
            ::signal(SIGINT, SIG_IGN); // as a shell starts a job in the background
        ::execve(program, argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    return {pid, pipe[0]};
}

// Waits for the child to stop or end; its status.
int waitFor(const Child &child, int options = WUNTRACED)
{
    int status = 0;
    while (::waitpid(child.pid, &status, options) < 0 && errno == EINTR) { }
    return status;
}

QString monthName(int month)
{
    return QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
}

// While it lives, this thread and the programs it starts take turns on one
// CPU, as on a busy machine: the one it runs on now, where the system
// found room for it (the first, always, is as busy as the machine gets).
class OnOneCpu {
public:
    OnOneCpu()
    {
        const int now = ::sched_getcpu();
        if (now < 0 || ::sched_getaffinity(0, sizeof was_, &was_) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(now, &one);
        pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OnOneCpu()
    {
        if (pinned_)
            ::sched_setaffinity(0, sizeof was_, &was_);
    }
    OnOneCpu(const OnOneCpu &) = delete;
    OnOneCpu &operator=(const OnOneCpu &) = delete;

private:
    cpu_set_t was_{};
    bool pinned_ = false;
};

class InterruptedYear : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsRec rec;
        rec.Texts[YearText] = QStringLiteral("2027");
        rec.Texts[HeightText] = QStringLiteral("130");
        rec.Texts[WidthText] = QStringLiteral("90");
        t::writeBytes(path(u"a.SET"), EncodeSettings(rec));
        makeYear(QStringLiteral("2026")); // last year's
        makeYear(QStringLiteral("2027")); // the one a run makes
    }

    // The pictures of a whole year, as the program makes them, in a folder
    // of the year's name.
    void makeYear(const QString &year)
    {
        const QString folder = path(year);
        ASSERT_TRUE(QDir().mkdir(folder));
        const Child made = start(KOYOMIRA_RENDER_PROGRAM,
            {QStringLiteral("--month"), QStringLiteral("all"), QStringLiteral("--year"), year,
                QStringLiteral("--output"), folder + QStringLiteral("/{month}.bmp"), path(u"a.SET")});
        const int status = waitFor(made, 0);
        ::close(made.errors);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        years.push_back(year);
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString path(const char16_t *name) const { return path(QString::fromUtf16(name)); }

    // The folder "year" holding last year's pictures.
    void freshOldYear()
    {
        QDir(path(u"year")).removeRecursively();
        ASSERT_TRUE(QDir().mkdir(path(u"year")));
        for (int month = 1; month <= 12; ++month) {
            ASSERT_TRUE(QFile::copy(path(u"2026") + u'/' + monthName(month) + QStringLiteral(".bmp"),
                path(u"year") + u'/' + monthName(month) + QStringLiteral(".bmp")));
        }
    }

    QStringList yearArguments(const char *year = nullptr) const
    {
        QStringList arguments{QStringLiteral("--month"), QStringLiteral("all")};
        if (year)
            arguments << QStringLiteral("--year") << QString::fromLatin1(year);
        return arguments << QStringLiteral("--output") << path(u"year") + QStringLiteral("/{month}.bmp")
                         << path(u"a.SET");
    }

    // Which whole year the folder holds, as its year's name; empty for a
    // mixed year or a month that is neither.
    QString wholeYear() const
    {
        for (const QString &year : years) {
            bool all = true;
            for (int month = 1; month <= 12 && all; ++month) {
                const QString name = u'/' + monthName(month) + QStringLiteral(".bmp");
                all = t::readBytes(path(u"year") + name) == t::readBytes(path(year) + name);
            }
            if (all)
                return year;
        }
        return {};
    }

    QStringList yearListing() const
    {
        QStringList names;
        for (int month = 1; month <= 12; ++month)
            names << monthName(month) + QStringLiteral(".bmp");
        return names;
    }

    QTemporaryDir dir;
    QStringList years; // made
};

// The steps a run is stopped at: every third of the months drawn and the
// files written (the first 24 steps, all alike), then every change the
// commit makes. Twelve months, twelve files and the commit's 51 changes:
// twelve new names and twelve old ones, a sync, the commit point, twelve
// replacements, a sync, twelve old files let go.
std::vector<int> stepsStoppedAt()
{
    std::vector<int> steps;
    for (int step = 1; step <= 75; step += step < 24 ? 3 : 1)
        steps.push_back(step);
    return steps;
}

// The steps are dealt out to this many cases, every fourth to each, so that
// each case sees every signal, before the commit point and after it.
constexpr int kStepShares = 4;

class InterruptedYearAtSteps : public InterruptedYear, public ::testing::WithParamInterface<int> { };

// At each step in turn, a stop by SIGTERM or SIGINT ends the program by that signal with the old year or the
// new one whole and nothing beside it; what a SIGKILL leaves is finished by the next run into the folder, one
// of another file, so that it cannot simply write over it. The three signals take the steps in turn, so that
// the months drawn and the files written see each of them too.
TEST_P(InterruptedYearAtSteps, stoppedOrKilledAtAnyStepTheYearEndsWhole)
{
    const int endings[] = {SIGTERM, SIGKILL, SIGINT};
    const std::vector<int> steps = stepsStoppedAt();
    int oldYears = 0;
    int newYears = 0;
    for (size_t i = size_t(GetParam()); i < steps.size(); i += kStepShares) {
        const int step = steps[i];
        const int signal = endings[i % 3];
        SCOPED_TRACE("step " + std::to_string(step) + ", " + strsignal(signal));
        freshOldYear();
        const Child run = start(KOYOMIRA_STEPPING_PROGRAM, yearArguments(), step);
        int status = waitFor(run);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the run had no such step: " << run.readLine();
        ::kill(run.pid, signal);
        ::kill(run.pid, SIGCONT);
        status = waitFor(run, 0);
        const std::string said = run.readLine();
        ::close(run.errors);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ended otherwise: " << said;
        if (signal != SIGKILL) {
            EXPECT_EQ(t::listing(path(u"year")), yearListing()) << "nothing beside the year";
        } else {
            const Child next = start(KOYOMIRA_RENDER_PROGRAM,
                {QStringLiteral("--month"), QStringLiteral("3"), QStringLiteral("--output"),
                    path(u"year") + QStringLiteral("/other.bmp"), path(u"a.SET")});
            const int nextStatus = waitFor(next, 0);
            ::close(next.errors);
            ASSERT_TRUE(WIFEXITED(nextStatus) && WEXITSTATUS(nextStatus) == 0);
            EXPECT_EQ(t::listing(path(u"year")), yearListing() << QStringLiteral("other.bmp"))
                << "the killed run's files are finished";
        }
        const QString year = wholeYear();
        EXPECT_TRUE(year == u"2026" || year == u"2027") << "a mixed year";
        oldYears += year == u"2026" ? 1 : 0;
        newYears += year == u"2027" ? 1 : 0;
    }
    // Some stops leave the old year, some the new one (more than ten of
    // each over all the steps).
    EXPECT_GT(oldYears, 2);
    EXPECT_GT(newYears, 2);
}

INSTANTIATE_TEST_SUITE_P(EveryFourthStep, InterruptedYearAtSteps, ::testing::Range(0, kStepShares));

// The steps above are all there are: a run told to stop one step past the
// last runs to its end, and the new year is whole.
TEST_F(InterruptedYear, aRunPastItsLastStepEndsWithTheNewYear)
{
    freshOldYear();
    const Child run = start(KOYOMIRA_STEPPING_PROGRAM, yearArguments(), stepsStoppedAt().back() + 1);
    const int status = waitFor(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.readLine();
    if (WIFSTOPPED(status)) {
        ::kill(run.pid, SIGKILL);
        waitFor(run, 0);
    }
    ::close(run.errors);
    EXPECT_EQ(wholeYear(), QStringLiteral("2027"));
    EXPECT_EQ(t::listing(path(u"year")), yearListing());
}

// A signal that comes as the run ends, its last file let go, still ends the
// program by it. On one CPU shared with the test, the run is most often
// over before the thread that takes the signals has looked; the program
// then takes the signal still pending itself.
TEST_F(InterruptedYear, aSignalAtTheLastStepEndsTheProgramByIt)
{
    const int lastStep = stepsStoppedAt().back();
    const OnOneCpu oneCpu;
    for (int round = 0; round < 8; ++round) {
        const int signal = round % 2 ? SIGINT : SIGTERM;
        SCOPED_TRACE("round " + std::to_string(round) + ", " + strsignal(signal));
        freshOldYear();
        const Child run = start(KOYOMIRA_STEPPING_PROGRAM, yearArguments(), lastStep);
        ASSERT_TRUE(WIFSTOPPED(waitFor(run)));
        ::kill(run.pid, signal);
        ::kill(run.pid, SIGCONT);
        const int status = waitFor(run, 0);
        const std::string said = run.readLine();
        ::close(run.errors);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ended otherwise: " << said;
        EXPECT_EQ(wholeYear(), QStringLiteral("2027"));
        EXPECT_EQ(t::listing(path(u"year")), yearListing());
    }
}

// A program started with SIGINT ignored, as a shell's background job is,
// leaves it ignored: Ctrl+C at the terminal is not its to take.
TEST_F(InterruptedYear, anInterruptIgnoredFromTheStartStaysIgnored)
{
    freshOldYear();
    const Child run = start(KOYOMIRA_STEPPING_PROGRAM, yearArguments(), 5, true);
    ASSERT_TRUE(WIFSTOPPED(waitFor(run)));
    ::kill(run.pid, SIGINT);
    ::kill(run.pid, SIGCONT);
    const int status = waitFor(run, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.readLine();
    ::close(run.errors);
    EXPECT_EQ(wholeYear(), QStringLiteral("2027"));
}

// A second run into the folder of one that holds it waits, saying so, until
// that one is done or killed: the folder ends as the second run's year,
// whole, with nothing beside it.
TEST_F(InterruptedYear, twoRunsIntoOneFolderFollowEachOther)
{
    makeYear(QStringLiteral("2030")); // the second run's
    for (const bool killFirst : {false, true}) {
        for (const int step : {3, 40, 70}) { // a month drawn; before and after the commit point
            SCOPED_TRACE(
                std::string(killFirst ? "killed" : "let go on") + " at step " + std::to_string(step));
            freshOldYear();
            const Child first = start(KOYOMIRA_STEPPING_PROGRAM, yearArguments(), step);
            ASSERT_TRUE(WIFSTOPPED(waitFor(first)));
            const Child second = start(KOYOMIRA_RENDER_PROGRAM, yearArguments("2030"));
            const std::string said = second.readLine();
            EXPECT_NE(said.find("another run is saving pictures into '" + path(u"year").toStdString()
                          + "'; waiting for it to finish"),
                std::string::npos)
                << said;
            EXPECT_NE(wholeYear(), QStringLiteral("2030")) << "the second did not wait";

            ::kill(first.pid, killFirst ? SIGKILL : SIGCONT);
            const int firstStatus = waitFor(first, 0);
            EXPECT_TRUE(killFirst ? WIFSIGNALED(firstStatus)
                                  : WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
            const int secondStatus = waitFor(second, 0);
            EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << second.readLine();
            ::close(first.errors);
            ::close(second.errors);
            EXPECT_EQ(wholeYear(), QStringLiteral("2030"));
            EXPECT_EQ(t::listing(path(u"year")), yearListing());
        }
    }
}

} // namespace
