/*
 * Converts between the textual times of a log and milliseconds since the epoch, in both
 * directions, and reads the times a user types. A line's time is split into date, clock and
 * milliseconds; the date may give two readings, and the time passed in as reference decides
 * between them. Typed times are tried as fixed words, then as spans relative to now, then as
 * absolute dates or clocks. Parsing and printing keep recent results in thread-local caches, so
 * threads share no state here, and a reference returned by a cached helper holds only until that
 * helper runs again on the same thread.
 */
#include "logging/reading/log_time.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/time.h>
#include <vector>

namespace zuda::reading {
namespace {

// All arithmetic is in milliseconds; the time_t values of the C library are multiplied by this on
// the way in and divided by it on the way out.
constexpr Millis kSecond = 1000;
constexpr Millis kMinute = 60 * kSecond;
constexpr Millis kHour = 60 * kMinute;
// A fixed 24 hours, used for the slack between lines and for the units of days and weeks. A span
// of "1d" is therefore not always the same clock time a day earlier when the zone changes its
// offset in between; startOfLocalDay follows the calendar instead.
constexpr Millis kDay = 24 * kHour;

// Reads a run of 1 to `maxDigits` digits at `at`; the count read, 0 when none.
std::size_t readNumber(std::string_view text, std::size_t at, std::size_t maxDigits, int& value) {
    // The value is reset even when no digit is found, and a start at or past the end of the text
    // just yields 0. Callers pass at most 9 digits, so the largest value, 999999999, still fits an
    // int.
    std::size_t count = 0;
    value = 0;
    while (at + count < text.size() && count < maxDigits &&
           std::isdigit(static_cast<unsigned char>(text[at + count])) != 0) {
        value = value * 10 + (text[at + count] - '0');
        ++count;
    }
    return count;
}

// Fields as people write them: the full year, months from 1 to 12. The shift to the C library's
// counting happens in brokenDown alone. Nothing here is range-checked; localMillis or the zone
// branch of absoluteSpec does that before converting.
struct CivilTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Must run before mktime or timegm, which do not refuse an impossible date but roll it over: 30
// February would quietly become a day in March. It is also what drops the wrong reading of a date
// such as "13/01/26", where 13 cannot be a month.
bool validDate(int year, int month, int day) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1900 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    // The condition adds 1 as an int, so February has 29 days in 2024 and 28 in 2026.
    const int days = kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && isLeap(year));
    return day <= days;
}

// struct tm counts years from 1900 and months from 0. tm_isdst stays 0, which suits timegm; a
// caller that goes through mktime has to set it to -1 itself.
struct tm brokenDown(const CivilTime& civil) {
    struct tm parts {};
    parts.tm_year = civil.year - 1900;
    parts.tm_mon = civil.month - 1;
    parts.tm_mday = civil.day;
    parts.tm_hour = civil.hour;
    parts.tm_min = civil.minute;
    parts.tm_sec = civil.second;
    return parts;
}

// Seconds of the local minute that starts a civil time, through mktime. Lines
// come many to a minute, so the last answers are kept; mktime looks the zone
// up again on every call (a status of /etc/localtime). A date that reads two
// ways asks for two minutes on every line, so a few are kept.
std::optional<std::int64_t> localMinuteStart(const CivilTime& civil) {
    struct Cached {
        CivilTime civil{};
        // A negative start marks a slot not filled yet. Minutes before 1970 also have negative
        // starts, so they are never served from the cache and go through mktime each time.
        std::int64_t start = -1;
    };
    constexpr std::size_t kKept = 4;
    thread_local std::array<Cached, kKept> cache{};
    thread_local std::size_t nextSlot = 0;
    for (const Cached& entry : cache) {
        // The second is left out of the comparison although the stored civil time carries one,
        // because the answer is the start of the minute and holds for all its seconds.
        if (entry.start >= 0 && entry.civil.year == civil.year &&
            entry.civil.month == civil.month && entry.civil.day == civil.day &&
            entry.civil.hour == civil.hour && entry.civil.minute == civil.minute) {
            return entry.start;
        }
    }
    struct tm local = brokenDown(civil);
    // Without this the answer would depend on the line that happened to fill the slot, and
    // localMillis would count the seconds twice.
    local.tm_sec = 0;
    // Lets mktime find out whether daylight saving time applies on that date; 0 would shift summer
    // times by the zone's saving.
    local.tm_isdst = -1;
    const time_t start = std::mktime(&local);
    if (start == static_cast<time_t>(-1)) {
        return std::nullopt;
    }
    // Slots are overwritten in turn, the oldest entry first. Failed lookups return before this and
    // are not kept.
    cache[nextSlot] = {civil, static_cast<std::int64_t>(start)};
    nextSlot = (nextSlot + 1) % kKept;
    return static_cast<std::int64_t>(start);
}

