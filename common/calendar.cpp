/*
 * Unpacks 16-bit date and time words into calendar fields, and turns those fields into a system
 * time or text. The readers check everything before they store anything, and a date reader and the
 * time reader fill separate fields of the same structure.
 */
#include "common/calendar.h"

#include <cstdio>

namespace common {

namespace {

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int monthLength(int year, int month) {
    constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

constexpr int CpmEpochYear = 1978;  // day 1

}  // namespace

bool readDosDate(std::uint16_t date, CalendarTime& when) {
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    // The month is tested first because monthLength uses it as an array index. 0x585D gives year
    // 44, month 2 and day 29: 29 February 2024, accepted as a leap day.
    if (month < 1 || month > 12 || day < 1 || day > monthLength(year, month)) {
        return false;
    }
    when.year = year;
    when.month = month;
    when.day = day;
    return true;
}

bool readDosTime(std::uint16_t time, CalendarTime& when) {
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    const int second = (time & 0x1F) * 2;
    // Five bits of halved seconds reach 62, so the stored values 30 and 31 are refused.
    if (hour > 23 || minute > 59 || second > 58) {
        return false;
    }
    when.hour = hour;
    when.minute = minute;
    when.second = second;
    return true;
}

bool readCpmDate(std::uint16_t days, CalendarTime& when) {
    if (days == 0) {
        return false;
    }
    // At most 65535 days: some 180 years, then 12 months.
    int year = CpmEpochYear;
    int left = days - 1;  // days after 1 January of `year`
    // Day 800 leaves 799; taking off 365 for 1978 and for 1979 leaves 69 in 1980. January's 31 and
    // February's 29 then leave 9, which is 10 March 1980.
    while (left >= (isLeapYear(year) ? 366 : 365)) {
        left -= isLeapYear(year) ? 366 : 365;
        ++year;
    }
    int month = 1;
    // `left` is now less than the length of the year, so this stops by December.
    while (left >= monthLength(year, month)) {
        left -= monthLength(year, month);
        ++month;
    }
    when.year = year;
    when.month = month;
    when.day = left + 1;
    return true;
}

std::optional<std::time_t> localTimeOf(const CalendarTime& when) {
    std::tm fields{};
    fields.tm_year = when.year - 1900;
    fields.tm_mon = when.month - 1;
    fields.tm_mday = when.day;
    fields.tm_hour = when.hour;
    fields.tm_min = when.minute;
    fields.tm_sec = when.second;
    fields.tm_isdst = -1;  // as the local rules give for that day
    const std::time_t seconds = std::mktime(&fields);
    // mktime reports failure as -1, which with a 1970 epoch is no moment in 1978 or later.
    if (seconds == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return seconds;
}

void formatCalendarTime(const CalendarTime& when, char (&text)[20]) {
    const auto digits = [](int value, unsigned limit) {
        // Converting to unsigned first keeps a minus sign out, so even a stray negative value fits
        // its width.
        return static_cast<unsigned>(value) %
               limit;  // the fields are in range; this bounds the text
    };
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", digits(when.year, 10000),
                  digits(when.month, 100), digits(when.day, 100), digits(when.hour, 100),
                  digits(when.minute, 100), digits(when.second, 100));
}

}  // namespace common
