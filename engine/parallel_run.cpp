// The parallel run: a serial reader cuts the input into pieces in order, the pieces are
// converted side by side, and a serial writer puts their bytes out in order (oneTBB's
// parallel_pipeline). A fixed number of pieces is in flight, so memory does not grow with the
// input. HZ decoding does not know at a line end whether a stretch is still open: each piece is
// decoded as if in ASCII mode, and the writer decodes it again from GB mode when the piece before
// it ended inside a stretch.

#include "engine/parallel_run.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/cut_points.h"

namespace tesselin {

namespace {

// An input of fewer pieces than this runs sequentially: threads would not pay for themselves.
constexpr std::size_t kSequentialBelowPieces = 4;
// The default of PieceSettings::longestStretch, in pieces.
constexpr std::size_t kLongestPieces = 8;

// The bytes already read from a source, then the rest of it. A rewind reads the source again
// from its first byte.
class ResumedSource final : public ByteSource {
public:
    ResumedSource(std::string_view head, ByteSource& rest, bool restEnded)
        : head_(head), rest_(rest), restEnded_(restEnded)
    {
    }
    long read(char* buf, std::size_t cap) override
    {
        if (!head_.empty()) {
            const std::size_t k = std::min(cap, head_.size());
            std::memcpy(buf, head_.data(), k);
            head_.remove_prefix(k);
            return static_cast<long>(k);
        }
        return restEnded_ ? 0 : rest_.read(buf, cap);
    }
    bool rewind() override
    {
        head_ = {};
        restEnded_ = false;
        return rest_.rewind();
    }

private:
    std::string_view head_;
    ByteSource& rest_;
    bool restEnded_;
};

// The detection alone: the source as it is until the detection decides and asks for the input
// again; that rewind is done on the source, and the probe then ends, so that nothing is converted.
class DetectionProbe final : public ByteSource {
public:
    explicit DetectionProbe(ByteSource& source) : source_(source) {}
    long read(char* buf, std::size_t cap) override { return decided_ ? 0 : source_.read(buf, cap); }
    bool rewind() override
    {
        decided_ = true;
        return source_.rewind();
    }
    bool decided() const { return decided_; }

private:
    ByteSource& source_;
    bool decided_ = false;
};

// Pages straight from the kernel for the buffers of the pieces: allocated in one thread and
// freed in another, through malloc they would stay scattered over the threads' arenas.
template <typename T> struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <typename U> explicit PageAllocator(const PageAllocator<U>& /*other*/) {}
    T* allocate(std::size_t n)
    {
        void* pages = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* pages, std::size_t n) { ::munmap(pages, n * sizeof(T)); }
    // Bytes made room for are left as they are (fresh pages are zero anyway): a resize before a
    // read is then no pass over the bytes in the serial reader.
    template <typename U> void construct(U* /*place*/) noexcept {}
    template <typename U, typename... Args> void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
    bool operator==(const PageAllocator& /*other*/) const { return true; }
    bool operator!=(const PageAllocator& /*other*/) const { return false; }
};

// Bytes whose room is reserved exactly: a piece's buffers are kept for later pieces, so a
// doubling growth would be kept too, for every token in flight.
using Bytes = std::vector<char, PageAllocator<char>>;

// Appends to bytes it does not own, growing them by a quarter at a time.
class AppendSink final : public ByteSink {
public:
    explicit AppendSink(Bytes& bytes) : bytes_(bytes) {}
    bool write(const char* data, std::size_t n) override
    {
        if (bytes_.capacity() - bytes_.size() < n)
            bytes_.reserve(std::max(bytes_.size() + n, bytes_.capacity() + bytes_.capacity() / 4));
        bytes_.insert(bytes_.end(), data, data + n);
        return true;
    }

private:
    Bytes& bytes_;
};

std::string_view view(const Bytes& bytes)
{
    return {bytes.data(), bytes.size()};
}

// One piece and what its conversion wrote. Pieces are used again by later pieces, keeping
// their strings' room, so that a run allocates no memory per piece once all tokens have run.
struct Piece {
    long index = 0;
    Bytes input; // raw bytes, from a cut (or the start) to a cut (or the end)
    ScanStart start;
    Bytes output;
    Bytes rejected;
    Bytes diagnostics;
    StartCondition endCondition = StartCondition::FORMAT;
    bool ok = false;
};

// Reads the source in order and cuts it at the last cut of every piece's worth of bytes.
class PieceReader {
public:
    PieceReader(ByteSource& source, std::size_t pieceBytes, std::size_t longestStretch,
                StartCondition condition)
        : source_(source), pieceBytes_(pieceBytes), longestStretch_(longestStretch)
    {
        restart(condition);
    }