std::optional<Millis> localMillis(const CivilTime& civil, int milliseconds) {
    // Only upper bounds are needed for the clock, as readNumber cannot produce a negative number.
    // A second of 60 is let through for leap seconds and lands on the start of the next minute,
    // since the seconds are simply added to the minute's start.
    if (!validDate(civil.year, civil.month, civil.day) || civil.hour > 23 || civil.minute > 59 ||
        civil.second > 60) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> minute = localMinuteStart(civil);
    if (!minute) {
        return std::nullopt;
    }
    return (*minute + civil.second) * kSecond + milliseconds;
}

// The three numbers of a date and what stands between them.
struct DateParts {
    std::array<int, 3> number{};
    std::array<std::size_t, 3> digits{};
    char separator = 0;
};

bool readDate(std::string_view text, DateParts& date) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // The digit counts are kept beside the numbers because dateReadings tells a year from a
        // day by its width: "2026" in first place is a year, "03" is not.
        date.digits[i] = readNumber(text, at, 4, date.number[i]);
        if (date.digits[i] == 0) {
            return false;
        }
        at += date.digits[i];
        if (i == 2) {
            break;
        }
        // The second separator must equal the first, so "03/01-26" is refused. On the first pass
        // there is nothing to compare with yet.
        if (at >= text.size() || (i == 1 && text[at] != date.separator)) {
            return false;
        }
        date.separator = text[at];
        ++at;
    }
    const bool knownSeparator =
        date.separator == '/' || date.separator == '.' || date.separator == '-';
    // de_DE and others may close the date with its separator.
    return knownSeparator &&
           (at == text.size() || (at + 1 == text.size() && text[at] == date.separator));
}

int fullYear(int year, std::size_t digits) {
    if (digits > 2) {
        return year;
    }
    // strptime's %y: 69 to 99 are the 1900s.
    return year < 69 ? 2000 + year : 1900 + year;
}

// The (year, month, day) readings of a date, the likelier first.
// At most two readings: a small fixed list, as this runs for every line.
struct Readings {
    std::array<std::array<int, 3>, 2> item{};
    std::size_t count = 0;
    // No bounds check: dateReadings adds two readings at most, and a third would write past the
    // array.
    void push_back(const std::array<int, 3>& reading) { item[count++] = reading; }
    const std::array<int, 3>* begin() const { return item.data(); }
    const std::array<int, 3>* end() const { return item.data() + count; }
};

Readings dateReadings(const DateParts& date, bool twelveHour) {
    Readings readings;
    // Four digits in front mean year, month, day with any accepted separator, and leave nothing to
    // choose.
    if (date.digits[0] == 4) {
        readings.push_back({date.number[0], date.number[1], date.number[2]});
        return readings;
    }
    // A last part of one or three digits is not taken as a year; with no readings the line ends up
    // without a time.
    if (date.digits[2] != 2 && date.digits[2] != 4) {
        return readings;
    }
    const int year = fullYear(date.number[2], date.digits[2]);
    const std::array<int, 3> monthFirst{year, date.number[0], date.number[1]};
    const std::array<int, 3> dayFirst{year, date.number[1], date.number[0]};
    if (date.separator != '/') {
        readings.push_back(dayFirst);
        return readings;
    }
    // Slashes: C and en_US put the month first (C with a two-digit year, en_US
    // with AM/PM), en_GB and fr_FR the day.
    if (date.digits[2] == 2 || twelveHour) {
        // The order counts when there is no reference time, as chooseReading then takes the first.
        // "03/01/26" is thus 1 March 2026 before it is 3 January 2026.
        readings.push_back(monthFirst);
        readings.push_back(dayFirst);
    } else {
        // With a four-digit year and a 24-hour clock the order turns round: "03/01/2026 08:00:00"
        // is first read as 3 January.
        readings.push_back(dayFirst);
        readings.push_back(monthFirst);
    }
    return readings;
}

