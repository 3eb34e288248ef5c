/*
 * Works out a core count as the smaller of two limits: the CPUs in the scheduler's affinity mask
 * and the tightest cgroup v2 quota. The quota is found by reading cpu.max for the process's own
 * group and then for each parent up to the root. A file that is missing or holds no usable quota
 * sets no limit, so without any quota the affinity count stands.
 */
#include "support/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace auralcrate::support {
namespace {

std::size_t affinityCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<std::uint64_t> parseCount(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits must fill the whole text: "max", an empty text, trailing characters and numbers
    // beyond 64 bits all give nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The process's cgroup v2 path ("0::/some/group"), "" when it has none.
std::string ownGroupPath() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("0::")) return line.substr(3);
    }
    return "";
}

std::optional<std::size_t> quotaCoresOf(const std::string& group) {
    std::ifstream in("/sys/fs/cgroup" + group + "/cpu.max");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    return coresOfQuota(text);
}

// The smallest quota on the way from the process's group up to the root:
// every ancestor's limit applies to it as well.
std::optional<std::size_t> quotaCores() {
    std::string group = ownGroupPath();
    std::optional<std::size_t> smallest;
    while (true) {
        // The root is written as "" so that the path has no doubled slash and the loop has one end
        // condition. "/a/b" is tried as "/a/b", "/a" and "".
        if (group == "/") group.clear();
        if (auto cores = quotaCoresOf(group)) smallest = std::min(smallest.value_or(*cores), *cores);
        if (group.empty()) return smallest;
        group.erase(group.rfind('/'));
    }
}

}  // namespace

std::optional<std::size_t> coresOfQuota(std::string_view cpuMax) {
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    auto quota = parseCount(cpuMax.substr(0, space));
    auto period = parseCount(cpuMax.substr(space + 1));
    if (!quota || !period || *period == 0) return std::nullopt;
    // Rounds up: "150000 100000" gives 249999 / 100000 = 2. A quota of 0 would give 0 cores and is
    // raised to 1.
    return std::max<std::uint64_t>((*quota + *period - 1) / *period, 1);
}

std::size_t usableCores() {
    const std::size_t allowed = affinityCores();
    if (auto quota = quotaCores()) return std::min(allowed, *quota);
    return allowed;
}

}  // namespace auralcrate::support