    // From the source's current position (its first byte) under condition, with nothing read.
    void restart(StartCondition condition)
    {
        rule_ =
            condition == StartCondition::FORMAT ? CutRule::AfterBlankLines : CutRule::AfterLineFeed;
        countLines_ = condition == StartCondition::HZ_ASCII;
        pending_.clear();
        ended_ = false;
        nextStart_ = ScanStart{condition, true, 1, 0};
    }

    // Reads until at least bytes are pending or the input has ended; false on a read failure.
    bool readAhead(std::size_t bytes)
    {
        while (!ended_ && pending_.size() < bytes) {
            if (!readMore()) return false;
        }
        return true;
    }

    // Makes piece the next piece; false at the end, after a read failure (failed()), or when no
    // cut came within the longest stretch (stoppedWithoutCut()): the rest is then pending() from
    // nextStart().
    bool next(Piece& piece)
    {
        for (;;) {
            if (ended_ || pending_.size() >= pieceBytes_) {
                if (ended_ && pending_.empty()) return false;
                const std::size_t cut = ended_ ? pending_.size() : nextCut();
                if (cut > 0) {
                    take(cut, piece);
                    return true;
                }
                if (pending_.size() >= longestStretch_) {
                    stoppedWithoutCut_ = true;
                    return false;
                }
            }
            if (!readMore()) return false;
        }
    }

    bool failed() const { return failed_; }
    bool ended() const { return ended_; }
    bool stoppedWithoutCut() const { return stoppedWithoutCut_; }
    std::string_view pending() const { return view(pending_); }
    const ScanStart& nextStart() const { return nextStart_; }

private:
    bool readMore()
    {
        const std::size_t old = pending_.size();
        // One room for all pieces (the bytes after a cut are mostly one line), so that the
        // buffers of the pieces are allocated once and then kept.
        pending_.reserve(std::max(old, pieceBytes_ / 8) + pieceBytes_);
        pending_.resize(old + pieceBytes_);
        const long got = source_.read(pending_.data() + old, pieceBytes_);
        if (got < 0) {
            pending_.resize(old);
            failed_ = true;
            return false;
        }
        pending_.resize(old + static_cast<std::size_t>(got));
        if (got == 0) ended_ = true;
        // The input ends at its first 0x1A, which the text conventions handle before the cut.
        if (const void* eof = std::memchr(pending_.data() + old, 0x1A, pending_.size() - old)) {
            pending_.resize(
                static_cast<std::size_t>(static_cast<const char*>(eof) - pending_.data()));
            ended_ = true;
        }
        return true;
    }

    // The last cut within a piece's worth of bytes, else the last one pending (more was read
    // ahead than one piece, or a stretch without a cut went on).
    std::size_t nextCut() const
    {
        const std::string_view bytes = view(pending_);
        const std::size_t cut = lastCut(bytes.substr(0, pieceBytes_), rule_);
        return cut > 0 ? cut : lastCut(bytes, rule_);
    }

    void take(std::size_t cut, Piece& piece)
    {
        piece.index = index_++;
        piece.start = nextStart_;
        // The pending bytes become the piece's, and the rest moves into the room the piece had.
        piece.input.swap(pending_);
        pending_.assign(piece.input.begin() + static_cast<std::ptrdiff_t>(cut), piece.input.end());
        piece.input.resize(cut);
        nextStart_.atRunStart = false;
        if (countLines_)
            nextStart_.firstLine += std::count(piece.input.begin(), piece.input.end(), '\n');
        if (rule_ == CutRule::AfterBlankLines)
            nextStart_.blankLines = blankLinesBefore(view(piece.input), cut);
    }

