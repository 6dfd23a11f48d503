#pragma once
// Which two-byte codes of a GBK-like set are the same two bytes in GB18030, as iconv(3) tells:
// almost all, since GBK's two-byte codes are GB18030's where GBK defines them. Each code is
// learnt on first sight and the answer kept, shared by the threads that convert a run's pieces,
// so that the text is copied and iconv asked only about the others.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/charsets/iconv_handle.h"

namespace tesselin::charsets {

class GbkCodes {
public:
    GbkCodes();

    // True when the two bytes at p are a two-byte code that `cd` (GBK to GB18030, or GB18030 to
    // GBK) converts to the same two bytes. Safe on several threads at once, each with its own cd.
    bool same(const unsigned char* p, IconvHandle& cd) const;

private:
    enum class Code : std::uint8_t { Unknown, Same, Other };
    static constexpr std::size_t kLeads = 0xFF - 0x81, kTrails = 0xFF - 0x40;
    std::unique_ptr<std::atomic<Code>[]> codes_; // by (lead - 0x81) * kTrails + (trail - 0x40)
};

} // namespace tesselin::charsets
