#pragma once
// The progress of one large run: a stage around the front end's other stages that counts the
// input bytes as the run reads them (in order or by offset, from any thread) and redraws a
// progress line from a thread of its own until the run finishes.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/progress_line.h"
#include "engine/conversion.h"
#include "engine/io/text_input.h"

namespace tesselin::cli {

class InputProgress final : public RunFilter {
public:
    // totalBytes: the input's size, or -1 when only reading tells it.
    InputProgress(RunFilter& inner, long long totalBytes);
    ~InputProgress() override;
    InputProgress(const InputProgress&) = delete;
    InputProgress& operator=(const InputProgress&) = delete;

    ByteSource& input(ByteSource& raw) override;
    ByteSink& output(ByteSink& raw) override { return inner_.output(raw); }
    bool finish() override;
    InputStage* inputStage() override { return inner_.inputStage(); }
    const OutputStage* outputStage() const override { return inner_.outputStage(); }
    GbCharacters characters() const override { return inner_.characters(); }

private:
    // The raw input, counted; read by offset exactly when the raw input can be.
    class Counted final : public ByteSource, public PositionalSource {
    public:
        Counted(ByteSource& raw, std::atomic<long long>& count) : raw_(raw), count_(count) {}
        long read(char* buf, std::size_t cap) override;
        bool rewind() override;
        PositionalSource* positional() override
        {
            return raw_.positional() != nullptr ? this : nullptr;
        }
        long readAt(char* buf, std::size_t cap, long long offset) override;

    private:
        ByteSource& raw_;
        std::atomic<long long>& count_;
    };

    void tick();
    void stop();

    RunFilter& inner_;
    long long total_;
    std::atomic<long long> read_{0};
    std::optional<Counted> counted_;
    ProgressLine line_{true};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread ticker_;
};

} // namespace tesselin::cli