    ByteSource& source_;
    const std::size_t pieceBytes_;
    const std::size_t longestStretch_;
    CutRule rule_ = CutRule::AfterLineFeed;
    bool countLines_ = false;
    Bytes pending_;
    bool ended_ = false;
    bool failed_ = false;
    bool stoppedWithoutCut_ = false;
    long index_ = 0;
    ScanStart nextStart_;
};

// The pieces of the tokens in flight: taken by the reader, given back by the writer (two
// serial stages that may run at the same time on different threads).
class PiecePool {
public:
    Piece* take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) {
            all_.push_back(std::make_unique<Piece>());
            return all_.back().get();
        }
        Piece* piece = free_.back();
        free_.pop_back();
        return piece;
    }
    void give(Piece* piece)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(piece);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Piece>> all_;
    std::vector<Piece*> free_;
};

class PieceRun {
public:
    PieceRun(const RunSettings& settings, ByteSource& source, const ScanSinks& sinks,
             LineEnd lineEnd, const PieceSettings& pieces)
        : settings_(settings), source_(source), sinks_(sinks), lineEnd_(lineEnd),
          jobs_(resolveJobs(pieces.jobs)),
          pieceBytes_(pieces.pieceBytes > 0 ? pieces.pieceBytes : kPieceBytes),
          failingPiece_(pieces.failingPiece), inputBytes_(pieces.inputBytes),
          tokenPiece_(pieces.tokenPiece),
          reader_(source, pieceBytes_,
                  pieces.longestStretch > 0 ? pieces.longestStretch : kLongestPieces * pieceBytes_,
                  StartCondition::FORMAT)
    {
    }

    bool run(int formatFlag)
    {
        const StartCondition first =
            formatFlag != 0 ? StartCondition::FORMAT : StartCondition::DETECT;
        const ScanStart runStart{first, true, 1, 0};
        if (jobs_ == 1)
            return scanFrom(settings_, source_, sinks_, lineEnd_, tokenPiece_, runStart);
        const std::size_t small = kSequentialBelowPieces * pieceBytes_;
        if (inputBytes_ >= 0 && static_cast<unsigned long long>(inputBytes_) < small)
            return scanFrom(settings_, source_, sinks_, lineEnd_, tokenPiece_, runStart);
        reader_.restart(first == StartCondition::DETECT ? StartCondition::GB_INPUT : first);
        // An input of unknown size is read ahead to tell whether it is small.
        if (inputBytes_ < 0 && !reader_.readAhead(small)) return false;
        if (reader_.ended()) return scanRest(runStart);
        if (first == StartCondition::DETECT) {
            // Sequential until the detection decides; nothing is written before that.
            ResumedSource head(reader_.pending(), source_, reader_.ended());
            DetectionProbe probe(head);
            StringSink nothing;
            StartCondition decided = StartCondition::DETECT;
            if (!scanFrom(settings_, probe, ScanSinks{nothing, nullptr, sinks_.diagnostics},
                          lineEnd_, tokenPiece_, runStart, &decided))
                return false;
            if (!probe.decided()) return true; // neither GB nor HZ: the message is written
            reader_.restart(decided);          // the source is at its first byte again
        }
        hzInput_ = reader_.nextStart().condition == StartCondition::HZ_ASCII;
        runPipeline();
        if (failed_.load()) return false;
        if (reader_.failed()) return false;
        if (!reader_.stoppedWithoutCut()) return true;
        ScanStart rest = reader_.nextStart();
        if (previousInStretch_) rest.condition = StartCondition::HZ_GB;
        return scanRest(rest);
    }

private:
    // The rest of the input, from what is pending on, as one scan straight into the sinks.
    bool scanRest(const ScanStart& start)
    {
        ResumedSource rest(reader_.pending(), source_, reader_.ended());
        return scanFrom(settings_, rest, sinks_, lineEnd_, tokenPiece_, start);
    }

    void convert(Piece& piece) const
    {
        if (piece.index == failingPiece_) {
            piece.ok = false;
            return;
        }
        try {
            MemorySource source(view(piece.input));
            piece.output.clear();
            piece.rejected.clear();
            piece.diagnostics.clear();
            // Room for what the jobs write of most text (HZ adds escapes and line ends), the same
            // for every piece of the usual size.
            const std::size_t in = std::max(piece.input.size(), pieceBytes_ + pieceBytes_ / 8);
            piece.output.reserve(in + in / 2);
            AppendSink output(piece.output);
            AppendSink rejected(piece.rejected);
            AppendSink diagnostics(piece.diagnostics);
            piece.ok = scanFrom(settings_, source, ScanSinks{output, &rejected, &diagnostics},
                                lineEnd_, tokenPiece_, piece.start, &piece.endCondition);
        } catch (const std::bad_alloc&) {
            piece.ok = false;
        }
    }

