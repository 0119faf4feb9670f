#ifndef OSTREL_SYS_SAFETEXT_H
#define OSTREL_SYS_SAFETEXT_H

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <unistd.h>

namespace ostrel {

// A text built in a fixed buffer with async-signal-safe operations only.
class SafeText {
public:
    void Add(const char* text, std::size_t count = static_cast<std::size_t>(-1))
    {
        for (std::size_t i = 0; i < count && text[i] != '\0' && length + 1 < sizeof(buffer); ++i)
            buffer[length++] = text[i];
    }
    void AddUnsigned(unsigned long long value, int min_digits = 1, char pad = '0')
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int i = n; i < min_digits; ++i) Add(&pad, 1);
        while (n > 0) Add(&digits[--n], 1);
    }
    void AddInt(long long value)
    {
        if (value < 0) {
            Add("-");
            AddUnsigned(0ULL - static_cast<unsigned long long>(value));
        } else {
            AddUnsigned(static_cast<unsigned long long>(value));
        }
    }
    // value / 10^decimals, printed with that many decimals.
    void AddFixed(unsigned long long scaled, int decimals)
    {
        unsigned long long unit = 1;
        for (int i = 0; i < decimals; ++i) unit *= 10;
        AddUnsigned(scaled / unit);
        Add(".");
        AddUnsigned(scaled % unit, decimals);
    }
    // The text so far, ended by a zero.
    const char* Text()
    {
        buffer[length] = '\0';
        return buffer;
    }
    std::size_t Length() const { return length; }
    // Writes the text whole to fd (standard output by default): 0, or the error number.
    int Write(int fd = STDOUT_FILENO) const { return WriteAll(fd, buffer, length); }

    // Writes size bytes whole to fd: after a short write it writes the rest, after an
    // interruption it tries again, and on a full non-blocking file (a pipe or terminal that
    // another program left non-blocking) it waits until there is room. 0, or the error number
    // of a write that failed.
    static int WriteAll(int fd, const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = write(fd, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
            } else if (n == 0) {
                return EIO;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd room = {fd, POLLOUT, 0};
                if (poll(&room, 1, -1) < 0 && errno != EINTR) return errno;
            } else if (errno != EINTR) {
                return errno;
            }
        }
        return 0;
    }

private:
    char buffer[4096 + 1];  // room for the closing zero
    std::size_t length = 0;
};

}  // namespace ostrel

#endif
