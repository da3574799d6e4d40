#pragma once

// Dates and times as CP/M and MS-DOS tools recorded them. An MS-DOS date packs the year less
// 1980 (bits 9 to 15), the month (5 to 8) and the day (0 to 4); an MS-DOS time the hour (11 to
// 15), the minute (5 to 10) and the seconds halved (0 to 4). A CP/M date counts days from 31
// December 1977, so day 1 is 1 January 1978. All of them are local time, as those systems kept
// it.

#include <cstdint>
#include <ctime>
#include <optional>

namespace common {

struct CalendarTime {
    int year = 0;    // 1978 to 2159
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to the month's length
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    int second = 0;  // 0 to 58, even
};

// Each sets the fields it packs and is false, leaving `when` as it was, when a field is out of
// range (month 0 or 13, 30 February, hour 24, ...).
bool readDosDate(std::uint16_t date, CalendarTime& when);
bool readDosTime(std::uint16_t time, CalendarTime& when);
// Day 0 means no date was recorded and is refused, as is nothing else.
bool readCpmDate(std::uint16_t days, CalendarTime& when);

// The calendar time as a time of this system, read as local time; nullopt when the system
// cannot represent it.
std::optional<std::time_t> localTimeOf(const CalendarTime& when);

// "YYYY-MM-DD hh:mm:ss", 19 characters and a NUL.
void formatCalendarTime(const CalendarTime& when, char (&text)[20]);

}  // namespace common
