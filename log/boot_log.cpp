#include "log/boot_log.h"

#include <cstring>
#include <ctime>

#include "log/tell_user.h"
#include "platform/directory.h"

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

// The escape a byte takes in a log line, into `out`, and its length; 0 for a
// byte written as it is. Only the control bytes: any other byte, ASCII or not,
// is the name's own.
std::size_t escapeOf(unsigned char c, char (&out)[4]) {
    const char* named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
    if (named != nullptr) {
        std::memcpy(out, named, 2);
        return 2;
    }
    if (c >= 0x20 && c != 0x7f)
        return 0;
    const char digits[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'x';
    out[2] = digits[c >> 4];
    out[3] = digits[c & 15];
    return 4;
}

bool holdsControlByte(const char* text) {
    char escape[4];
    for (; *text != '\0'; ++text)
        if (escapeOf(static_cast<unsigned char>(*text), escape) != 0)
            return true;
    return false;
}

std::string escaped(const char* text) {
    std::string line;
    for (; *text != '\0'; ++text) {
        char escape[4];
        const std::size_t length = escapeOf(static_cast<unsigned char>(*text), escape);
        if (length == 0)
            line += *text;
        else
            line.append(escape, length);
    }
    return line;
}

// The escaped text through a signal-safe file: no allocation, a few writes.
void writeEscapedSignalSafe(platform::SignalSafeFile file, const char* text) {
    char chunk[256];
    std::size_t used = 0;
    for (; *text != '\0'; ++text) {
        char escape[4];
        std::size_t length = escapeOf(static_cast<unsigned char>(*text), escape);
        if (length == 0) {
            escape[0] = *text;
            length = 1;
        }
        if (used + length > sizeof chunk) {
            platform::writeSignalSafe(file, chunk, used);
            used = 0;
        }
        std::memcpy(chunk + used, escape, length);
        used += length;
    }
    platform::writeSignalSafe(file, chunk, used);
}

// Bytes held before the buffer hands them to the file even without a flush.
constexpr std::size_t pending_limit = 4096;

} // namespace

bool LogFileBuffer::open(const char* path) {
    return platform::createRegularFile(path, file);
}

void LogFileBuffer::close() {
    platform::closeFile(file);
    pending.clear();
}

LogFileBuffer::int_type LogFileBuffer::overflow(int_type c) {
    if (!isOpen() || failed())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        pending += traits_type::to_char_type(c);
    if (pending.size() >= pending_limit && !writePending())
        return traits_type::eof();
    return traits_type::not_eof(c);
}

std::streamsize LogFileBuffer::xsputn(const char* text, std::streamsize count) {
    if (!isOpen() || failed())
        return 0;
    pending.append(text, static_cast<std::size_t>(count));
    if (pending.size() >= pending_limit && !writePending())
        return 0;
    return count;
}

int LogFileBuffer::sync() {
    if (!isOpen() || failed())
        return -1;
    return writePending() ? 0 : -1;
}

bool LogFileBuffer::writePending() {
    std::string reason;
    const bool written = platform::writeFile(file, pending.data(), pending.size(), reason);
    pending.clear();
    if (!written)
        failure = reason.empty() ? "the write failed" : reason;
    return written;
}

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

BootLog::BootLog(const char* file_name) : BootLog(file_name, create_later) {
    create();
}

BootLog::BootLog(const char* file_name, CreateLater) : file_name(file_name) {
    std::ostream::rdbuf(&file);
}

void BootLog::create() {
    if (created)
        return;
    created = true;
    full_path = file_name[0] == platform::path_separator
                    ? std::string(file_name)
                    : platform::currentDirectory() + platform::path_separator + file_name;
    if (!file.open(file_name))
        return;
    // Straight into the file: the header belongs there even while a test has
    // turned the stream's lines elsewhere.
    std::ostream header(&file);
    header << "DD-MM-YYYY HH:MM:SS\n" << std::flush;
    header << timeStamp() << " - " << file_name << " created\n" << std::flush;
    // A file that takes not even its header is no log (a full disk).
    if (file.failed()) {
        file.close();
        return;
    }
    atLineStart = true;
    isOpen = true;
    last_lines_file = platform::signalSafeCopy(file.output());
}

std::string BootLog::path() const {
    return full_path;
}

BootLog::~BootLog() {
    // The closing line ignores `atLineStart`: it is always a line of its own prefix.
    if (isOpen && !last_lines_written.load())
        static_cast<std::ostream&>(*this) << timeStamp() << closing_text << std::flush;
    platform::closeSignalSafeFile(last_lines_file);
    file.close();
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
    if (isOpen) {
        if (holdsControlByte(text))
            static_cast<std::ostream&>(*this) << escaped(text);
        else
            static_cast<std::ostream&>(*this) << text;
    }
    return *this;
}

BootLog& BootLog::end() {
    create();
    if (last_lines_written.load())
        return *this;
    atLineStart = true;
    if (isOpen)
        static_cast<std::ostream&>(*this) << '\n' << std::flush;
    // Said once: whoever reads stderr learns that the file stops here.
    if (isOpen && file.failed() && !failure_told) {
        failure_told = true;
        tellUser("the log " + full_path + " can no longer be written (" + file.failureReason() +
                 "); its later lines are lost");
    }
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
    for (const char* piece : pieces) {
        if (piece == text)
            writeEscapedSignalSafe(last_lines_file, piece);
        else
            platform::writeSignalSafe(last_lines_file, piece, std::strlen(piece));
    }
}
