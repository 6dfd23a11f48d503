// The parallel run: the input is cut into pieces in order, the pieces are converted side by
// side, and a serial writer puts their bytes out in order (oneTBB's parallel_pipeline). A source
// read by offset (a regular file) is cut by a serial stage that reads only a window before each
// piece's end, and each piece's thread reads only the bytes no window read; any other source is
// read and cut by one serial reader. A fixed number of pieces is in flight, so memory does not
// grow with the input. HZ decoding does not know at a line end whether a stretch is still open:
// each piece is decoded as if in ASCII mode, and the writer decodes it again from GB mode when
// the piece before it ended inside a stretch. A piece read by offset is converted before the
// number of its first line is known: the writer numbers its diagnostics.

#include "engine/parallel_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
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
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/cut_points.h"

namespace tesselin {

namespace {

// An input shorter than this runs sequentially: threads would not pay for themselves. Each
// thread's first piece converts at a fraction of the later ones' speed (its code and memory
// still cold), and starting and ending the threads takes a millisecond or more: inputs of 1 MiB
// ran slower on 15 threads than on one.
constexpr std::size_t kSequentialBelowBytes = std::size_t{2} << 20;
// The same in pieces, for pieces of a size the caller chose (tests: so that small inputs are cut).
constexpr std::size_t kSequentialBelowPieces = 4;
// The default of PieceSettings::longestStretch, in pieces (4 MiB with the usual pieces).
constexpr std::size_t kLongestPieces = 32;
// Pieces in flight beyond one for each thread: one being read or cut, one being written.
constexpr std::size_t kSpareTokens = 2;
// Rooms of the pool mapped at the start for each piece in flight.
constexpr std::size_t kRoomsPerPiece = 3;
// The stack of each worker thread: the conversion needs little, and a small stack leaves more
// of a limited address space to the pieces.
constexpr std::size_t kWorkerStack = std::size_t{1} << 20;

// How many threads, of wanted (the caller's among them), there is room for now. The library
// ends the process when it cannot start a worker (no memory for its stack, the limit of
// processes reached), so the run starts as many threads as it will ask for, all at once, and
// runs with those that started; the library then gets their stacks again from the C library's
// cache of them.
int startableThreads(int wanted)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    } gate;
    const auto wait = [](void* arg) -> void* {
        Gate& g = *static_cast<Gate*>(arg);
        std::unique_lock<std::mutex> lock(g.mutex);
        g.opened.wait(lock, [&g] { return g.open; });
        return nullptr;
    };
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return 1;
    ::pthread_attr_setstacksize(&attributes, kWorkerStack);
    std::vector<pthread_t> started;
    started.reserve(static_cast<std::size_t>(wanted));
    for (int i = 1; i < wanted; ++i) {
        pthread_t thread{};
        if (::pthread_create(&thread, &attributes, wait, &gate) != 0) break;
        started.push_back(thread);
    }
    ::pthread_attr_destroy(&attributes);
    {
        const std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (const pthread_t thread : started)
        ::pthread_join(thread, nullptr);
    return static_cast<int>(started.size()) + 1;
}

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

// Rooms of one size for the pieces' input (read by offset) and output, kept for later pieces:
// once the pieces in flight have as many as they need, a run maps no more memory and faults in
// no page again.
class RoomPool {
public:
    static constexpr std::size_t kRoomBytes = std::size_t{256} << 10;
    static_assert(kRoomBytes >= LendingSink::kMinRoom);

    RoomPool() = default;
    RoomPool(const RoomPool&) = delete;
    RoomPool& operator=(const RoomPool&) = delete;
    ~RoomPool()
    {
        for (char* room : all_)
            ::munmap(room, kRoomBytes);
        if (slab_ != nullptr) ::munmap(slab_, slabBytes_);
    }

    // Maps the rooms a run will mostly need at once, before it starts its threads: one mapping
    // (in huge pages where the kernel has them) instead of one for each room as the threads ask,
    // which would make every thread's page faults wait for the mapping. Where it fails, rooms
    // are mapped one by one.
    void reserve(std::size_t rooms)
    {
        constexpr std::size_t kHugePage = std::size_t{2} << 20;
        const std::size_t bytes = rooms * kRoomBytes + kHugePage;
        void* pages =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) return;
        slab_ = static_cast<char*>(pages);
        slabBytes_ = bytes;
        const auto at = reinterpret_cast<std::uintptr_t>(slab_);
        next_ = slab_ + ((kHugePage - at % kHugePage) % kHugePage);
        slabEnd_ = next_ + rooms * kRoomBytes;
        ::madvise(next_, rooms * kRoomBytes, MADV_HUGEPAGE);
    }