struct ClockParts {
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool twelveHour = false;
};

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// "23:45:29" or "11:45:29 PM".
bool readClock(std::string_view text, ClockParts& clock) {
    // Checks the shape only; hours above 23 or minutes above 59 pass here and are refused later by
    // localMillis.
    std::size_t at = 0;
    int* parts[3] = {&clock.hour, &clock.minute, &clock.second};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t digits = readNumber(text, at, 2, *parts[i]);
        if (digits == 0) {
            return false;
        }
        at += digits;
        if (i < 2) {
            if (at >= text.size() || text[at] != ':') {
                return false;
            }
            ++at;
        }
    }
    if (at == text.size()) {
        return true;
    }
    // The rest is compared with its leading blank, so "11:45:29PM" and anything trailing the
    // marker are refused.
    const std::string_view meridiem = text.substr(at);
    const bool am = equalsNoCase(meridiem, " AM");
    const bool pm = equalsNoCase(meridiem, " PM");
    if ((!am && !pm) || clock.hour < 1 || clock.hour > 12) {
        return false;
    }
    clock.twelveHour = true;
    // The remainder turns 12 into 0 before the half day is added: 12 AM gives 0, 12 PM gives 12
    // and 11 PM gives 23.
    clock.hour = clock.hour % 12 + (pm ? 12 : 0);
    return true;
}

// Of the readings, the first that does not lie before the line before (a day
// of slack for writers whose clocks differ), else the nearest.
struct Times {
    std::array<Millis, 2> item{};
    std::size_t count = 0;
    // Like Readings, this holds two items without checking; it is filled from at most two date
    // readings.
    void push_back(Millis time) { item[count++] = time; }
    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    Millis front() const { return item[0]; }
    const Millis* begin() const { return item.data(); }
    const Millis* end() const { return item.data() + count; }
};

// Expects at least one reading. Take "03/01/26 08:00:00" after a line of 3 January 2026 07:59: 1
// March and 3 January both lie past the limit of 2 January 07:59, and the earlier one, 3 January,
// wins. In the other order the limit is a day after the reference and the latest reading within it
// wins, which mirrors the rule for a walk back through the log.
Millis chooseReading(const Times& readings, std::optional<Millis> reference, TimeOrder order) {
    if (!reference || readings.size() == 1) {
        return readings.front();
    }
    std::optional<Millis> best;
    for (const Millis reading : readings) {
        if (order == TimeOrder::After) {
            if (reading >= *reference - kDay && (!best || reading < *best)) {
                best = reading;
            }
        } else if (reading <= *reference + kDay && (!best || reading > *best)) {
            best = reading;
        }
    }
    if (best) {
        return *best;
    }
    // Reached when every reading lies on the wrong side of the limit. For a reference of 1 April
    // 2026 in the After order, 1 March is chosen over 3 January. On equal distance the first,
    // likelier reading stays.
    Millis nearest = readings.front();
    const auto distance = [&](Millis reading) {
        return reading > *reference ? reading - *reference : *reference - reading;
    };
    for (const Millis reading : readings) {
        if (distance(reading) < distance(nearest)) {
            nearest = reading;
        }
    }
    return nearest;
}

// The readings of a date and clock ("03/01/26 08:00:00"), to the second, in
// milliseconds: many lines in a row share them, so the last are kept.
struct SecondReadings {
    std::string text;
    // Tells a cache that was never filled from one that holds the empty text.
    bool known = false;
    Times readings;
};

const SecondReadings& secondReadings(std::string_view text) {
    thread_local SecondReadings last;
    if (last.known && text == last.text) {
        return last;
    }
    // The entry is renewed before parsing, with its readings emptied, so a text that cannot be
    // read is remembered as well: the same text again returns the empty list without another
    // attempt.
    last.text.assign(text.data(), text.size());
    last.known = true;
    last.readings = Times{};
    // Splits at the first blank only, which leaves the blank before AM or PM with the clock, where
    // readClock expects it.
    const std::size_t blank = text.find(' ');
    DateParts date;
    ClockParts clock;
    if (blank == std::string_view::npos || !readDate(text.substr(0, blank), date) ||
        !readClock(text.substr(blank + 1), clock)) {
        return last;
    }
    for (const std::array<int, 3>& ymd : dateReadings(date, clock.twelveHour)) {
        const CivilTime civil{ymd[0], ymd[1], ymd[2], clock.hour, clock.minute, clock.second};
        // A reading that is no real date is left out here, which often settles a two-way date
        // before any reference is needed. Milliseconds are 0 so that the entry serves all lines of
        // that second.
        if (const std::optional<Millis> time = localMillis(civil, 0)) {
            last.readings.push_back(*time);
        }
    }
    return last;
}

