/*
 * Checks that packed DOS dates and times and CP/M day counts turn into the right calendar time,
 * and that impossible values are refused. The tests format the decoded time as text, so one string
 * comparison covers the whole date and time. A DOS date and time fill one shared value in two
 * calls, while for a day count only the date part is compared.
 */
#include "common/calendar.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

std::string text(const CalendarTime& when) {
    char out[20];
    formatCalendarTime(when, out);
    return out;
}

TEST(CalendarTest, DosDateAndTime) {
    // Years count from 1980 and seconds in steps of two: year 6 is 1986, and 15 is 30 seconds.
    const struct {
        std::uint16_t date;
        std::uint16_t time;
        const char* text;  // nullptr: refused
    } cases[] = {
        {(6 << 9) | (12 << 5) | 25, (13 << 11) | (45 << 5) | 15, "1986-12-25 13:45:30"},
        {(0 << 9) | (1 << 5) | 1, 0, "1980-01-01 00:00:00"},
        {(20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29, "2000-02-29 23:59:58"},
        {(21 << 9) | (2 << 5) | 29, 0, nullptr},  // 2001 has no 29 February
        {(6 << 9) | (0 << 5) | 1, 0, nullptr},    // month 0
        {(6 << 9) | (13 << 5) | 1, 0, nullptr},   // month 13
        {(6 << 9) | (1 << 5) | 0, 0, nullptr},    // day 0
        {(6 << 9) | (1 << 5) | 1, 24 << 11, nullptr},
        {(6 << 9) | (1 << 5) | 1, 60 << 5, nullptr},
        {(6 << 9) | (1 << 5) | 1, 30, nullptr},  // 60 seconds
    };
    for (const auto& c : cases) {
        CalendarTime when;
        const bool read = readDosDate(c.date, when) && readDosTime(c.time, when);
        EXPECT_EQ(read, c.text != nullptr) << c.date << " " << c.time;
        if (c.text != nullptr) {
            EXPECT_EQ(text(when), c.text);
        }
    }
}

TEST(CalendarTest, CpmDays) {
    // Day 1 is 1 January 1978; two years of 365 days make 731 the first day of 1980.
    const struct {
        std::uint16_t days;
        const char* text;
    } cases[] = {
        {1, "1978-01-01"},    {365, "1978-12-31"},  {366, "1979-01-01"},
        {731, "1980-01-01"},  {790, "1980-02-29"},  {791, "1980-03-01"},
        {3281, "1986-12-25"}, {8097, "2000-03-02"}, {65535, "2157-06-05"},
    };
    for (const auto& c : cases) {
        CalendarTime when;
        ASSERT_TRUE(readCpmDate(c.days, when)) << c.days;
        EXPECT_EQ(text(when).substr(0, 10), c.text) << c.days;
    }
    CalendarTime when;
    EXPECT_FALSE(readCpmDate(0, when));
}

}  // namespace
}  // namespace common