    // Throws std::bad_alloc when there is no memory for another room.
    char* take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            char* room = free_.back();
            free_.pop_back();
            return room;
        }
        free_.reserve(++taken_); // so that give() never allocates
        if (next_ != slabEnd_) {
            char* room = next_;
            next_ += kRoomBytes;
            return room;
        }
        all_.reserve(all_.size() + 1);
        void* pages =
            ::mmap(nullptr, kRoomBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        all_.push_back(static_cast<char*>(pages));
        return all_.back();
    }
    void give(char* room)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(room);
    }

private:
    std::mutex mutex_;
    std::vector<char*> all_; // mapped one by one
    std::vector<char*> free_;
    std::size_t taken_ = 0;
    char* slab_ = nullptr; // the rooms mapped at once; from next_ to slabEnd_ not yet taken
    std::size_t slabBytes_ = 0;
    char* next_ = nullptr;
    char* slabEnd_ = nullptr;
};

// A piece's output, written in place into rooms of the pool (no copy from the output buffer),
// kept in order until the writer has put them out.
class PieceOutput final : public LendingSink {
public:
    explicit PieceOutput(RoomPool& pool) : pool_(pool) {}
    PieceOutput(const PieceOutput&) = delete;
    PieceOutput& operator=(const PieceOutput&) = delete;
    ~PieceOutput() override { clear(); }

    Room room() override
    {
        if (lent_ == nullptr) {
            filled_.reserve(filled_.size() + 1); // so that filled() never allocates
            lent_ = pool_.take();
        }
        return {lent_, RoomPool::kRoomBytes};
    }
    void filled(std::size_t n) override
    {
        filled_.push_back({lent_, n});
        lent_ = nullptr;
    }
    bool write(const char* data, std::size_t n) override
    {
        while (n > 0) {
            const Room r = room();
            const std::size_t k = std::min(n, r.size);
            std::memcpy(r.data, data, k);
            filled(k);
            data += k;
            n -= k;
        }
        return true;
    }

    // Hands each room filled, in order, with the bytes written in it, to take(room, n), whose
    // it then is (to give back to the pool).
    template <typename Take> void handOver(Take take)
    {
        for (const Room& r : filled_)
            take(r.data, r.size);
        filled_.clear();
    }
    // Gives every room back to the pool.
    void clear()
    {
        for (const Room& r : filled_)
            pool_.give(r.data);
        filled_.clear();
        if (lent_ != nullptr) pool_.give(lent_);
        lent_ = nullptr;
    }

private:
    RoomPool& pool_;
    std::vector<Room> filled_;
    char* lent_ = nullptr;
};

// Writes the pieces' output in order so that each write but the last ends a multiple of kBlock
// bytes after the first: the kernel copies whole blocks into the page cache faster than writes
// that start and end inside its pages, and large blocks faster than small ones. The bytes after
// the last whole block wait, in their rooms, for the next piece's; when more than
// kMostRoomsWaiting rooms wait (pieces of little output), they are all written at once.
class BlockWriter {
public:
    static constexpr std::size_t kBlock = kWriteBlockBytes;
    static_assert(kMostRoomsWaiting > kBlock / RoomPool::kRoomBytes + 1,
                  "full rooms make a whole block before the cap");

    BlockWriter(ByteSink& sink, RoomPool& rooms) : sink_(sink), rooms_(rooms) {}
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    ~BlockWriter() { giveBack(waiting_.size()); }

    // Writes what waited and output, but for the bytes after the last whole block; takes the
    // output's rooms, and gives back to the pool those written. False when a write failed.
    bool write(PieceOutput& output)
    {
        output.handOver([this](char* room, std::size_t n) {
            waiting_.push_back({room, room, n});
            waitingBytes_ += n;
        });
        std::size_t keep = static_cast<std::size_t>((written_ + waitingBytes_) % kBlock);
        if (waiting_.size() > kMostRoomsWaiting)
            keep = 0; // so that the rooms at the writer stay few
        else if (keep >= waitingBytes_)
            return true; // no block's end in what waits
        // The bytes kept are the end of the last pieces that wait.
        std::size_t whole = waiting_.size(); // pieces written whole
        std::size_t part = 0;                // bytes written of the piece after them
        for (std::size_t left = keep; left > 0;) {
            const Waiting& w = waiting_[--whole];
            if (w.size > left) {
                part = w.size - left;
                break;
            }
            left -= w.size;
        }
        pieces_.clear();
        for (std::size_t i = 0; i < whole; ++i)
            pieces_.push_back({const_cast<char*>(waiting_[i].data), waiting_[i].size});
        if (part > 0) pieces_.push_back({const_cast<char*>(waiting_[whole].data), part});
        if (!sink_.writePieces(pieces_.data(), static_cast<int>(pieces_.size()))) return false;
        written_ += waitingBytes_ - keep;
        waitingBytes_ = keep;
        if (part > 0) {
            waiting_[whole].data += part;
            waiting_[whole].size -= part;
        }
        giveBack(whole);
        return true;
    }