// The local date and time of a second, with its offset from UTC. Records
// come many to a second; the zone is looked up once for each.
struct LocalSecond {
    std::int64_t second = INT64_MIN;
    std::string dateTime;
    std::string isoDateTime;
    std::string offset;
};

const LocalSecond& localSecond(std::int64_t second) {
    thread_local LocalSecond cached;
    if (cached.second == second) {
        return cached;
    }
    const time_t seconds = static_cast<time_t>(second);
    struct tm local {};
    if (::localtime_r(&seconds, &local) == nullptr) {
        // Resets the entry so that texts of an earlier second are not returned for this one; the
        // caller gets empty strings.
        cached = LocalSecond{};
        return cached;
    }
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    cached.dateTime = text;
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    cached.isoDateTime = text;
    const long offset = local.tm_gmtoff;
    // The sign is printed apart, so the division works on a positive number: -19800 seconds gives
    // 5 hours and 30 minutes, printed as "-05:30".
    const long magnitude = offset < 0 ? -offset : offset;
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                  magnitude / 60 % 60);
    cached.offset = text;
    // Set last, once all three texts belong to this second, because this field alone decides
    // whether the entry is reused.
    cached.second = second;
    return cached;
}

void splitMillis(Millis time, std::int64_t& second, int& milliseconds) {
    // Rounds down rather than towards zero, so that the milliseconds stay within 0 to 999 before
    // 1970 too: -1 becomes second -1 and 999 milliseconds, where plain division would give 0 and
    // -1.
    second = time >= 0 ? time / kSecond : (time - (kSecond - 1)) / kSecond;
    milliseconds = static_cast<int>(time - second * kSecond);
}

void appendFraction(std::string& out, int milliseconds) {
    // Needs a value from 0 to 999, as splitMillis gives it; the zeros in front are kept, so 7
    // becomes ".007". The array has no terminating null, hence the append with a size.
    const char fraction[4] = {'.', static_cast<char>('0' + milliseconds / 100),
                              static_cast<char>('0' + milliseconds / 10 % 10),
                              static_cast<char>('0' + milliseconds % 10)};
    out.append(fraction, sizeof fraction);
}

std::string formatLocal(Millis time, bool iso) {
    std::int64_t second = 0;
    int milliseconds = 0;
    splitMillis(time, second, milliseconds);
    const LocalSecond& local = localSecond(second);
    // A copy, because the fraction and offset are appended to it and the cached text must stay as
    // it is.
    std::string text = iso ? local.isoDateTime : local.dateTime;
    appendFraction(text, milliseconds);
    if (iso) {
        text += local.offset;
    }
    return text;
}

Millis startOfLocalDay(Millis now, int daysLater) {
    const time_t seconds = static_cast<time_t>(now / kSecond);
    struct tm local {};
    ::localtime_r(&seconds, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // mktime normalizes a day outside the month, so day 0 becomes the last day of the month
    // before. Moving the calendar day instead of adding 24 hours keeps the result at local
    // midnight when the offset changes in between, and tm_isdst of -1 has the offset looked up for
    // the new day.
    local.tm_mday += daysLater;
    local.tm_isdst = -1;
    return static_cast<Millis>(std::mktime(&local)) * kSecond;
}

// Names match exactly and in lower case. An empty name is unknown, which is how readSpan refuses a
// number without a unit.
std::optional<Millis> unitLength(std::string_view unit) {
    struct Unit {
        const char* name;
        Millis length;
    };
    static constexpr Unit kUnits[] = {
        {"ms", 1},           {"s", kSecond},       {"sec", kSecond},
        {"second", kSecond}, {"seconds", kSecond}, {"m", kMinute},
        {"min", kMinute},    {"minute", kMinute},  {"minutes", kMinute},
        {"h", kHour},        {"hour", kHour},      {"hours", kHour},
        {"d", kDay},         {"day", kDay},        {"days", kDay},
        {"w", 7 * kDay},     {"week", 7 * kDay},   {"weeks", 7 * kDay},
    };
    for (const Unit& known : kUnits) {
        if (unit == known.name) {
            return known.length;
        }
    }
    return std::nullopt;
}

// "1h30min": the sum of numbers with units; nothing when it does not fit
// in 64 bits.
std::optional<Millis> readSpan(std::string_view text) {
    Millis total = 0;
    std::size_t at = 0;
    if (text.empty()) {
        return std::nullopt;
    }
    while (at < text.size()) {
        int number = 0;
        // At most nine digits are taken; a tenth would stand where the unit should start and make
        // the span unreadable.
        const std::size_t digits = readNumber(text, at, 9, number);
        if (digits == 0) {
            return std::nullopt;
        }
        at += digits;
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])) != 0) {
            ++end;
        }
        // The whole run of letters is looked up at once, so "ms" is not mistaken for "m".
        // "1h30min" adds 3600000 and 1800000 to 5400000.
        const std::optional<Millis> unit = unitLength(text.substr(at, end - at));
        if (!unit) {
            return std::nullopt;
        }
        Millis term = 0;
        if (__builtin_mul_overflow(static_cast<Millis>(number), *unit, &term) ||
            __builtin_add_overflow(total, term, &total)) {
            return std::nullopt;
        }
        at = end;
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
    }
    return total;
}

