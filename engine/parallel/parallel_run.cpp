// The parallel run: the input is cut into pieces in order, the pieces are converted side by
// side, and a serial writer puts their bytes out in order (oneTBB's parallel_pipeline). A source
// read by offset (a regular file) is cut by a PieceFinder (engine/parallel/piece_finder.h); any
// other source is read and cut by a PieceReader (engine/parallel/piece_reader.h). A fixed number of
// pieces is in flight, so memory does not grow with the input. HZ decoding does not know at a line
// end whether a stretch is still open: each piece is decoded as if in ASCII mode, and the writer
// decodes it again from GB mode when the piece before it ended inside a stretch. A piece read by
// offset is converted before the number of its first line is known: the writer numbers its
// diagnostics.

#include "engine/parallel/parallel_run.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include <oneapi/tbb/parallel_pipeline.h>

#include "engine/parallel/block_writer.h"
#include "engine/parallel/job_count.h"
#include "engine/parallel/piece.h"
#include "engine/parallel/piece_finder.h"
#include "engine/parallel/piece_reader.h"
#include "engine/parallel/piece_streams.h"
#include "engine/parallel/room_pool.h"
#include "engine/parallel/run_threads.h"
#include "engine/parallel/staged_source.h"

namespace tesselin {

namespace {

using pieces::AppendSink;
using pieces::BlockWriter;
using pieces::DetectionProbe;
using pieces::kSentinel;
using pieces::OffsetSource;
using pieces::Piece;
using pieces::PieceFinder;
using pieces::PiecePool;
using pieces::PieceReader;
using pieces::ResumedSource;
using pieces::RoomPool;
using pieces::RunThreads;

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
// Pieces of the input stage converted ahead of the pipeline's reading at most. The stage's
// conversion goes faster than the engine on one thread, so a few keep the pipeline fed: UTF-8
// Format on 15 threads took the same time with 4 as with 8 or 15, and 1.2 times as long with
// 2, and each piece more holds some 256 KiB.
constexpr std::size_t kStagedPiecesAhead = 4;

// Of `wanted` threads, those whose pieces fit in a limited address space (RunThreads::fitting),
// beside what the pipeline needs whatever its threads: the rooms of the spare pieces and of the
// writer, mapped at once on a huge page's boundary. One runs the sequential engine, which needs
// the least.
int fittingJobs(int wanted, std::size_t pieceBytes)
{
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const std::size_t shared =
        kHugePage + (kRoomsPerPiece * kSpareTokens + 1) * RoomPool::kRoomBytes + kWriteBlockBytes;
    // Each thread's piece in flight: its rooms, and its input when read in order.
    const std::size_t each = kRoomsPerPiece * RoomPool::kRoomBytes + 2 * pieceBytes;
    return RunThreads::fitting(wanted, each, shared);
}

class PieceRun {
public:
    PieceRun(const RunSettings& settings, ByteSource& source, const ScanSinks& sinks,
             LineEnd lineEnd, const PieceSettings& pieces)
        : settings_(settings), source_(source), sinks_(sinks), lineEnd_(lineEnd),
          jobs_(fittingJobs(resolveJobs(pieces.jobs),
                            pieces.pieceBytes > 0 ? pieces.pieceBytes : kPieceBytes)),
          pieceBytes_(pieces.pieceBytes > 0 ? pieces.pieceBytes : kPieceBytes),
          pieceBytesChosen_(pieces.pieceBytes > 0),
          longestStretch_(pieces.longestStretch > 0 ? pieces.longestStretch
                                                    : kLongestPieces * pieceBytes_),
          inputBytes_(pieces.inputBytes), tuning_(pieces.tuning), stage_(pieces.outputStage),
          stagedInput_(pieces.stagedInput),
          writer_(stage_ != nullptr ? *pieces.stagedOutput : sinks.output, rooms_),
          reader_(source, pieceBytes_, longestStretch_, StartCondition::FORMAT)
    {
    }

