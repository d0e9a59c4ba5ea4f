/*
 * Converts between calendar fields, one count of wall-clock microseconds, and real instants. The
 * calendar arithmetic works on plain integers; the zone is asked only through localtime_r, when an
 * instant becomes wall time, and mktime, when a time without a stored offset becomes an instant.
 * Parsing moves a cursor over the text, checks the ranges, and sends zoned values through
 * fromInstantMicros() so that they come out as local time. Splitting into days and seconds rounds
 * down, which keeps the time of day non-negative before 1970.
 */
#include "utils/date_time.h"

#include "utils/error.h"

#include <chrono>
#include <ctime>

namespace orvale {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil-date algorithm).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the very end of a counted year.
    y -= m <= 2;
    // An era is 400 years or 146097 days. Subtracting 399 from a negative year makes the division
    // round down, so yoe stays within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months are numbered from March as 0, and (153 * n + 2) / 5 gives the days before month n: 31
    // for April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The last number moves day 0 to 1970-01-01: that date has era 4 and doe 135080, and 4 *
    // 146097 + 135080 is 719468.
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

struct Civil {
    int year;
    int month;
    int day;
};

// The inverse of daysFromCivil(), with the same eras and the same years that begin in March.
Civil civilFromDays(qint64 z) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: doe 146096 gives 145999 / 365 = 399, where 146000 would give year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the calendar year they were moved out of.
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// The month indexes the table, so it must be within 1 to 12.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

qint64 wallMicros(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kMicrosPerDay +
           ((hour * 60LL + minute) * 60 + second) * kMicrosPerSecond + microsecond;
}

// The instant rounded down to its whole second.
qint64 floorSeconds(qint64 microsecondsSinceEpoch) {
    qint64 seconds = microsecondsSinceEpoch / kMicrosPerSecond;
    // Division cuts toward zero, so -1 microsecond would fall in second 0. Stepping back puts it
    // in second -1, and fromInstantMicros() then finds a fraction of 999999.
    if (microsecondsSinceEpoch % kMicrosPerSecond < 0)
        --seconds;
    return seconds * kMicrosPerSecond;
}