// `now` moved by `span` (backwards with `earlier`); nothing on overflow.
std::optional<Millis> shifted(Millis now, Millis span, bool earlier) {
    Millis moved = 0;
    if (earlier ? __builtin_sub_overflow(now, span, &moved)
                : __builtin_add_overflow(now, span, &moved)) {
        return std::nullopt;
    }
    return moved;
}

std::optional<Millis> relativeSpec(std::string_view text, Millis now) {
    constexpr std::string_view kAgo = " ago";
    // The size test keeps a bare " ago" out, which has no span before it. "2h ago" and "-2h" give
    // the same time.
    if (text.size() > kAgo.size() && text.substr(text.size() - kAgo.size()) == kAgo) {
        const std::optional<Millis> span = readSpan(text.substr(0, text.size() - kAgo.size()));
        return span ? shifted(now, *span, true) : std::nullopt;
    }
    if (text.size() < 2 || (text[0] != '-' && text[0] != '+')) {
        return std::nullopt;
    }
    const std::optional<Millis> span = readSpan(text.substr(1));
    if (!span) {
        return std::nullopt;
    }
    return shifted(now, *span, text[0] == '-');
}

// "+01:00", "-0530" or "Z" after an ISO time: minutes east of UTC.
bool readZone(std::string_view text, int& minutesEast) {
    if (text == "Z" || text == "z") {
        minutesEast = 0;
        return true;
    }
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) {
        return false;
    }
    int hours = 0;
    int minutes = 0;
    // Two digits are required for the hours, while the colon and the minutes may be missing: "+01"
    // is 60, "-0530" is -330.
    std::size_t at = 1;
    if (readNumber(text, at, 2, hours) != 2) {
        return false;
    }
    at += 2;
    if (at < text.size() && text[at] == ':') {
        ++at;
    }
    if (at < text.size() && readNumber(text, at, 2, minutes) == 2) {
        at += 2;
    }
    // RFC 3339's time-numoffset: hours 00 to 23, minutes 00 to 59.
    if (hours > 23 || minutes > 59) {
        return false;
    }
    minutesEast = (text[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    // Anything left over makes the zone unreadable.
    return at == text.size();
}

// "HH:MM[:SS[.fff]]" at `at`; the rest of the text goes to `rest`.
bool readSpecClock(std::string_view text, CivilTime& civil, int& milliseconds,
                   std::string_view& rest) {
    std::size_t at = 0;
    // The size is tested before the third character is read, so a short text such as "08" is
    // refused without an access past its end.
    if (readNumber(text, at, 2, civil.hour) != 2 || text.size() < 5 || text[2] != ':' ||
        readNumber(text, 3, 2, civil.minute) != 2) {
        return false;
    }
    at = 5;
    if (at < text.size() && text[at] == ':') {
        if (readNumber(text, at + 1, 2, civil.second) != 2) {
            return false;
        }
        at += 3;
        if (at < text.size() && text[at] == '.') {
            int fraction = 0;
            const std::size_t digits = readNumber(text, at + 1, 3, fraction);
            if (digits == 0) {
                return false;
            }
            // The digits are a decimal fraction, so missing places are filled with zeros: ".5" is
            // 500 milliseconds and ".05" is 50.
            for (std::size_t d = digits; d < 3; ++d) {
                fraction *= 10;
            }
            milliseconds = fraction;
            at += 1 + digits;
            // Digits past the third are skipped, not rounded: ".123987" is 123. They must be
            // consumed, or they would be taken for the start of a zone.
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
                ++at;
            }
        }
    }
    rest = text.substr(at);
    return true;
}

