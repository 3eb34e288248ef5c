// The cores this process may run on: its CPU affinity, and the CPU quota of
// its control group (cgroup v2 "cpu.max", its own and its ancestors'), so a
// container given two of eight cores sizes its pools for two.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace auralcrate::support {

// At least 1; read afresh on every call (a few small files).
std::size_t usableCores();

// The whole cores a "cpu.max" text allows ("200000 100000" is 2, a part of
// one rounds up); nullopt for "max" (no quota) or text it cannot read.
std::optional<std::size_t> coresOfQuota(std::string_view cpuMax);

}  // namespace auralcrate::support
