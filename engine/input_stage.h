#pragma once
// A change of a run's input bytes (a character set read into the engine's bytes) that the run
// makes piece by piece, on its own threads.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tesselin {

// The run reads its raw input in pieces, cut where the stage says, converts each piece through
// the stage (side by side on the run's threads, when the stage cuts pieces), and reads what they
// became in input order. The stage keeps its own account of each piece (positions, counts) and
// learns in input order how much of each the run has read, so that what it reports is the same
// however many threads converted the pieces.
class InputStage {
public:
    // What one piece of raw input became. A stage derives its own piece to keep more.
    class Piece {
    public:
        virtual ~Piece() = default;
        std::string text; // the bytes the run reads
        // Raw bytes of a character that the piece's end cut: they begin the next piece. Only
        // a stage that does not cut pieces carries.
        std::string carry;
        // The input stops after `text`: a fault that the stage reports, or no memory.
        bool stops = false;
        // The input ends with `text` (at the 0x1A that ends every input): nothing after it is
        // read.
        bool endsInput = false;
    };

    virtual ~InputStage() = default;

    virtual std::unique_ptr<Piece> newPiece() const = 0;

    // True when pieces cut at lastCut convert on their own, side by side; false when the input
    // is one stream, converted piece after piece in order on one thread.
    virtual bool cutsPieces() const = 0;

    // Where raw bytes may be cut (a stage that cuts pieces): the offset just after the last
    // byte a piece may end with, or 0 when there is none.
    virtual std::size_t lastCut(std::string_view raw) const = 0;

    // Converts one piece's raw bytes into `piece`: the input's first piece when `first`, its
    // last when `last`. The piece may hold an earlier piece's conversion, with its text and
    // carry emptied (their room kept) and its flags false: the stage resets what it added.
    // Called from several threads at once for a stage that cuts pieces, never for the same
    // piece. Lets no exception out.
    virtual void convert(std::string_view raw, bool first, bool last, Piece& piece) const = 0;

    // In input order: the run has now read the first `bytes` of piece.text. Called at least
    // once for every piece the run reaches, last with `bytes` its whole size (the piece is then
    // done), also when that is 0.
    virtual void handedOn(Piece& piece, std::size_t bytes) = 0;

    // The input is read again from its first byte: the stage's account starts afresh.
    virtual void restart() = 0;
};

} // namespace tesselin