std::optional<Millis> absoluteSpec(std::string_view text, Millis now) {
    CivilTime civil;
    int milliseconds = 0;
    std::string_view clockText = text;
    // The size test comes first and covers the indexes used here. A text without this shape is
    // taken as a clock alone, on the local date of `now`.
    const bool hasDate = text.size() >= 10 && text[4] == '-' && text[7] == '-';
    if (hasDate) {
        if (readNumber(text, 0, 4, civil.year) != 4 || readNumber(text, 5, 2, civil.month) != 2 ||
            readNumber(text, 8, 2, civil.day) != 2) {
            return std::nullopt;
        }
        if (text.size() == 10) {
            // A date alone means its local midnight, as the clock fields are still 0.
            return localMillis(civil, 0);
        }
        if (text[10] != ' ' && text[10] != 'T') {
            return std::nullopt;
        }
        clockText = text.substr(11);
    } else {
        const time_t seconds = static_cast<time_t>(now / kSecond);
        struct tm local {};
        ::localtime_r(&seconds, &local);
        civil.year = local.tm_year + 1900;
        civil.month = local.tm_mon + 1;
        civil.day = local.tm_mday;
    }
    std::string_view zone;
    if (!readSpecClock(clockText, civil, milliseconds, zone)) {
        return std::nullopt;
    }
    if (zone.empty()) {
        return localMillis(civil, milliseconds);
    }
    int minutesEast = 0;
    // This path does not go through localMillis, which would apply the host's zone, so its range
    // checks are repeated; timegm would otherwise roll bad values over.
    if (!readZone(zone, minutesEast) || !validDate(civil.year, civil.month, civil.day) ||
        civil.hour > 23 || civil.minute > 59 || civil.second > 60) {
        return std::nullopt;
    }
    struct tm utc = brokenDown(civil);
    // The fields are read as if they were UTC, then the zone's distance is taken off:
    // "2026-03-01T12:00:00+01:00" becomes 11:00 UTC.
    return (static_cast<Millis>(::timegm(&utc)) - minutesEast * 60) * kSecond + milliseconds;
}

} // namespace

std::optional<Millis> parseLineTime(std::string_view text, std::optional<Millis> reference,
                                    TimeOrder order) {
    // The milliseconds follow the last colon, as in "03/01/26 08:00:00:123", and must end the
    // text. They are a count and not a fraction, so ":7" is 7 milliseconds.
    const std::size_t lastColon = text.rfind(':');
    if (lastColon == std::string_view::npos) {
        return std::nullopt;
    }
    int milliseconds = 0;
    const std::size_t msDigits = readNumber(text, lastColon + 1, 3, milliseconds);
    if (msDigits == 0 || lastColon + 1 + msDigits != text.size()) {
        return std::nullopt;
    }
    const SecondReadings& seconds = secondReadings(text.substr(0, lastColon));
    if (seconds.readings.empty()) {
        return std::nullopt;
    }
    // Built as a separate list because the cached one is shared by all lines of the second and
    // must keep whole seconds.
    Times readings;
    for (const Millis second : seconds.readings) {
        readings.push_back(second + milliseconds);
    }
    return chooseReading(readings, reference, order);
}

std::string isoLocalTime(Millis time) {
    return formatLocal(time, true);
}

std::string plainLocalTime(Millis time) {
    return formatLocal(time, false);
}

void appendPlainLocalTime(std::string& out, Millis time) {
    std::int64_t second = 0;
    int milliseconds = 0;
    splitMillis(time, second, milliseconds);
    // Appends from the cached text directly, which spares the temporary string that plainLocalTime
    // returns.
    out += localSecond(second).dateTime;
    appendFraction(out, milliseconds);
}

std::optional<Millis> parseTimeSpec(std::string_view text, Millis now) {
    if (text == "now") {
        return now;
    }
    if (text == "today") {
        return startOfLocalDay(now, 0);
    }
    if (text == "yesterday") {
        return startOfLocalDay(now, -1);
    }
    if (text == "tomorrow") {
        return startOfLocalDay(now, 1);
    }
    // A relative text that cannot be read or overflows falls through to absoluteSpec, whose empty
    // result then tells the caller that no form matched.
    if (const std::optional<Millis> relative = relativeSpec(text, now)) {
        return relative;
    }
    return absoluteSpec(text, now);
}

Millis currentMillis() {
    struct timeval now {};
    ::gettimeofday(&now, nullptr);
    // Widened to Millis before multiplying; the microseconds are cut down to whole milliseconds.
    return static_cast<Millis>(now.tv_sec) * kSecond + now.tv_usec / 1000;
}

} // namespace zuda::reading