    // Writes what waits; false when the write failed.
    bool finish()
    {
        pieces_.clear();
        for (const Waiting& w : waiting_)
            pieces_.push_back({const_cast<char*>(w.data), w.size});
        const bool written =
            pieces_.empty() || sink_.writePieces(pieces_.data(), static_cast<int>(pieces_.size()));
        written_ += waitingBytes_;
        waitingBytes_ = 0;
        giveBack(waiting_.size());
        return written;
    }

private:
    struct Waiting {
        char* room;
        const char* data; // in room
        std::size_t size;
    };

    // Gives the rooms of the first n pieces that wait back to the pool.
    void giveBack(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            rooms_.give(waiting_[i].room);
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    }

    ByteSink& sink_;
    RoomPool& rooms_;
    unsigned long long written_ = 0;
    std::vector<Waiting> waiting_; // in order; their rooms are the writer's
    std::size_t waitingBytes_ = 0;
    std::vector<iovec> pieces_;
};

// The LF bytes in text, counted in blocks the compiler turns into vector code (std::count is
// not): every byte of an HZ input is counted once.
long countLineFeeds(std::string_view text)
{
    // A byte lane cannot overflow within a block, and a block is whole vectors of 16 bytes.
    constexpr std::size_t kBlock = 240;
    long lines = 0;
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
        const std::size_t end = std::min(text.size(), at + kBlock);
        unsigned char found = 0;
        for (std::size_t i = at; i < end; ++i)
            found = static_cast<unsigned char>(found + (text[i] == '\n' ? 1 : 0));
        lines += found;
    }
    return lines;
}

std::string_view view(const Bytes& bytes)
{
    return {bytes.data(), bytes.size()};
}

// One piece and what its conversion wrote. Pieces are used again by later pieces, keeping
// their strings' room, so that a run allocates no memory per piece once all tokens have run.
struct Piece {
    explicit Piece(RoomPool& rooms) : output(rooms), rooms_(rooms) {}
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;
    ~Piece()
    {
        if (room != nullptr) rooms_.give(room);
    }
    long index = 0;
    // Raw bytes; [begin, end) runs from a cut (or the start) to a cut (or the end). Once
    // converted, [begin, end) is the text the scanner saw (isText), with its sentinel after it.
    Bytes input;
    // A piece read by offset that fits a room of the pool is read into it instead (inRoom).
    char* room = nullptr;
    bool inRoom = false;
    char* bytes() { return inRoom ? room : input.data(); }
    const char* bytes() const { return inRoom ? room : input.data(); }
    std::size_t begin = 0;
    std::size_t end = 0;
    bool isText = false;
    ScanStart start;
    PieceOutput output;
    Bytes rejected;
    NumberedDiagnostics diagnostics; // numbered from start.firstLine on
    StartCondition endCondition = StartCondition::FORMAT;
    bool ok = false;
    // Read by offset: the piece's first byte in the input, the bytes of it its thread reads
    // (the cutting read the others), whether its read failed, whether the input ends in it (an
    // 0x1A, or a read that came short), and its LF bytes (HZ).
    long long offset = 0;
    std::size_t unreadBegin = 0;
    std::size_t unreadEnd = 0;
    bool readFailed = false;
    bool endsInput = false;
    long lines = 0;
    // Nothing to convert: the input ended in a piece before.
    bool skip = false;

private:
    RoomPool& rooms_;
};

std::string_view bytesOf(const Piece& piece)
{
    return {piece.bytes() + piece.begin, piece.end - piece.begin};
}

// The byte after a piece's text, where the scanner puts its sentinel.
constexpr std::size_t kSentinel = 1;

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
        pending_.reserve(std::max(old, pieceBytes_ / 8) + pieceBytes_ + kSentinel);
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
        piece.begin = 0;
        piece.end = cut;
        piece.inRoom = false;
        piece.isText = false;
        piece.skip = false;
        nextStart_.atRunStart = false;
        piece.endsInput = false;
        piece.lines = countLines_ ? countLineFeeds(view(piece.input)) : 0;
        nextStart_.firstLine += piece.lines;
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

