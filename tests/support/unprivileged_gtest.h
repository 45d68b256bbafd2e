#pragma once

// For GoogleTest programs: a test about permissions starts with
//
//     if (koyomira::test::ranAsNobody())
//         return;
//
// As root, its body then runs again as nobody in a process of its own, and
// its outcome is this test's; as any other user the body just goes on.

#include "support/unprivileged.h"

#include <gtest/gtest.h>

namespace koyomira::test {

inline bool ranAsNobody()
{
    if (permissionsEnforced())
        return false;
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter
        = QStringLiteral("--gtest_filter=%1.%2")
              .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    const std::optional<UnprivilegedRun> run = runSelfAsNobody({filter});
    if (!run) {
        ADD_FAILURE() << "no unprivileged user to run as";
        return true;
    }
    EXPECT_TRUE(run->exitCode == 0 && run->output.contains(u"[  PASSED  ] 1 test"))
        << "as nobody: " << run->report();
    return true;
}

} // namespace koyomira::test
