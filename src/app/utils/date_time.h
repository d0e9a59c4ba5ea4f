#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

namespace orvale {

inline constexpr qint64 kMicrosPerSecond = 1'000'000;
inline constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;

// A local wall-clock date and time with microseconds, as the data files store it.
// Kept as plain fields so reading and writing the files never asks the time-zone database;
// only comparisons with the real clock and durations convert to an instant. A time read from an instant
// also keeps the zone's offset of that moment: the wall clock alone cannot tell the two passes through the
// hour that the change to winter time repeats. Comparisons look at the wall-clock time alone.
class DateTime {
public:
    DateTime() = default;
    DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int microsecond = 0);

    static DateTime now();
    static DateTime fromInstantMicros(qint64 microsecondsSinceEpoch);
    // How many seconds the local wall clock is ahead of UTC at an instant.
    static int utcOffsetAt(qint64 microsecondsSinceEpoch);

    // Lenient ISO-8601: "T" or space separator, optional fraction, optional zone designator
    // (a zoned value is converted to local time). Throws Error on anything else.
    static DateTime parse(QStringView text);
    static std::optional<DateTime> tryParse(QStringView text);

    // "2025-01-31T09:00:00.000", six fraction digits when the sub-millisecond part is not zero.
    QString toIsoString() const;

    // Exact for a time read from an instant; otherwise the zone database decides, and it may take either pass
    // through a repeated hour.
    qint64 toInstantMicros() const;
    // The instant this wall-clock time is on a clock the given seconds ahead of UTC.
    qint64 toInstantMicros(int utcOffsetSeconds) const;

    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int microsecond() const;
    int dayOfWeek() const; // 1 = Monday ... 7 = Sunday

    // Whole milliseconds from this to other, fractions cut toward zero, measured on the real clock.
    qint64 millisecondsTo(const DateTime& other) const;

    std::strong_ordering operator<=>(const DateTime& other) const {
        return m_wallMicros <=> other.m_wallMicros;
    }
    bool operator==(const DateTime& other) const { return m_wallMicros == other.m_wallMicros; }

private:
    explicit DateTime(qint64 wallMicros) : m_wallMicros(wallMicros) {}
    qint64 days() const;
    qint64 microsOfDay() const;

    qint64 m_wallMicros = 0; // wall-clock microseconds since 1970-01-01T00:00:00, no zone
    std::optional<int> m_utcOffsetSeconds; // known when read from an instant
};

} // namespace orvale