// Cuts a source read by offset into pieces without reading them: one serial stage reads only a
// window of the bytes before each piece's aimed end and finds the last cut in it, and each
// piece is then read and converted on one thread, side by side with the others. Every byte is
// read from the source once: the finder keeps what it read and hands it to the pieces, whose
// threads read only the bytes no window looked at, so that the bytes a cut was decided on are
// the bytes converted even when another process rewrites the file meanwhile. Two things only
// reading all of a piece tells are settled in the writer's order: where the input ends (its
// first 0x1A, or a read that comes short), and, for HZ, the LF bytes before a piece, which only
// its diagnostics use.
class PieceFinder {
public:
    PieceFinder(PositionalSource& source, RoomPool& rooms, std::size_t pieceBytes,
                std::size_t longestStretch)
        : source_(source), rooms_(rooms), pieceBytes_(pieceBytes), longestStretch_(longestStretch)
    {
        // The farthest a window ends from a piece's first byte: the bytes kept never move to
        // a larger room.
        known_.reserve(std::max(pieceBytes_, longestStretch_));
    }

    void restart(StartCondition condition)
    {
        rule_ =
            condition == StartCondition::FORMAT ? CutRule::AfterBlankLines : CutRule::AfterLineFeed;
        countLines_ = condition == StartCondition::HZ_ASCII;
        nextStart_ = ScanStart{condition, true, 1, 0};
        nextOffset_ = 0;
        headEnd_ = 0;
        tailBegin_ = 0;
        tailEnd_ = 0;
    }

    // Makes piece the next one, from the last cut on to the next, with the bytes the windows
    // read of it; false at the end, once the input ended (inputEnded()), after a read failure
    // (failed()), or when no cut came within the longest stretch (stoppedWithoutCut()).
    bool next(Piece& piece)
    {
        if (over_.load() || failed_) return false;
        const long long from = nextOffset_;
        const Cut cut = nextCut(from);
        if (cut.failed) {
            failed_ = true;
            return false;
        }
        if (cut.none) {
            stoppedWithoutCut_ = true;
            over_.store(true);
            return false;
        }
        // An input that ends at a cut: nothing more to convert, unless it is all there is.
        if (cut.at == from && !nextStart_.atRunStart) {
            over_.store(true);
            return false;
        }
        piece.skip = false;
        piece.isText = false;
        piece.index = index_++;
        piece.start = nextStart_;
        piece.offset = from;
        piece.begin = 0;
        piece.end = static_cast<std::size_t>(cut.at - from);
        piece.inRoom = piece.end + kSentinel <= RoomPool::kRoomBytes;
        if (piece.inRoom) {
            if (piece.room == nullptr) piece.room = rooms_.take();
        } else {
            piece.input.resize(piece.end + kSentinel);
        }
        handOver(piece);
        nextStart_.atRunStart = false;
        nextStart_.blankLines = cut.blankLines;
        nextOffset_ = cut.at;
        if (cut.atEnd) over_.store(true);
        return true;
    }

