/*
 * Reads files under two conditions, a regular file and a size limit, and words each failure so
 * that it can follow a path in a message. One function judges a stat result, and both the opening
 * path and the check without opening use it, so their answers agree. An opened file keeps its
 * descriptor and limit, because reading applies the limit again to the bytes that really arrive.
 * Open has to succeed before anything is read.
 */
#include "platform/inputfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "of an unknown kind";
}

std::string TooLarge(uint64_t maxBytes)
{
    return "is larger than " + SizeText(maxBytes) + ", the most read from such a file";
}

// Empty when `st` is a file to read; else why not.
std::string Refusal(const struct stat& st, uint64_t maxBytes)
{
    // The type comes first, since the size that stat reports says little about a device or a pipe.
    if (!S_ISREG(st.st_mode))
        return std::string("is not a regular file but ") + KindOf(st.st_mode);
    // A file of exactly maxBytes is accepted. The value 0 is kNoSizeLimit, so it cannot be used to
    // mean "empty files only".
    if (maxBytes != kNoSizeLimit && static_cast<uint64_t>(st.st_size) > maxBytes)
        return TooLarge(maxBytes);
    return {};
}

} // namespace

std::string SizeText(uint64_t bytes)
{
    // Largest unit first, and only exact multiples use one: 1ull << 30 gives "1 GB", 1536 gives
    // "1536 bytes" and 0 gives "0 bytes".
    static const struct {
        uint64_t unit;
        const char* name;
    } kUnits[] = {{1ull << 30, " GB"}, {1ull << 20, " MB"}, {1ull << 10, " KB"}};
    for (const auto& u : kUnits)
        if (bytes >= u.unit && bytes % u.unit == 0)
            return std::to_string(bytes / u.unit) + u.name;
    return std::to_string(bytes) + " bytes";
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InputFile::Open(const std::string& path, uint64_t maxBytes, std::string& reason)
{
    // An object can be opened again; the earlier file is closed first, so after a failure it holds
    // none.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    // Looked at before it is opened (opening some devices does something), and
    // again once open, for what was really opened.
    struct stat st {};
    // A failed stat is not reported here: the open below meets the problem itself and its errno
    // gives the reason.
    if (::stat(path.c_str(), &st) == 0) {
        reason = Refusal(st, maxBytes);
        if (!reason.empty())
            return false;
    }
    // Non-blocking, so that a named pipe put there meanwhile opens at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    if (::fstat(fd, &st) != 0) {
        // The reason is built before the close, which may change errno.
        reason = std::string("cannot be opened (") + std::strerror(errno) + ")";
        ::close(fd);
        return false;
    }
    reason = Refusal(st, maxBytes);
    if (!reason.empty()) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Members are set only once every check has passed, so a refused file never shows through Fd
    // or Size.
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    m_maxBytes = maxBytes;
    return true;
}

int InputFile::Release()
{
    // With the member back at -1 the destructor closes nothing, and the caller has the only claim
    // to the descriptor.
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool InputFile::ReadAll(std::string& text, std::string& reason)
{
    text.clear();
    // The size seen at opening is only a hint for the allocation; the loop reads until end of
    // file, whatever the length is by then.
    text.reserve(static_cast<std::size_t>(m_size));
    char block[1 << 16];
    while (true) {
        const ssize_t n = ::read(m_fd, block, sizeof block);
        if (n == 0)
            return true;
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR)
                continue;
            reason = std::string("could not be read (") + std::strerror(errno) + ")";
            // Here the text keeps what was read so far, unlike at the limit, where it is cleared.
            return false;
        }
        text.append(block, static_cast<std::size_t>(n));
        // A file that grows while it is read stops at the same limit.
        if (m_maxBytes != kNoSizeLimit && text.size() > m_maxBytes) {
            reason = TooLarge(m_maxBytes);
            text.clear();
            return false;
        }
    }
}

bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string& text, std::string& reason)
{
    InputFile file;
    // ReadAll runs only if Open succeeded, and text is left untouched otherwise.
    return file.Open(path, maxBytes, reason) && file.ReadAll(text, reason);
}

bool MayBeRead(const std::string& path, uint64_t maxBytes, std::string& reason)
{
    struct stat st {};
    // Nothing to judge, so the answer is true and reason keeps its old value.
    if (::stat(path.c_str(), &st) != 0)
        return true;
    reason = Refusal(st, maxBytes);
    return reason.empty();
}

} // namespace platform
