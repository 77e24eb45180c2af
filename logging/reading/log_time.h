#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuda::reading {

// Milliseconds since the epoch.
using Millis = std::int64_t;

// The time a line's time text stands for. The writer formats it in its own
// locale, which a host may change at any moment, so each line is read on its
// own: month/day/two-digit-year (C), day/month/two-digit-year (en_GB),
// month/day/year with AM/PM (en_US), day/month/year (fr_FR), day.month.year
// (de_DE) and year-month-day, each followed by ":" and the milliseconds. A
// date that reads both as month/day and as day/month is taken as the one
// nearest after `reference` (the time of the line before), and without one
// as its locale most likely meant it. The text carries no zone: it is local
// time. Nothing for a text of any other shape.
//
// A reader that goes back from the end of a file has the line after as its
// reference, and takes the reading nearest before it (TimeOrder::Before).
enum class TimeOrder { After, Before };
std::optional<Millis> parseLineTime(std::string_view text, std::optional<Millis> reference,
                                    TimeOrder order = TimeOrder::After);

// "2026-12-24T23:45:28.995+01:00": local time with its offset from UTC.
std::string isoLocalTime(Millis time);

// "2026-12-24 23:45:28.995", local time.
std::string plainLocalTime(Millis time);
// The same, appended to `out`: what a printer of many records uses.
void appendPlainLocalTime(std::string& out, Millis time);

// A point in time as a user writes it for --since and --until: "2026-12-24",
// "2026-12-24 23:00", "2026-12-24T23:00:00[.fff][Z|+01:00]", "23:00",
// "now", "today", "yesterday", "tomorrow", and spans before or after `now`
// such as "-1h", "-30min", "+2d", "-1h30min", "1h ago". Nothing for a text
// of any other shape, a zone outside -23:59 to +23:59, a clock past
// 23:59:60, and a span or a point that does not fit in 64 bits of
// milliseconds: the sum of a span is computed with checks on every step.
std::optional<Millis> parseTimeSpec(std::string_view text, Millis now);

// The current time.
Millis currentMillis();

} // namespace zuda::reading
