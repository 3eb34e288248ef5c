/*
 * Checks how many cores the program believes it may use, first from quota texts of the form "quota
 * period", then from the thread's real CPU affinity.
 */
#include "support/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace auralcrate::support {
namespace {

TEST(UsableCores, AQuotaIsReadAsTheWholeCoresItAllows) {
    struct Case {
        const char* cpuMax;
        std::optional<std::size_t> cores;
    };
    // A fraction rounds up: 150000 / 100000 is 1.5 and gives 2. No limit, a zero period, a
    // negative quota or the wrong number of fields gives no count.
    for (const Case& c :
         {Case{"200000 100000", 2}, Case{"150000 100000", 2}, Case{"50000 100000", 1}, Case{"1 100000", 1},
          Case{"400000 50000", 8}, Case{"max 100000", std::nullopt}, Case{"", std::nullopt},
          Case{"100000", std::nullopt}, Case{"100000 0", std::nullopt}, Case{"-100000 100000", std::nullopt},
          Case{"100000 100000 5", std::nullopt}}) {
        EXPECT_EQ(coresOfQuota(c.cpuMax), c.cores) << c.cpuMax;
    }
}

// The affinity is the calling thread's: narrowing it for the test's own
// thread narrows what the count sees, and is undone after.
TEST(UsableCores, FollowTheAffinity) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one core allowed already";
    EXPECT_LE(usableCores(), static_cast<std::size_t>(CPU_COUNT(&allowed)));

    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first CPU already allowed, as the kernel rejects a mask holding no permitted one.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // Kept in a variable so that the old mask is back before the result is checked.
    const std::size_t narrowed = usableCores();
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(narrowed, 1u);
}

}  // namespace
}  // namespace auralcrate::support
