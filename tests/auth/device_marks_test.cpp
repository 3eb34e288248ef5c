/*
 * Checks the signed marks that DeviceMarks issues for accounts signed in to from a browser. The
 * browser's kept text goes into renewed together with a username and comes back with a new mark
 * for that account in front; validFor then returns the nonce of the account's mark, or an empty
 * string when none is valid. Marks are joined by '~', and within one the time, the nonce and the
 * signature follow each other, separated by dots. The tests rely on this layout to alter single
 * parts.
 */
#include "auth/device_marks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/manual_clock.h"

namespace auralcrate::auth {
namespace {

const std::string kKey(64, 'k');

std::string mustRenew(const DeviceMarks& marks, const std::string& kept, const std::string& username) {
    auto renewed = marks.renewed(kept, username);
    EXPECT_TRUE(renewed);
    return renewed.value_or("");
}

// The text with one character at `at` (from the end when negative) changed.
std::string altered(std::string text, int at) {
    // For -1 the addition wraps in unsigned arithmetic and gives size - 1, the last character.
    char& c = text[at < 0 ? text.size() + at : static_cast<std::size_t>(at)];
    // The result always differs from the original: '0' becomes '1' and anything else becomes '0'.
    c = c == '0' ? '1' : '0';
    return text;
}

TEST(DeviceMarks, AMarkIsValidForItsOwnAccountAlone) {
    testsupport::ManualClock clock;
    DeviceMarks marks(kKey, clock);
    const std::string alice = mustRenew(marks, "", "alice");
    const std::string nonce = marks.validFor(alice, "alice");
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_NE(alice.find(nonce), std::string::npos);

    DeviceMarks otherServer(std::string(64, 'o'), clock);
    // The first dot ends the time, so the character before it belongs to the time and the one
    // after it to the nonce.
    const std::size_t dot = alice.find('.');
    struct Case {
        std::string label;
        std::string marks;
        std::string username;
        bool valid;
    };
    for (const Case& c : {
             Case{"its own", alice, "alice", true},
             Case{"another account", alice, "bob", false},
             Case{"the name in another case", alice, "Alice", false},
             Case{"the name with a blank", alice, "alice ", false},
             Case{"a changed signature", altered(alice, -1), "alice", false},
             Case{"a changed nonce", altered(alice, static_cast<int>(dot) + 1), "alice", false},
             Case{"a changed time", altered(alice, static_cast<int>(dot) - 1), "alice", false},
             Case{"another server's", mustRenew(otherServer, "", "alice"), "alice", false},
             Case{"no mark", "", "alice", false},
             Case{"junk", "x.y.z~..~~" + std::string(5000, '.'), "alice", false},
         }) {
        EXPECT_EQ(!marks.validFor(c.marks, c.username).empty(), c.valid) << c.label;
    }
}

TEST(DeviceMarks, AMarkLastsAYearFromItsLastRenewal) {
    testsupport::ManualClock clock;
    DeviceMarks marks(kKey, clock);
    const std::string first = mustRenew(marks, "", "alice");
    // The second mark is issued halfway through the first one's life. Half a life and one second
    // later the first has run out, while the second is just past its middle.
    clock.advanceSeconds(kDeviceMarkLifetimeSeconds / 2);
    const std::string second = mustRenew(marks, first, "alice");
    EXPECT_NE(marks.validFor(second, "alice"), marks.validFor(first, "alice"));
    clock.advanceSeconds(kDeviceMarkLifetimeSeconds / 2 + 1);
    EXPECT_EQ(marks.validFor(first, "alice"), "");
    EXPECT_NE(marks.validFor(second, "alice"), "");
    clock.advanceSeconds(kDeviceMarkLifetimeSeconds / 2);
    EXPECT_EQ(marks.validFor(second, "alice"), "");
}

TEST(DeviceMarks, ABrowserKeepsTheMarksOfAFewAccountsNewestFirst) {
    testsupport::ManualClock clock;
    DeviceMarks marks(kKey, clock);
    std::string kept;
    // Leaves carol, bob, alice, newest first. Renewing alice then gives alice, carol, bob: three
    // marks, hence two separators.
    for (const char* name : {"alice", "bob", "carol"}) kept = mustRenew(marks, kept, name);
    const std::string bobBefore = marks.validFor(kept, "bob");
    // Alice again: her old mark is replaced, the others stay.
    kept = mustRenew(marks, kept, "alice");
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '~'), 2);
    EXPECT_EQ(marks.validFor(kept, "bob"), bobBefore);
    EXPECT_NE(marks.validFor(kept, "carol"), "");
    // Her nonce directly after the first dot means that her mark now stands first.
    EXPECT_EQ(kept.find(marks.validFor(kept, "alice")), kept.find('.') + 1);
    // Past the few, the mark of the account signed in to longest ago goes.
    for (const char* name : {"dave", "erin"}) kept = mustRenew(marks, kept, name);
    // Dave and erin would make five marks. Bob's, by now the oldest, is dropped, while carol's
    // survives; had alice's renewal not moved her forward, hers would have gone first.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '~'), static_cast<long>(kDeviceMarksKept) - 1);
    EXPECT_EQ(marks.validFor(kept, "bob"), "");
    EXPECT_NE(marks.validFor(kept, "carol"), "");
}

TEST(DeviceMarks, WithoutAKeyOrRandomNoMarkIsGiven) {
    testsupport::ManualClock clock;
    DeviceMarks keyless("", clock);
    EXPECT_FALSE(keyless.renewed("", "alice"));
    DeviceMarks signer(kKey, clock);
    EXPECT_EQ(keyless.validFor(mustRenew(signer, "", "alice"), "alice"), "");
    // The nonce needs random bytes. When the source fails there is no mark at all, rather than one
    // with a predictable nonce.
    DeviceMarks noRandom(kKey, clock,
                         [](std::uint8_t*, std::size_t) -> Status { return internal("no entropy"); });
    EXPECT_FALSE(noRandom.renewed("", "alice"));
}

}  // namespace
}  // namespace auralcrate::auth
