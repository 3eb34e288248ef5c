/*
 * Converts between Unix seconds and HTTP date text. Parsing chooses one of three layouts by the
 * fourth character; each layout's parser then moves one position through the text with digits,
 * literal and month, which advance it only on success, so a failed read can be retried from the
 * same place. The fields meet in toUnix, which checks the day before converting. Formatting does
 * its own calendar arithmetic and calls no C library time function.
 */
#include "http/http_date.h"

#include <array>
#include <ctime>

#include <fmt/format.h>

namespace auralcrate::http {
namespace {

// Sunday comes first to match the weekday number worked out in formatHttpDate.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads exactly `width` digits at pos, advancing pos.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t width) {
    if (pos + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

// pos must not be past the end, where substr throws; a text that is merely too short compares
// unequal.
bool literal(std::string_view text, std::size_t& pos, std::string_view expected) {
    if (text.substr(pos, expected.size()) != expected) return false;
    pos += expected.size();
    return true;
}

// Gives 0 to 11, as std::tm counts months; letter case must match.
std::optional<int> month(std::string_view text, std::size_t& pos) {
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (text.substr(pos, 3) == kMonths[i]) {
            pos += 3;
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// "HH:MM:SS"
bool clock(std::string_view text, std::size_t& pos, std::tm& tm) {
    auto h = digits(text, pos, 2);
    if (!h || !literal(text, pos, ":")) return false;
    auto m = digits(text, pos, 2);
    if (!m || !literal(text, pos, ":")) return false;
    auto s = digits(text, pos, 2);
    // A leap second, 60, is let through; timegm carries it into the next minute.
    if (!s || *h > 23 || *m > 59 || *s > 60) return false;
    tm.tm_hour = *h;
    tm.tm_min = *m;
    tm.tm_sec = *s;
    return true;
}

std::optional<std::int64_t> toUnix(std::tm tm) {
    static constexpr std::array<int, 12> kDaysIn = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // timegm would quietly carry an impossible day over, 31 Apr into 1 May, so the day is held
    // against its month first.
    if (tm.tm_mday < 1 || tm.tm_mday > kDaysIn[static_cast<std::size_t>(tm.tm_mon)]) return std::nullopt;
    return static_cast<std::int64_t>(timegm(&tm));
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::int64_t> parseFixdate(std::string_view text) {
    std::tm tm{};
    // The weekday's three letters are skipped unread, so a wrong weekday does not fail the date.
    std::size_t pos = 3;
    if (!literal(text, pos, ", ")) return std::nullopt;
    auto day = digits(text, pos, 2);
    if (!day || !literal(text, pos, " ")) return std::nullopt;
    auto mon = month(text, pos);
    if (!mon || !literal(text, pos, " ")) return std::nullopt;
    auto year = digits(text, pos, 4);
    if (!year || !literal(text, pos, " ") || !clock(text, pos, tm)) return std::nullopt;
    if (!literal(text, pos, " GMT") || pos != text.size()) return std::nullopt;
    tm.tm_mday = *day;
    tm.tm_mon = *mon;
    tm.tm_year = *year - 1900;
    return toUnix(tm);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; two-digit years below 70 are 20xx.
std::optional<std::int64_t> parseRfc850(std::string_view text) {
    const std::size_t comma = text.find(", ");
    if (comma == std::string_view::npos) return std::nullopt;
    std::tm tm{};
    std::size_t pos = comma + 2;
    auto day = digits(text, pos, 2);
    if (!day || !literal(text, pos, "-")) return std::nullopt;
    auto mon = month(text, pos);
    if (!mon || !literal(text, pos, "-")) return std::nullopt;
    auto year = digits(text, pos, 2);
    if (!year || !literal(text, pos, " ") || !clock(text, pos, tm)) return std::nullopt;
    if (!literal(text, pos, " GMT") || pos != text.size()) return std::nullopt;
    tm.tm_mday = *day;
    tm.tm_mon = *mon;
    // tm_year counts from 1900: "94" stays 94 (1994), "06" becomes 106 (2006).
    tm.tm_year = *year < 70 ? *year + 100 : *year;
    return toUnix(tm);
}

// "Sun Nov  6 08:49:37 1994"
std::optional<std::int64_t> parseAsctime(std::string_view text) {
    std::tm tm{};
    std::size_t pos = 3;
    if (!literal(text, pos, " ")) return std::nullopt;
    auto mon = month(text, pos);
    if (!mon || !literal(text, pos, " ")) return std::nullopt;
    // A one-digit day is padded with a second space. For "Nov  6 " that space is skipped here, the
    // two-digit read fails on "6 " without moving pos, and the one-digit read then takes the 6.
    if (pos < text.size() && text[pos] == ' ') ++pos;
    std::optional<int> day = digits(text, pos, 2);
    if (!day) day = digits(text, pos, 1);
    if (!day || !literal(text, pos, " ") || !clock(text, pos, tm)) return std::nullopt;
    if (!literal(text, pos, " ")) return std::nullopt;
    auto year = digits(text, pos, 4);
    if (!year || pos != text.size()) return std::nullopt;
    tm.tm_mday = *day;
    tm.tm_mon = *mon;
    tm.tm_year = *year - 1900;
    return toUnix(tm);
}

}  // namespace

std::string formatHttpDate(std::int64_t unixSeconds) {
    // Four-digit years only: 1970-01-01 up to 9999-12-31T23:59:59. Checking the
    // range first keeps every step below far from overflow.
    constexpr std::int64_t kLastRepresentable = 253402300799;
    if (unixSeconds < 0 || unixSeconds > kLastRepresentable) return "";
    const std::int64_t days = unixSeconds / 86400;
    const std::int64_t secondOfDay = unixSeconds % 86400;
    // Civil date from a day count (proleptic Gregorian, eras of 400 years).
    const std::int64_t shifted = days + 719468;
    // Shifted days count from 1 March of year 0, which puts a leap day last in its year. For
    // 784111777 s: days 9075, shifted 728543, era 4, dayOfEra 144155.
    const std::int64_t era = shifted / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    // Leap days are taken out before dividing by 365: 144155 - 98 + 3 - 0 = 144060, so year 394 of
    // the era.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // From March on, month lengths repeat in five-month spans of 153 days, so a linear formula
    // finds the month: dayOfYear 250 gives 8, then day 6 and month 11.
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    // January and February close the March-based year, so they belong to the next civil one.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const std::int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[static_cast<std::size_t>(weekday)],
                       day, kMonths[static_cast<std::size_t>(month - 1)], year, secondOfDay / 3600,
                       secondOfDay / 60 % 60, secondOfDay % 60);
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    if (text.size() < 4) return std::nullopt;
    // The full weekday names of the RFC 850 form have a letter in fourth place, so they fall
    // through to the last case.
    if (text[3] == ',') return parseFixdate(text);
    if (text[3] == ' ') return parseAsctime(text);
    return parseRfc850(text);
}

}  // namespace auralcrate::http
