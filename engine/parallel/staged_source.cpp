#include "engine/parallel/staged_source.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <oneapi/tbb/task_group.h>

namespace tesselin::pieces {

namespace {

// The first piece holds at least this many bytes, unless the input is shorter: enough for any
// byte-order mark that the stage leaves out.
constexpr std::size_t kFirstPieceBytes = 4;

enum SlotState : int { kQueued, kConverting, kConverted };

} // namespace

// One piece in flight: its raw bytes, and what the stage made of them. A slot is used again by
// later pieces, keeping its strings' room.
struct StagedSource::Slot {
    std::unique_ptr<InputStage::Piece> piece;
    std::string raw;
    bool first = false;
    bool last = false;
    bool readFailed = false; // no piece: the raw read after the pieces before it failed
    bool finished = false;   // the stage was told that the whole piece was handed on
    std::atomic<int> state{kQueued};
};

// The pieces converting ahead, as tasks of the arena that convertAhead was called in.
struct StagedSource::Tasks {
    oneapi::tbb::task_group group;
};

StagedSource::StagedSource(ByteSource& raw, InputStage& stage, std::size_t pieceBytes)
    : raw_(raw), stage_(stage), pieceBytes_(std::max<std::size_t>(pieceBytes, 1)),
      cuts_(stage.cutsPieces())
{
}

StagedSource::~StagedSource()
{
    waitForAll();
    if (tasks_) tasks_->group.wait();
}

void StagedSource::convertAhead(std::size_t pieces)
{
    if (!cuts_ || pieces <= 1) return;
    tasks_ = std::make_unique<Tasks>();
    ahead_ = pieces;
}

void StagedSource::convertInOrder()
{
    if (!tasks_) return;
    tasks_->group.wait();
    tasks_.reset();
    ahead_ = 1;
}

StagedSource::Slot& StagedSource::freeSlot()
{
    if (free_.empty()) {
        slots_.push_back(std::make_unique<Slot>());
        slots_.back()->piece = stage_.newPiece();
        return *slots_.back();
    }
    Slot* slot = free_.back();
    free_.pop_back();
    return *slot;
}

// Converts the slot unless another thread does or did: the reader converts a piece that no
// task has begun, rather than wait for one.
void StagedSource::convert(Slot& slot) const
{
    int queued = kQueued;
    if (!slot.state.compare_exchange_strong(queued, kConverting, std::memory_order_acquire)) return;
    InputStage::Piece& piece = *slot.piece;
    piece.text.clear();
    piece.carry.clear();
    piece.stops = false;
    piece.endsInput = false;
    if (!slot.readFailed) stage_.convert(slot.raw, slot.first, slot.last, piece);
    slot.state.store(kConverted, std::memory_order_release);
    slot.state.notify_all();
}

std::size_t StagedSource::gatherPiece()
{
    // A stream's piece holds new bytes: what a character cut off is not enough by itself.
    for (bool fresh = false;; fresh = true) {
        const bool enough =
            unread_.size() >= pieceBytes_ && (!atStart_ || unread_.size() >= kFirstPieceBytes);
        if (enough && !cuts_ && fresh) return unread_.size();
        if (enough && cuts_) {
            const std::size_t cut = stage_.lastCut(unread_);
            if (cut > 0) return cut;
        }
        const std::size_t have = unread_.size();
        // Up to a piece; past it (no place to cut yet) the buffer doubles.
        const std::size_t want = have < pieceBytes_ ? pieceBytes_ - have : have;
        unread_.resize(have + want);
        const long got = raw_.read(unread_.data() + have, want);
        unread_.resize(have + static_cast<std::size_t>(std::max(got, 0L)));
        if (got <= 0) {
            rawEnded_ = true;
            rawFailed_ = got < 0;
            return unread_.size();
        }
    }
}

void StagedSource::start(std::size_t length, bool last)
{
    Slot& slot = freeSlot();
    // The piece keeps the bytes read; only those after it (under a line) are copied back.
    slot.raw.swap(unread_);
    unread_.assign(slot.raw, length);
    slot.raw.resize(length);
    slot.first = atStart_;
    slot.last = last;
    slot.readFailed = false;
    slot.finished = false;
    slot.state.store(kQueued, std::memory_order_release);
    atStart_ = false;
    inFlight_.push_back(&slot);
    if (tasks_) {
        tasks_->group.run([this, &slot]() noexcept { convert(slot); });
        return;
    }
    convert(slot);
    // One stream: a character the piece's end cut begins the next piece.
    if (!slot.piece->carry.empty()) unread_.insert(0, slot.piece->carry);
}

void StagedSource::startPieces()
{
    while (!rawEnded_ && inFlight_.size() < ahead_) {
        const std::size_t length = gatherPiece();
        if (rawFailed_) {
            // The bytes read before the failure are no whole piece: the run fails after the
            // pieces before them.
            Slot& failed = freeSlot();
            failed.readFailed = true;
            failed.finished = false;
            failed.state.store(kQueued, std::memory_order_relaxed);
            inFlight_.push_back(&failed);
            convert(failed);
            unread_.clear();
            return;
        }
        if (length == 0 && rawEnded_ && !atStart_) return;
        start(length, rawEnded_ && unread_.size() == length);
    }
}

bool StagedSource::takePiece()
{
    startPieces();
    if (inFlight_.empty()) return false;
    Slot& slot = *inFlight_.front();
    inFlight_.pop_front();
    convert(slot);
    while (slot.state.load(std::memory_order_acquire) != kConverted)
        slot.state.wait(kConverting, std::memory_order_acquire);
    current_ = &slot;
    delivered_ = 0;
    if (slot.piece->endsInput) {
        // Nothing after the piece is read: the pieces after it go back unread.
        rawEnded_ = true;
        waitForAll();
    }
    startPieces(); // the next pieces convert while this one is read
    return true;
}

bool StagedSource::finishPiece()
{
    Slot& slot = *current_;
    if (!slot.readFailed && !slot.finished) stage_.handedOn(*slot.piece, slot.piece->text.size());
    const bool stops = slot.readFailed || slot.piece->stops;
    ended_ = slot.piece->endsInput;
    free_.push_back(&slot);
    current_ = nullptr;
    return !stops;
}

long StagedSource::read(char* buf, std::size_t cap)
{
    for (;;) {
        if (stopped_) return -1;
        if (current_ != nullptr) {
            InputStage::Piece& piece = *current_->piece;
            if (delivered_ < piece.text.size()) {
                const std::size_t n = std::min(cap, piece.text.size() - delivered_);
                std::memcpy(buf, piece.text.data() + delivered_, n);
                delivered_ += n;
                current_->finished = delivered_ == piece.text.size();
                stage_.handedOn(piece, delivered_);
                return static_cast<long>(n);
            }
            if (!finishPiece()) {
                stopped_ = true;
                return -1;
            }
        }
        if (ended_ || !takePiece()) return 0;
    }
}

// Every piece in flight back in the free slots unread: those no task began are not converted,
// and the tasks that began have ended.
void StagedSource::waitForAll()
{
    for (Slot* slot : inFlight_) {
        int queued = kQueued;
        slot->state.compare_exchange_strong(queued, kConverted, std::memory_order_acquire);
        while (slot->state.load(std::memory_order_acquire) != kConverted)
            slot->state.wait(kConverting, std::memory_order_acquire);
        free_.push_back(slot);
    }
    inFlight_.clear();
}

bool StagedSource::rewind()
{
    waitForAll();
    if (current_ != nullptr) free_.push_back(current_);
    current_ = nullptr;
    delivered_ = 0;
    unread_.clear();
    rawEnded_ = false;
    rawFailed_ = false;
    atStart_ = true;
    stopped_ = false;
    ended_ = false;
    stage_.restart();
    return raw_.rewind();
}

} // namespace tesselin::pieces