    // The next piece in order, or nullptr (and the pipeline stops) at the end or after a failure.
    Piece* read(oneapi::tbb::flow_control& flow)
    {
        Piece* piece = nullptr;
        if (!failed_.load()) {
            try {
                piece = pool_.take();
                if (!reader_.next(*piece)) {
                    pool_.give(piece);
                    piece = nullptr;
                }
            } catch (const std::bad_alloc&) {
                failed_.store(true);
                if (piece != nullptr) pool_.give(piece);
                piece = nullptr;
            }
        }
        if (piece == nullptr) flow.stop();
        return piece;
    }

    void write(Piece& piece)
    {
        if (failed_.load()) return;
        if (hzInput_ && previousInStretch_ && piece.start.condition == StartCondition::HZ_ASCII) {
            // The piece before ended inside a stretch: this one starts in GB mode.
            piece.start.condition = StartCondition::HZ_GB;
            convert(piece);
        }
        if (!piece.ok || !sinks_.output.write(piece.output.data(), piece.output.size())) {
            failed_.store(true);
            return;
        }
        if (sinks_.rejected != nullptr && !piece.rejected.empty())
            sinks_.rejected->write(piece.rejected.data(), piece.rejected.size());
        if (sinks_.diagnostics != nullptr && !piece.diagnostics.empty())
            sinks_.diagnostics->write(piece.diagnostics.data(), piece.diagnostics.size());
        previousInStretch_ = piece.endCondition == StartCondition::HZ_GB;
    }

    void runPipeline()
    {
        namespace tbb = oneapi::tbb;
        // Every worker thread ends before the run returns: the handle waits for them.
        tbb::task_scheduler_handle workers{tbb::attach{}};
        try {
            // As many threads as asked for, also beyond the CPUs (the library's own limit
            // would print a warning).
            const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                              static_cast<std::size_t>(jobs_));
            tbb::task_arena arena(jobs_);
            arena.execute([this] {
                tbb::parallel_pipeline(
                    static_cast<std::size_t>(jobs_) + 2,
                    tbb::make_filter<void, Piece*>(
                        tbb::filter_mode::serial_in_order,
                        [this](tbb::flow_control& flow) { return read(flow); }) &
                        tbb::make_filter<Piece*, Piece*>(tbb::filter_mode::parallel,
                                                         [this](Piece* piece) {
                                                             if (!failed_.load()) convert(*piece);
                                                             return piece;
                                                         }) &
                        tbb::make_filter<Piece*, void>(tbb::filter_mode::serial_in_order,
                                                       [this](Piece* piece) {
                                                           write(*piece);
                                                           pool_.give(piece);
                                                       }));
            });
        } catch (...) {
            failed_.store(true); // the library's own failure (no memory, no thread)
        }
        tbb::finalize(workers, std::nothrow);
    }

    const RunSettings& settings_;
    ByteSource& source_;
    const ScanSinks& sinks_;
    const LineEnd lineEnd_;
    const int jobs_;
    const std::size_t pieceBytes_;
    const long failingPiece_;
    const long long inputBytes_;
    const std::size_t tokenPiece_;
    PieceReader reader_;
    PiecePool pool_;
    bool hzInput_ = false;
    bool previousInStretch_ = false; // the last piece written ended inside an HZ stretch
    std::atomic<bool> failed_{false};
};

} // namespace

int resolveJobs(int jobs)
{
    if (jobs <= 0) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        jobs = online > 0 ? static_cast<int>(std::min<long>(online, kMaxJobs)) : 1;
    }
    return std::min(jobs, kMaxJobs);
}

bool runInPieces(const RunSettings& settings, ByteSource& source, const ScanSinks& sinks,
                 LineEnd lineEnd, int formatFlag, const PieceSettings& pieces)
{
    try {
        PieceRun run(settings, source, sinks, lineEnd, pieces);
        return run.run(formatFlag);
    } catch (const std::bad_alloc&) {
        return false; // no memory for the pieces read ahead
    }
}

} // namespace tesselin