    bool run(Command command)
    {
        const StartCondition first =
            command == Command::Format ? StartCondition::FORMAT : StartCondition::DETECT;
        const ScanStart runStart{first, true, 1, 0};
        if (jobs_ == 1) return scanFrom(settings_, source_, sinks_, lineEnd_, tuning_, runStart);
        const std::size_t small =
            pieceBytesChosen_ ? kSequentialBelowPieces * pieceBytes_ : kSequentialBelowBytes;
        if (inputBytes_ >= 0 && static_cast<unsigned long long>(inputBytes_) < small)
            return scanFrom(settings_, source_, sinks_, lineEnd_, tuning_, runStart);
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
                          lineEnd_, tuning_, runStart, &condition))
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
        return scanFrom(settings_, restSource, sinks_, lineEnd_, tuning_, rest);
    }

private:
    // The rest of the input, from what is pending on, as one scan straight into the sinks.
    bool scanRest(const ScanStart& start)
    {
        ResumedSource rest(reader_.pending(), source_, reader_.ended());
        return scanFrom(settings_, rest, sinks_, lineEnd_, tuning_, start);
    }

    // A run short of memory before any of its bytes left it starts again on half the threads,
    // down to one: fewer pieces in flight need less memory, and the input is read again by
    // offset.
    bool runBlocks(PositionalSource& positional, StartCondition condition)
    {
        for (int jobs = jobs_;; jobs /= 2) {
            PieceFinder finder(positional, rooms_, pieceBytes_, longestStretch_);
            if (runBlocksOnce(finder, condition, jobs) || jobs == 1 || finder.failed() ||
                !outOfMemory_.load() || emitted_ || writer_.wroteAny())
                return finishBlocks(positional, finder);
            // Everything the attempt mapped goes back, so that the next has the room.
            writer_.drop();
            pool_.clear();
            rooms_.release();
            if (stage_ != nullptr) stage_->restart();
            failed_.store(false);
            outOfMemory_.store(false);
            previousInStretch_ = false;
            nextLine_ = 1;
            inputEnded_ = false;
        }
    }

    // False when the pieces' pipeline failed.
    bool runBlocksOnce(PieceFinder& finder, StartCondition condition, int jobs)
    {
        finder.restart(condition);
        finder_ = &finder;
        namespace tbb = oneapi::tbb;
        runStages(jobs, [&](const tbb::filter_mode serial) {
            return tbb::make_filter<void, Piece*>(serial, [this, &finder](tbb::flow_control& flow) {
                return nextPiece(flow, [&finder](Piece& p) { return finder.next(p); });
            });
        });
        finder_ = nullptr;
        return !failed_.load();
    }

    // After the pieces: the rest of the input that had no cut, as one scan.
    bool finishBlocks(PositionalSource& positional, const PieceFinder& finder)
    {
        if (failed_.load() || finder.failed()) return false;
        if (inputEnded_ || !finder.stoppedWithoutCut()) return true;
        ScanStart rest = finder.nextStart();
        rest.firstLine = nextLine_;
        if (previousInStretch_) rest.condition = StartCondition::HZ_GB;
        OffsetSource after(positional, finder.restOffset());
        ResumedSource restSource(finder.restRead(), after, false, &after);
        return scanFrom(settings_, restSource, sinks_, lineEnd_, tuning_, rest);
    }

