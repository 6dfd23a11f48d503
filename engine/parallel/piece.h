#pragma once
// One piece of a parallel run (engine/parallel/parallel_run.h) and the pool of the pieces in
// flight.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/parallel/page_bytes.h"
#include "engine/parallel/piece_scan.h"
#include "engine/parallel/room_pool.h"
#include "engine/run_context.h"
#include "engine/scanner/start_condition.h"

namespace tesselin::pieces {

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
    // The bytes before the piece's first in its room or input: they put the first byte its
    // thread reads (by offset) at a multiple of kReadAlign.
    std::size_t lead = 0;
    char* bytes() { return (inRoom ? room : input.data()) + lead; }
    const char* bytes() const { return (inRoom ? room : input.data()) + lead; }
    std::size_t begin = 0;
    std::size_t end = 0;
    bool isText = false;
    ScanStart start;
    PieceOutput output;
    std::string staging; // the output before the run's output stage, when it fills two rooms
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

inline std::string_view bytesOf(const Piece& piece)
{
    return {piece.bytes() + piece.begin, piece.end - piece.begin};
}

// The byte after a piece's text, where the scanner puts its sentinel.
constexpr std::size_t kSentinel = 1;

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
    // Frees every piece and gives its rooms back; each must have been given back.
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.clear();
        all_.clear();
    }

private:
    RoomPool& rooms_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Piece>> all_;
    std::vector<Piece*> free_;
};

} // namespace tesselin::pieces