std::tm localTime(qint64 microsecondsSinceEpoch) {
    const std::time_t t = static_cast<std::time_t>(floorSeconds(microsecondsSinceEpoch) / kMicrosPerSecond);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// A small cursor over the text; every read fails the parse by returning false.
class Reader {
public:
    explicit Reader(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    bool peek(QChar c) const { return !atEnd() && m_text[m_pos] == c; }
    bool skip(QChar c) {
        if (!peek(c))
            return false;
        ++m_pos;
        return true;
    }
    // Takes exactly count ASCII digits. On failure the cursor may have moved and value may hold
    // part of a number, so the caller has to give up the parse.
    bool digits(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (atEnd() || m_text[m_pos].unicode() < '0' || m_text[m_pos].unicode() > '9')
                return false;
            value = value * 10 + (m_text[m_pos++].unicode() - '0');
        }
        return true;
    }
    // A fraction of any length, as microseconds (digits beyond the sixth are cut off).
    bool fraction(int& micros) {
        micros = 0;
        int count = 0;
        while (!atEnd() && m_text[m_pos].unicode() >= '0' && m_text[m_pos].unicode() <= '9') {
            if (count < 6)
                micros = micros * 10 + (m_text[m_pos].unicode() - '0');
            ++count;
            ++m_pos;
        }
        // Fills a short fraction up to six places: ".5" reads as 5 and becomes 500000.
        for (int i = count; i < 6; ++i)
            micros *= 10;
        return count > 0;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

// The fields are not checked, and only their sum is stored: hour 24 becomes midnight of the next
// day. The zone offset stays unset.
DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int microsecond)
    : m_wallMicros(wallMicros(year, month, day, hour, minute, second, microsecond)) {}

DateTime DateTime::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return fromInstantMicros(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

DateTime DateTime::fromInstantMicros(qint64 microsecondsSinceEpoch) {
    const std::tm local = localTime(microsecondsSinceEpoch);
    DateTime time(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec,
                  static_cast<int>(microsecondsSinceEpoch - floorSeconds(microsecondsSinceEpoch)));
    // Spares toInstantMicros() the question to mktime, which could pick the other pass through a
    // repeated hour.
    time.m_utcOffsetSeconds = static_cast<int>(local.tm_gmtoff);
    return time;
}

int DateTime::utcOffsetAt(qint64 microsecondsSinceEpoch) {
    return static_cast<int>(localTime(microsecondsSinceEpoch).tm_gmtoff);
}

std::optional<DateTime> DateTime::tryParse(QStringView text) {
    Reader in(text.trimmed());
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
    if (!in.digits(4, year) || !in.skip(u'-') || !in.digits(2, month) || !in.skip(u'-') || !in.digits(2, day))
        return std::nullopt;
    // Unset is not the same as zero: without a designator the text is taken as wall time, while
    // "Z" has it converted from UTC.
    std::optional<qint64> offsetMinutes;
    if (!in.atEnd()) {
        // A date alone means midnight, but a separator must be followed by an hour. Minutes,
        // seconds and the fraction may each be left out from the end.
        if (!in.skip(u'T') && !in.skip(u't') && !in.skip(u' '))
            return std::nullopt;
        if (!in.digits(2, hour))
            return std::nullopt;
        if (in.skip(u':')) {
            if (!in.digits(2, minute))
                return std::nullopt;
            if (in.skip(u':')) {
                if (!in.digits(2, second))
                    return std::nullopt;
                if ((in.skip(u'.') || in.skip(u',')) && !in.fraction(micros))
                    return std::nullopt;
            }
        }
        in.skip(u' ');
        if (in.skip(u'Z') || in.skip(u'z')) {
            offsetMinutes = 0;
        } else if (in.peek(u'+') || in.peek(u'-')) {
            // The comma expression steps over the plus sign and yields 1.
            const int sign = in.skip(u'-') ? -1 : (in.skip(u'+'), 1);
            int offsetHours = 0, offsetMins = 0;
            if (!in.digits(2, offsetHours))
                return std::nullopt;
            // The colon and the minutes are optional, so "+09:00", "+0900" and "+09" all read as
            // 540 minutes.
            in.skip(u':');
            if (!in.atEnd() && !in.digits(2, offsetMins))
                return std::nullopt;
            offsetMinutes = sign * (offsetHours * 60 + offsetMins);
        }
        if (!in.atEnd())
            return std::nullopt;
    }
    // The month is tested before the day because daysInMonth() needs a valid one.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    const DateTime wall(year, month, day, hour, minute, second, micros);
    if (!offsetMinutes)
        return wall;
    // For "2025-01-31T09:00+09:00" this takes 540 minutes off, giving the instant of midnight UTC,
    // which is then read on the local clock.
    return fromInstantMicros(wall.m_wallMicros - *offsetMinutes * 60 * kMicrosPerSecond);
}

DateTime DateTime::parse(QStringView text) {
    if (auto value = tryParse(text))
        return *value;
    throw Error(QStringLiteral("日時の形式が不正です: ") + text.toString());
}

QString DateTime::toIsoString() const {
    const Civil date = civilFromDays(days());
    const qint64 us = microsOfDay();
    const int micro = static_cast<int>(us % kMicrosPerSecond);
    const qint64 secs = us / kMicrosPerSecond;
    char buffer[40];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", date.year, date.month,
                               date.day, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                               static_cast<int>(secs % 60), micro / 1000);
    // 123456 microseconds print as ".123" and then "456"; 123000 stop at ".123".
    if (micro % 1000 != 0)
        length += std::snprintf(buffer + length, sizeof buffer - length, "%03d", micro % 1000);
    return QString::fromLatin1(buffer, length);
}

qint64 DateTime::toInstantMicros() const {
    if (m_utcOffsetSeconds)
        return toInstantMicros(*m_utcOffsetSeconds);
    const Civil date = civilFromDays(days());
    const qint64 us = microsOfDay();
    std::tm local{};
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    local.tm_hour = static_cast<int>(us / (3600 * kMicrosPerSecond));
    local.tm_min = static_cast<int>(us / (60 * kMicrosPerSecond) % 60);
    local.tm_sec = static_cast<int>(us / kMicrosPerSecond % 60);
    // Leaves it to mktime to decide whether summer time applies.
    local.tm_isdst = -1;
    // mktime works in whole seconds, so the fraction is added back here.
    return static_cast<qint64>(std::mktime(&local)) * kMicrosPerSecond + us % kMicrosPerSecond;
}

qint64 DateTime::toInstantMicros(int utcOffsetSeconds) const {
    return m_wallMicros - utcOffsetSeconds * kMicrosPerSecond;
}

qint64 DateTime::days() const {
    qint64 d = m_wallMicros / kMicrosPerDay;
    // One microsecond before 1970 belongs to day -1, not day 0; microsOfDay() relies on this to
    // give 86399999999 for it.
    if (m_wallMicros % kMicrosPerDay < 0)
        --d;
    return d;
}

qint64 DateTime::microsOfDay() const { return m_wallMicros - days() * kMicrosPerDay; }

int DateTime::year() const { return civilFromDays(days()).year; }
int DateTime::month() const { return civilFromDays(days()).month; }
int DateTime::day() const { return civilFromDays(days()).day; }
int DateTime::hour() const { return static_cast<int>(microsOfDay() / (3600 * kMicrosPerSecond)); }
int DateTime::minute() const { return static_cast<int>(microsOfDay() / (60 * kMicrosPerSecond) % 60); }
int DateTime::second() const { return static_cast<int>(microsOfDay() / kMicrosPerSecond % 60); }
int DateTime::microsecond() const { return static_cast<int>(microsOfDay() % kMicrosPerSecond); }

int DateTime::dayOfWeek() const {
    // The second remainder brings negative days into 0 to 6. Day 0 then gives (0 + 3) % 7 + 1 = 4,
    // Thursday.
    const qint64 fromThursday = ((days() % 7) + 7) % 7; // 1970-01-01 was a Thursday
    return static_cast<int>((fromThursday + 3) % 7) + 1;
}

qint64 DateTime::millisecondsTo(const DateTime& other) const {
    return (other.toInstantMicros() - toInstantMicros()) / 1000;
}

} // namespace orvale