    void convert(Piece& piece) const
    {
        if (piece.index == tuning_.failingPiece) {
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
                if (!piece.inRoom && piece.input.size() <= piece.lead + piece.end)
                    piece.input.resize(piece.lead + piece.end + kSentinel);
            }
            AppendSink rejected(piece.rejected);
            const TextInMemory text{piece.bytes() + piece.begin, piece.end - piece.begin};
            piece.ok = scanFrom(settings_, text,
                                ScanSinks{piece.output, &rejected, nullptr, &piece.diagnostics},
                                lineEnd_, tuning_, piece.start, &piece.endCondition);
            if (piece.ok && stage_ != nullptr) piece.ok = runStage(piece);
        } catch (const std::bad_alloc&) {
            piece.ok = false;
            outOfMemory_.store(true);
        }
    }

    // The piece's output through the output stage, in place: from its room, when it fills no
    // more than one, else gathered first.
    bool runStage(Piece& piece) const
    {
        std::string_view bytes;
        if (!piece.output.inOneRoom(bytes)) {
            piece.staging.clear();
            piece.output.appendTo(piece.staging);
            bytes = piece.staging;
        }
        std::string staged;
        if (!stage_->convert(bytes, staged)) return false;
        piece.output.clear();
        return piece.output.write(staged.data(), staged.size());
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
                outOfMemory_.store(true);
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
        if (sinks_.rejected != nullptr && !piece.rejected.empty()) {
            sinks_.rejected->write(piece.rejected.data(), piece.rejected.size());
            emitted_ = true;
        }
        // A piece read by offset was converted without the number of its first line (its
        // lines counted from 1): its diagnostics are numbered again from the true one.
        if (sinks_.diagnostics != nullptr && !piece.diagnostics.empty()) {
            writeDiagnostics(piece.diagnostics, nextLine_ - piece.start.firstLine);
            emitted_ = true;
        }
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
        runStages(jobs_, [this](const tbb::filter_mode serial) {
            return tbb::make_filter<void, Piece*>(serial, [this](tbb::flow_control& flow) {
                return nextPiece(flow, [this](Piece& p) { return reader_.next(p); });
            });
        });
    }

    // The pipeline: the stages that make pieces (given the serial mode to use), then the
    // conversion side by side and the writer in order, on the run's own threads.
    template <typename MakePieces> void runStages(int wanted, MakePieces makePieces)
    {
        namespace tbb = oneapi::tbb;
        try {
            RunThreads threads(wanted);
            const int jobs = threads.count();
            // The rooms of the pieces in flight: the input of each, and its output (more
            // for a piece of Format that adds much, fewer for one of the conversions); and
            // those that wait at the writer for a whole block.
            rooms_.reserve(kRoomsPerPiece * (static_cast<std::size_t>(jobs) + kSpareTokens) +
                           kWriteBlockBytes / RoomPool::kRoomBytes + 1);
            threads.run([this, jobs, &makePieces] {
                try {
                    // The input stage's pieces convert ahead of the pipeline's reading, as
                    // tasks of the same arena.
                    if (stagedInput_ != nullptr)
                        stagedInput_->convertAhead(
                            std::min(static_cast<std::size_t>(jobs), kStagedPiecesAhead));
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
                } catch (const std::bad_alloc&) {
                    outOfMemory_.store(true);
                    failed_.store(true);
                } catch (...) {
                    failed_.store(true); // the library's own failure
                }
                if (stagedInput_ != nullptr) stagedInput_->convertInOrder();
            });
        } catch (const std::bad_alloc&) {
            outOfMemory_.store(true); // no memory for the threads' arena
            failed_.store(true);
        } catch (...) {
            failed_.store(true);
        }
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
    const long long inputBytes_;
    const RunTuning tuning_;
    const OutputStage* const stage_;
    pieces::StagedSource* const stagedInput_;
    RoomPool rooms_; // before the pieces and the writer, whose rooms go back to it
    BlockWriter writer_;
    PieceReader reader_;
    PiecePool pool_{rooms_};
    bool hzInput_ = false;
    bool previousInStretch_ = false; // the last piece written ended inside an HZ stretch
    long nextLine_ = 1;              // the line number at the next piece's first byte
    std::string numbered_;           // a piece's diagnostics, numbered again
    bool inputEnded_ = false;        // a piece written ended the input
    PieceFinder* finder_ = nullptr;  // while a source read by offset is cut
    std::atomic<bool> failed_{false};
    // An allocation failed: the run fails, unless it starts again on fewer threads.
    mutable std::atomic<bool> outOfMemory_{false};
    bool emitted_ = false; // rejected bytes or diagnostics were written: nothing can start again
};

} // namespace

bool runInPieces(const RunSettings& settings, ByteSource& source, const ScanSinks& sinks,
                 LineEnd lineEnd, Command command, const PieceSettings& pieces)
{
    try {
        PieceRun run(settings, source, sinks, lineEnd, pieces);
        return run.run(command);
    } catch (const std::bad_alloc&) {
        return false; // no memory for the pieces read ahead
    }
}

} // namespace tesselin