    // Reads the rest of the piece, on any thread: ends it at the input's end (its first 0x1A,
    // or where the input came short of the piece) and counts its LF bytes for HZ.
    void read(Piece& piece)
    {
        piece.readFailed = false;
        piece.endsInput = false;
        piece.lines = 0;
        std::size_t got = piece.unreadBegin;
        while (got < piece.unreadEnd) {
            const long n = source_.readAt(piece.bytes() + got, piece.unreadEnd - got,
                                          piece.offset + static_cast<long long>(got));
            if (n < 0) {
                piece.readFailed = true;
                over_.store(true);
                return;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got < piece.unreadEnd) {
            piece.end = got; // the input is shorter than it was when the piece was cut
            piece.endsInput = true;
        }
        if (const void* eof = std::memchr(piece.bytes(), 0x1A, piece.end)) {
            piece.end = static_cast<std::size_t>(static_cast<const char*>(eof) - piece.bytes());
            piece.endsInput = true;
        }
        if (piece.endsInput) over_.store(true);
        if (countLines_) piece.lines = countLineFeeds(bytesOf(piece));
    }

    // Stops the cutting: the input ended in a piece already cut.
    void stop() { over_.store(true); }
    bool failed() const { return failed_; }
    bool stoppedWithoutCut() const { return stoppedWithoutCut_; }
    // After stoppedWithoutCut(): the rest of the input is restRead(), the bytes read of it
    // already, then the source from restOffset() on, scanned from nextStart().
    std::string_view restRead() const { return {known_.data(), headEnd_}; }
    long long restOffset() const { return nextOffset_ + static_cast<long long>(headEnd_); }
    const ScanStart& nextStart() const { return nextStart_; }

private:
    // The first piece's bytes; each piece after it twice as many, up to a piece's.
    static constexpr std::size_t kFirstPieceBytes = std::size_t{16} << 10;
    // Bytes read for a window at first; twice as many each time they hold no cut.
    static constexpr std::size_t kWindow = std::size_t{4} << 10;

    struct Cut {
        long long at = 0;            // the next piece's first byte
        std::int32_t blankLines = 0; // of the blank-line token before it (Format)
        bool atEnd = false;          // at the input's end
        bool none = false;           // no cut within the longest stretch
        bool failed = false;         // a read failed
    };

    // The last cut before from + a piece's bytes, or before the next piece's bytes when there is
    // none, and so on up to the longest stretch.
    Cut nextCut(long long from)
    {
        // Twice as far each time: the windows of a long stretch without a cut end far apart.
        // The first pieces are smaller, so that the writer starts sooner: it waits for the
        // first piece, converted while code and pages are still cold.
        const std::size_t first = std::min(pieceBytes_, kFirstPieceBytes << std::min(index_, 8L));
        for (std::size_t aim = first;; aim = std::min(2 * aim, longestStretch_)) {
            const Cut cut = lastCutBefore(from, aim);
            if (cut.failed || cut.atEnd || cut.at > from) return cut;
            if (aim >= longestStretch_) return Cut{0, 0, false, true, false};
        }
    }

    // The last cut in [from, from + aim), which starts at a cut, looked for in windows that end
    // at the aim and grow until they hold one; at == from when there is none.
    Cut lastCutBefore(long long from, std::size_t aim)
    {
        for (std::size_t window = kWindow;; window *= 2) {
            const std::size_t low = aim > window ? aim - window : 0;
            const Known known = know(low, aim);
            if (known.failed) return Cut{0, 0, false, false, true};
            // The input ends in the window: the piece ends there. The blank-line token before
            // the end is of no later piece.
            if (known.ended) return Cut{from + static_cast<long long>(known.end), 0, true};
            // A piece's bytes are looked at from a line start on: from the piece's first byte,
            // or after the window's first LF.
            const std::string_view bytes(known_.data() + low, aim - low);
            std::size_t lineStart = 0;
            if (low > 0) {
                lineStart = bytes.find('\n');
                lineStart = lineStart == std::string_view::npos ? bytes.size() : lineStart + 1;
            }
            const std::string_view lines = bytes.substr(lineStart);
            const long long base = from + static_cast<long long>(low + lineStart);
            const std::size_t cut = lastCut(lines, rule_);
            if (cut > 0) {
                if (rule_ == CutRule::AfterLineFeed) return Cut{base + static_cast<long long>(cut)};
                std::int32_t blankLines = 0;
                // The whole blank-line token must be in the window to be counted.
                if (blankLinesStart(lines, cut, &blankLines) > 0 || low == 0)
                    return Cut{base + static_cast<long long>(cut), blankLines};
            }
            if (low == 0) return Cut{from}; // none in all of [from, from + aim)
        }
    }

    struct Known {
        bool failed = false; // a read failed
        bool ended = false;  // a read came short: the input ends at end
        std::size_t end = 0;
    };

    // Makes the bytes at [low, high) from the next piece's first byte known, reading from the
    // source only those no window read before: the tail then runs from low (or the tail's
    // start, if before) to high (or the tail's end, if after), or joins the head.
    Known know(std::size_t low, std::size_t high)
    {
        if (high <= headEnd_) return {};
        const bool tail = tailEnd_ > tailBegin_;
        const std::size_t begin = std::max(headEnd_, tail ? std::min(low, tailBegin_) : low);
        const std::size_t end = tail ? std::max(high, tailEnd_) : high;
        if (known_.size() < end) known_.resize(end);
        // Before the tail, then after it (or all of it, without a tail).
        const std::size_t firstEnd = tail ? tailBegin_ : end;
        Known known = fill(begin, firstEnd);
        if (!known.failed && !known.ended && tail) known = fill(tailEnd_, end);
        if (known.failed) return known;
        // What is known beyond the input's end is not of this reading of it.
        setTail(begin, known.ended ? known.end : end);
        return known;
    }

    // Reads [begin, end) into known_; ended at the offset where a read came short.
    Known fill(std::size_t begin, std::size_t end)
    {
        std::size_t got = begin;
        while (got < end) {
            const long n = source_.readAt(known_.data() + got, end - got,
                                          nextOffset_ + static_cast<long long>(got));
            if (n < 0) return {true, false, 0};
            if (n == 0) return {false, true, got};
            got += static_cast<std::size_t>(n);
        }
        return {};
    }

    // The tail is now [begin, end); it joins the head where they meet.
    void setTail(std::size_t begin, std::size_t end)
    {
        if (begin <= headEnd_) {
            headEnd_ = std::max(headEnd_, end);
            tailBegin_ = tailEnd_ = headEnd_;
            return;
        }
        tailBegin_ = begin;
        tailEnd_ = end;
    }

    // Copies the bytes the windows read of the piece into it, so that its thread reads only
    // the others, and keeps those after it for the next piece. The piece ends in the last
    // window, at a cut or where the input ended in it, and its thread reads the bytes between
    // the head and the tail; or, when the input ended before that window, where the window
    // began, and its thread reads the bytes after the head (and comes short).
    void handOver(Piece& piece)
    {
        const std::size_t n = piece.end;
        char* const to = piece.bytes();
        const std::size_t head = std::min(headEnd_, n);
        std::memcpy(to, known_.data(), head);
        piece.unreadBegin = head;
        piece.unreadEnd = n;
        if (n <= headEnd_) {
            piece.unreadEnd = head;
        } else if (tailBegin_ < n && n <= tailEnd_) {
            std::memcpy(to + tailBegin_, known_.data() + tailBegin_, n - tailBegin_);
            piece.unreadEnd = tailBegin_;
        }
        moveTo(n);
    }

    // Forgets the bytes before distance n, the next piece's first byte, which becomes 0.
    void moveTo(std::size_t n)
    {
        const auto moved = [n](std::size_t at) { return at > n ? at - n : 0; };
        const std::size_t headEnd = moved(headEnd_);
        const std::size_t tailBegin = moved(tailBegin_);
        const std::size_t tailEnd = moved(tailEnd_);
        std::memmove(known_.data(), known_.data() + n, headEnd);
        std::memmove(known_.data() + tailBegin, known_.data() + n + tailBegin, tailEnd - tailBegin);
        headEnd_ = headEnd;
        tailBegin_ = tailEnd_ = headEnd;
        if (tailEnd > tailBegin) setTail(tailBegin, tailEnd);
    }

    PositionalSource& source_;
    RoomPool& rooms_;
    const std::size_t pieceBytes_;
    const std::size_t longestStretch_;
    CutRule rule_ = CutRule::AfterLineFeed;
    bool countLines_ = false;
    long long nextOffset_ = 0; // of the next piece
    std::atomic<bool> over_{false};
    bool failed_ = false;
    bool stoppedWithoutCut_ = false;
    // The bytes read from nextOffset_ on, each at its distance from it: the head [0, headEnd_)
    // and the tail [tailBegin_, tailEnd_) (none when they are equal), the bytes between them
    // not read.
    Bytes known_;
    std::size_t headEnd_ = 0;
    std::size_t tailBegin_ = 0;
    std::size_t tailEnd_ = 0;
    long index_ = 0;
    ScanStart nextStart_;
};

// The rest of a source read by offset, from an offset on, as a sequential source.
class OffsetSource final : public ByteSource {
public:
    OffsetSource(PositionalSource& source, long long offset) : source_(source), offset_(offset) {}
    long read(char* buf, std::size_t cap) override
    {
        const long got = source_.readAt(buf, cap, offset_);
        if (got > 0) offset_ += got;
        return got;
    }
    bool rewind() override { return false; } // the rest of a run after its detection

private:
    PositionalSource& source_;
    long long offset_;
};

// The pieces of the tokens in flight: taken by the reader, given back by the writer (two
// serial stages that may run at the same time on different threads).
class PiecePool {
public:
    explicit PiecePool(RoomPool& rooms) : rooms_(rooms) {}
    Piece* take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) {
            all_.push_back(std::make_unique<Piece>(rooms_));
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
    RoomPool& rooms_;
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
          pieceBytesChosen_(pieces.pieceBytes > 0),
          longestStretch_(pieces.longestStretch > 0 ? pieces.longestStretch
                                                    : kLongestPieces * pieceBytes_),
          failingPiece_(pieces.failingPiece), inputBytes_(pieces.inputBytes),
          tokenPiece_(pieces.tokenPiece),
          reader_(source, pieceBytes_, longestStretch_, StartCondition::FORMAT)
    {
    }

    bool run(int formatFlag)
    {
        const StartCondition first =
            formatFlag != 0 ? StartCondition::FORMAT : StartCondition::DETECT;
        const ScanStart runStart{first, true, 1, 0};
        if (jobs_ == 1)
            return scanFrom(settings_, source_, sinks_, lineEnd_, tokenPiece_, runStart);
        const std::size_t small =
            pieceBytesChosen_ ? kSequentialBelowPieces * pieceBytes_ : kSequentialBelowBytes;
        if (inputBytes_ >= 0 && static_cast<unsigned long long>(inputBytes_) < small)
            return scanFrom(settings_, source_, sinks_, lineEnd_, tokenPiece_, runStart);
        // A source of known size read by offset is read side by side.
        PositionalSource* const positional = inputBytes_ >= 0 ? source_.positional() : nullptr;
        reader_.restart(first == StartCondition::DETECT ? StartCondition::GB_INPUT : first);
        // An input of unknown size is read ahead to tell whether it is small.
        if (inputBytes_ < 0 && !reader_.readAhead(small)) return false;
        if (reader_.ended()) return scanRest(runStart);
        StartCondition condition = first;
        if (first == StartCondition::DETECT) {
            // Sequential until the detection decides; nothing is written before that.
            ResumedSource head(reader_.pending(), source_, reader_.ended());
            DetectionProbe probe(head);
            StringSink nothing;
            if (!scanFrom(settings_, probe, ScanSinks{nothing, nullptr, sinks_.diagnostics},
                          lineEnd_, tokenPiece_, runStart, &condition))
                return false;
            if (!probe.decided()) return true; // neither GB nor HZ: the message is written
        }
        hzInput_ = condition == StartCondition::HZ_ASCII;
        if (positional != nullptr) return runBlocks(*positional, condition);
        if (first == StartCondition::DETECT) reader_.restart(condition); // at the first byte again
        runPipeline();
        if (failed_.load()) return false;
        if (reader_.failed()) return false;
        if (!reader_.stoppedWithoutCut()) return true;
        ScanStart rest = reader_.nextStart();
        if (previousInStretch_) rest.condition = StartCondition::HZ_GB;
        ResumedSource restSource(reader_.pending(), source_, reader_.ended());
        return scanFrom(settings_, restSource, sinks_, lineEnd_, tokenPiece_, rest);
    }

private:
    // The rest of the input, from what is pending on, as one scan straight into the sinks.
    bool scanRest(const ScanStart& start)
    {
        ResumedSource rest(reader_.pending(), source_, reader_.ended());
        return scanFrom(settings_, rest, sinks_, lineEnd_, tokenPiece_, start);
    }

    bool runBlocks(PositionalSource& positional, StartCondition condition)
    {
        PieceFinder finder(positional, rooms_, pieceBytes_, longestStretch_);
        finder.restart(condition);
        finder_ = &finder;
        namespace tbb = oneapi::tbb;
        runStages([&](const tbb::filter_mode serial) {
            return tbb::make_filter<void, Piece*>(serial, [this, &finder](tbb::flow_control& flow) {
                return nextPiece(flow, [this, &finder](Piece& p) { return finder.next(p); });
            });
        });
        finder_ = nullptr;
        if (failed_.load() || finder.failed()) return false;
        if (inputEnded_ || !finder.stoppedWithoutCut()) return true;
        ScanStart rest = finder.nextStart();
        rest.firstLine = nextLine_;
        if (previousInStretch_) rest.condition = StartCondition::HZ_GB;
        OffsetSource after(positional, finder.restOffset());
        ResumedSource restSource(finder.restRead(), after, false);
        return scanFrom(settings_, restSource, sinks_, lineEnd_, tokenPiece_, rest);
    }

    void convert(Piece& piece) const
    {
        if (piece.index == failingPiece_) {
            piece.ok = false;
            return;
        }
        try {
            piece.output.clear();
            piece.rejected.clear();
            piece.diagnostics.clear();
            if (!piece.isText) {
                // The raw bytes become the text in place: the piece ends at an LF or at the
                // input's end, before any 0x1A.
                piece.end = piece.begin +
                            dropCrBeforeLf(piece.bytes() + piece.begin, piece.end - piece.begin);
                piece.isText = true;
                if (!piece.inRoom && piece.input.size() <= piece.end)
                    piece.input.resize(piece.end + kSentinel);
            }
            AppendSink rejected(piece.rejected);
            const TextInMemory text{piece.bytes() + piece.begin, piece.end - piece.begin};
            piece.ok = scanFrom(settings_, text,
                                ScanSinks{piece.output, &rejected, nullptr, &piece.diagnostics},
                                lineEnd_, tokenPiece_, piece.start, &piece.endCondition);
        } catch (const std::bad_alloc&) {
            piece.ok = false;
        }
    }

    // A piece from the pool that fill makes the next one (the next block's place, or the next
    // piece read in order), or nullptr (and the pipeline stops) when fill finds none, memory runs
    // out, or after a failure.
    template <typename Fill> Piece* nextPiece(oneapi::tbb::flow_control& flow, Fill fill)
    {
        Piece* piece = nullptr;
        if (!failed_.load()) {
            try {
                piece = pool_.take();
                if (!fill(*piece)) {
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

    // A piece read by offset is read on the thread that converts it, which then finds its
    // bytes in its own cache.
    void readAndConvert(Piece& piece)
    {
        if (failed_.load() || piece.skip) return;
        if (finder_ != nullptr) {
            finder_->read(piece);
            if (piece.readFailed) {
                failed_.store(true);
                return;
            }
        }
        convert(piece);
    }

    void write(Piece& piece)
    {
        if (failed_.load() || piece.skip || inputEnded_) return;
        bool again = false;
        if (hzInput_ && previousInStretch_ && piece.start.condition == StartCondition::HZ_ASCII) {
            // The piece before ended inside a stretch: this one starts in GB mode.
            piece.start.condition = StartCondition::HZ_GB;
            again = true;
        }
        if (again) {
            piece.start.firstLine = nextLine_;
            convert(piece);
        }
        if (!piece.ok || !writer_.write(piece.output)) {
            failed_.store(true);
            return;
        }
        if (sinks_.rejected != nullptr && !piece.rejected.empty())
            sinks_.rejected->write(piece.rejected.data(), piece.rejected.size());
        // A piece read by offset was converted without the number of its first line (its
        // lines counted from 1): its diagnostics are numbered again from the true one.
        if (sinks_.diagnostics != nullptr && !piece.diagnostics.empty())
            writeDiagnostics(piece.diagnostics, nextLine_ - piece.start.firstLine);
        previousInStretch_ = piece.endCondition == StartCondition::HZ_GB;
        nextLine_ += piece.lines;
        if (piece.endsInput) {
            inputEnded_ = true; // the pieces after it hold nothing of the input
            if (finder_ != nullptr) finder_->stop();
        }
    }

    // Writes diagnostics with shift added to each line number (as the sequential run, whatever
    // the diagnostics' sink answers).
    void writeDiagnostics(const NumberedDiagnostics& diagnostics, long shift)
    {
        if (diagnostics.numbers.empty()) {
            sinks_.diagnostics->write(diagnostics.text.data(), diagnostics.text.size());
            return;
        }
        numbered_.clear();
        std::size_t from = 0;
        for (const NumberedDiagnostics::Number& n : diagnostics.numbers) {
            numbered_.append(diagnostics.text, from, n.at - from);
            appendLineNumber(numbered_, n.line + shift);
            from = n.at;
        }
        numbered_.append(diagnostics.text, from, std::string::npos);
        sinks_.diagnostics->write(numbered_.data(), numbered_.size());
    }

    void runPipeline()
    {
        namespace tbb = oneapi::tbb;
        runStages([this](const tbb::filter_mode serial) {
            return tbb::make_filter<void, Piece*>(serial, [this](tbb::flow_control& flow) {
                return nextPiece(flow, [this](Piece& p) { return reader_.next(p); });
            });
        });
    }

    // The pipeline: the stages that make pieces (given the serial mode to use), then the
    // conversion side by side and the writer in order.
    template <typename MakePieces> void runStages(MakePieces makePieces)
    {
        namespace tbb = oneapi::tbb;
        // Every worker thread ends before the run returns: the handle waits for them.
        tbb::task_scheduler_handle workers{tbb::attach{}};
        try {
            const int jobs = startableThreads(jobs_);
            // The rooms of the pieces in flight: the input of each, and its output (more
            // for a piece of Format that adds much, fewer for one of the conversions); and
            // those that wait at the writer for a whole block.
            rooms_.reserve(kRoomsPerPiece * (static_cast<std::size_t>(jobs) + kSpareTokens) +
                           kWriteBlockBytes / RoomPool::kRoomBytes + 1);
            // As many threads as asked for, also beyond the CPUs (the library's own limit
            // would print a warning).
            const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                              static_cast<std::size_t>(jobs));
            const tbb::global_control stack(tbb::global_control::thread_stack_size, kWorkerStack);
            tbb::task_arena arena(jobs);
            arena.execute([this, jobs, &makePieces] {
                tbb::parallel_pipeline(
                    static_cast<std::size_t>(jobs) + kSpareTokens,
                    makePieces(tbb::filter_mode::serial_in_order) &
                        tbb::make_filter<Piece*, Piece*>(tbb::filter_mode::parallel,
                                                         [this](Piece* piece) {
                                                             readAndConvert(*piece);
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
        if (!failed_.load() && !writer_.finish()) failed_.store(true);
    }

    const RunSettings& settings_;
    ByteSource& source_;
    const ScanSinks& sinks_;
    const LineEnd lineEnd_;
    const int jobs_;
    const std::size_t pieceBytes_;
    const bool pieceBytesChosen_;
    const std::size_t longestStretch_;
    const long failingPiece_;
    const long long inputBytes_;
    const std::size_t tokenPiece_;
    RoomPool rooms_; // before the pieces and the writer, whose rooms go back to it
    BlockWriter writer_{sinks_.output, rooms_};
    PieceReader reader_;
    PiecePool pool_{rooms_};
    bool hzInput_ = false;
    bool previousInStretch_ = false; // the last piece written ended inside an HZ stretch
    long nextLine_ = 1;              // the line number at the next piece's first byte
    std::string numbered_;           // a piece's diagnostics, numbered again
    bool inputEnded_ = false;        // a piece written ended the input
    PieceFinder* finder_ = nullptr;  // while a source read by offset is cut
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
