#include "log/boot_log.h"

#include <cstring>
#include <ctime>

namespace {

// Written by the destructor and by a fatal signal's last lines alike.
const char closing_text[] = " - closing orven.log\n";

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back
// (eras of 400 years, March-based years, so leap days fall at a year's end).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

void civilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_index = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * month_index + 2) / 5 + 1;
    month = month_index < 10 ? month_index + 3 : month_index - 9;
    year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

void putDigits(char* at, int64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        at[i] = static_cast<char>('0' + value % 10);
}

int64_t floorDiv(int64_t value, int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

} // namespace

void formatLocalSeconds(int64_t local_seconds, char (&out)[20]) {
    const int64_t days = floorDiv(local_seconds, 86400);
    const int64_t second_of_day = local_seconds - days * 86400;
    int64_t year = 0, month = 0, day = 0;
    civilFromDays(days, year, month, day);
    std::memcpy(out, "DD-MM-YYYY HH:MM:SS", sizeof out);
    putDigits(out, day, 2);
    putDigits(out + 3, month, 2);
    putDigits(out + 6, year, 4);
    putDigits(out + 11, second_of_day / 3600, 2);
    putDigits(out + 14, second_of_day / 60 % 60, 2);
    putDigits(out + 17, second_of_day % 60, 2);
}

BootLog::BootLog(const char* file_name) : file_name(file_name) {
    create();
}

BootLog::BootLog(const char* file_name, CreateLater) : file_name(file_name) {}

void BootLog::create() {
    if (created)
        return;
    created = true;
    std::ofstream::open(file_name, std::ios::out | std::ios::trunc);
    if (!std::ofstream::is_open()) {
        isOpen = false;
        return;
    }
    // Straight into the file: the header belongs there even while a test has
    // turned the stream's lines elsewhere.
    std::ostream file(std::ofstream::rdbuf());
    file << "DD-MM-YYYY HH:MM:SS\n" << std::flush;
    file << timeStamp() << " - " << file_name << " created\n" << std::flush;
    atLineStart = true;
    isOpen = true;
    last_lines_file = platform::openSignalSafeFile(file_name);
}

BootLog::~BootLog() {
    // The closing line ignores `atLineStart`: it is always a line of its own prefix.
    if (isOpen && !last_lines_written.load())
        static_cast<std::ostream&>(*this) << timeStamp() << closing_text << std::flush;
    platform::closeSignalSafeFile(last_lines_file);
}

std::string BootLog::timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (std::strftime(time_stamp, sizeof time_stamp, "%d-%m-%Y %H:%M:%S", &local) == 0)
        time_stamp[0] = '\0';
    // Kept fresh by every line, so the last lines follow a change of summer time.
    const int64_t local_seconds =
        daysFromCivil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) * 86400 +
        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    utc_offset.store(local_seconds - static_cast<int64_t>(now));
    return time_stamp;
}

BootLog& BootLog::write(const char* text) {
    create();
    if (last_lines_written.load())
        return *this;
    if (atLineStart) {
        atLineStart = false;
        if (isOpen)
            static_cast<std::ostream&>(*this) << timeStamp() << " - ";
    }
    if (isOpen)
        static_cast<std::ostream&>(*this) << text;
    return *this;
}

BootLog& BootLog::end() {
    create();
    if (last_lines_written.load())
        return *this;
    atLineStart = true;
    if (isOpen)
        static_cast<std::ostream&>(*this) << '\n' << std::flush;
    return *this;
}

void BootLog::writeLastLines(const char* text) {
    if (last_lines_file.descriptor < 0)
        return;
    last_lines_written.store(true);
    // std::time is async-signal-safe (it is on POSIX's list); localtime is not.
    char stamp[20];
    formatLocalSeconds(static_cast<int64_t>(std::time(nullptr)) + utc_offset.load(), stamp);
    const char* const pieces[] = {stamp, " - ", text, "\n", stamp, closing_text};
    for (const char* piece : pieces)
        platform::writeSignalSafe(last_lines_file, piece, std::strlen(piece));
}
