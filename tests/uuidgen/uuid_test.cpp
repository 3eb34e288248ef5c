/*
 * Checks UUID generation on its normal path and on its fallback by swapping in constant or failing
 * byte sources. Real randomness can only be matched by pattern and by distinctness, while a
 * constant byte or a manual clock makes the whole identifier predictable, so it is compared as
 * text.
 */
#include "uuidgen/uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <vector>

#include "support/log.h"
#include "testsupport/manual_clock.h"

namespace auralcrate::uuidgen {
namespace {

const std::regex kVersion4(R"(^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$)");
const std::regex kVersion5(R"(^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$)");

RandomSource filledWith(std::uint8_t byte) {
    return [byte](std::uint8_t* out, std::size_t size) -> Status {
        std::memset(out, byte, size);
        return {};
    };
}

TEST(GenerateUUID, DrawsDistinctVersion4Identifiers) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = generateUUID();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_TRUE(std::regex_match(id, kVersion4)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(GenerateUUID, StampsVersionAndVariantOnTheRandomBytes) {
    // Six bits are fixed by the format: 0x00 becomes 0x40 in byte 6 and 0x80 in byte 8, while 0xff
    // becomes 0x4f and 0xbf.
    EXPECT_EQ(generateUUID(filledWith(0x00)), "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(generateUUID(filledWith(0xff)), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(GenerateUUID, NameBasedIdentifierMatchesTheReferenceVector) {
    EXPECT_EQ(oidNameUUID("1"), "996ad860-2a9a-504f-8861-aeafd0b2ae29");
}

TEST(GenerateUUID, FailingRandomSourceFallsBackToTimeBasedVersion5) {
    std::vector<std::string> lines;
    log::setSink([&](std::string_view line) { lines.emplace_back(line); });
    // The name hashed below is this value with nine more zeros, so changing it changes the
    // expected identifier.
    testsupport::ManualClock clock(1'700'000'000);
    RandomSource failing = [](std::uint8_t*, std::size_t) -> Status { return internal("entropy exhausted"); };

    std::string id = generateUUID(failing, clock);
    // The sink refers to the local vector, so it is removed before an ASSERT can leave the test.
    log::setSink(nullptr);

    EXPECT_TRUE(std::regex_match(id, kVersion5)) << id;
    // v5 in the OID name space over "1700000000000000000".
    EXPECT_EQ(id, "ec71551d-e526-56e5-a25d-c19f9c4c78fb");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("GenerateUUID: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("entropy exhausted"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace auralcrate::uuidgen
