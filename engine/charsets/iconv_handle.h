#pragma once
// One iconv(3) conversion descriptor, closed with its owner.

#include <cerrno>
#include <cstddef>
#include <string>

#include <iconv.h>

namespace tesselin::charsets {

class IconvHandle {
public:
    IconvHandle() = default;
    // Opens the conversion from `from` to `to`; valid() is false when iconv knows no such pair.
    IconvHandle(const std::string& to, const std::string& from)
        : cd_(::iconv_open(to.c_str(), from.c_str()))
    {
    }
    ~IconvHandle()
    {
        if (valid()) ::iconv_close(cd_);
    }
    IconvHandle(IconvHandle&& other) noexcept : cd_(other.cd_) { other.cd_ = kInvalid; }
    IconvHandle& operator=(IconvHandle&& other) noexcept
    {
        std::swap(cd_, other.cd_);
        return *this;
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return cd_ != kInvalid; }

    // Converts from *in, moving both cursors; the return value and errno are iconv's.
    std::size_t convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft)
    {
        // iconv's input is char** for historical reasons; it never writes through it.
        char* cursor = const_cast<char*>(in);
        const std::size_t result = ::iconv(cd_, &cursor, &inLeft, &out, &outLeft);
        in = cursor;
        return result;
    }

    // Writes what returns the output to its initial shift state; false when it did not fit.
    bool finish(char*& out, std::size_t& outLeft)
    {
        return ::iconv(cd_, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    }

    // Back to the initial state, for a new stretch of text.
    void reset() { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1); // NOLINT
    iconv_t cd_ = kInvalid;
};

} // namespace tesselin::charsets
