// The time stamps of the log and the report, taken on several threads at
// once: each thread converts into its own broken-down time. The C
// runtime's localtime and gmtime share one buffer, so a thread that used
// them could have its local time replaced by another thread's UTC time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "engine/report.h"

namespace {

// TZ as given while the object lives; as before afterwards.
class Zone {
public:
    explicit Zone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had) m_old = old;
        Set(zone);
    }
    ~Zone() { Set(m_had ? m_old.c_str() : nullptr); }

private:
    static void Set(const char* zone)
    {
#ifdef _WIN32
        _putenv_s("TZ", zone ? zone : "");
        _tzset();
#else
        if (zone)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        tzset();
#endif
    }
    bool m_had = false;
    std::string m_old;
};

TEST(LocalTime, EachThreadGetsItsOwnZonesTime)
{
    Zone zone("WDK-5:30");  // 5 h 30 min east of UTC, no summer time
    ASSERT_EQ(report::LocalTime().substr(23), "+05:30");
    std::vector<std::thread> threads;
    std::vector<std::string> wrong(4);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 20000 && wrong[t].empty(); ++i) {
                std::string stamp = report::LocalTime();
                if (stamp.size() != 29 || stamp.compare(23, 6, "+05:30") != 0) wrong[t] = stamp;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& stamp : wrong) EXPECT_EQ(stamp, "") << "a stamp not in the zone";
}

}  // namespace
