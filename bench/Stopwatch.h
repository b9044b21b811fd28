// Wall-clock and CPU time of one stretch of a benchmark program.
#pragma once

#include <chrono>
#include <ctime>

namespace bench {

class CStopwatch {
public:
    CStopwatch() : start_(std::chrono::steady_clock::now()) {
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart_);
    }
    // Ends the stretch: Ns and CpuNs then hold its length.
    void Stop() {
        std::timespec cpuEnd{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
        ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
                  .count();
        cpuNs_ = (cpuEnd.tv_sec - cpuStart_.tv_sec) * 1000000000LL + (cpuEnd.tv_nsec - cpuStart_.tv_nsec);
    }
    long long Ns() const { return ns_; }
    long long CpuNs() const { return cpuNs_; }

private:
    std::chrono::steady_clock::time_point start_;
    std::timespec cpuStart_{};
    long long ns_ = 0;
    long long cpuNs_ = 0;
};

} // namespace bench
