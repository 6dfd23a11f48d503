#pragma once
// The run's input read through an InputStage (engine/input_stage.h): raw bytes cut into the
// stage's pieces, converted on the reading thread or, while the run lends its threads, side by
// side as tasks of the run's arena, and handed on in input order.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/input_stage.h"
#include "engine/io/text_input.h"

namespace tesselin::pieces {

// Raw bytes gathered for one piece of the stage: the same at every job count, so that the
// stage's pieces, and what it reports, are too.
constexpr std::size_t kStagedPieceBytes = std::size_t{128} << 10;

class StagedSource final : public ByteSource {
public:
    StagedSource(ByteSource& raw, InputStage& stage, std::size_t pieceBytes = kStagedPieceBytes);
    ~StagedSource() override; // waits for the pieces in flight
    StagedSource(const StagedSource&) = delete;
    StagedSource& operator=(const StagedSource&) = delete;

    // What the stage's pieces became, in order; -1 once a raw read failed or a piece stopped the
    // input (the stage says why), and from then on.
    long read(char* buf, std::size_t cap) override;
    bool rewind() override;

    // Called on a thread of a task arena (the run's): until convertInOrder(), up to `pieces`
    // pieces are converted ahead of the reading, as tasks of that arena. A stage that does not
    // cut pieces still converts them in order on the reading thread.
    void convertAhead(std::size_t pieces);
    // Called in the same arena: waits for the pieces converting ahead; later ones convert on the
    // reading thread again. Safe to call when convertAhead was not.
    void convertInOrder();

private:
    struct Slot;
    struct Tasks;

    // Reads raw bytes and starts pieces while fewer than the bound are in flight.
    void startPieces();
    // Reads raw bytes until a piece may be cut from unread_: its length, or 0 when the raw
    // input ended (or failed) with nothing more to cut.
    std::size_t gatherPiece();
    void start(std::size_t length, bool last);
    Slot& freeSlot();
    void convert(Slot& slot) const;
    // Takes the oldest piece in flight as the current one, converted; false when none is left.
    bool takePiece();
    // The current piece is read to its end: the stage is told, and it goes back to the free
    // slots. False when it stopped the input.
    bool finishPiece();
    void waitForAll();

    ByteSource& raw_;
    InputStage& stage_;
    const std::size_t pieceBytes_;
    const bool cuts_;
    std::unique_ptr<Tasks> tasks_; // while the run lends its threads
    std::size_t ahead_ = 1;        // pieces in flight at most

    std::vector<std::unique_ptr<Slot>> slots_; // every slot made; they keep their strings' room
    std::vector<Slot*> free_;
    std::deque<Slot*> inFlight_; // in input order
    Slot* current_ = nullptr;
    std::size_t delivered_ = 0; // bytes of the current piece's text handed on

    std::string unread_;    // raw bytes read and not yet in a piece
    bool rawEnded_ = false; // the raw source is at its end, failed, or need not be read on
    bool rawFailed_ = false;
    bool atStart_ = true; // no piece was started since the start or the last rewind
    bool stopped_ = false;
    bool ended_ = false; // a piece ended the input
};

} // namespace tesselin::pieces
