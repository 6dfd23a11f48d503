// convertBytes over a slice of the corpus held in memory: the engine's speed without the file
// system. The corpus comes from bench/make-corpus.sh; without it the benchmarks are skipped.

#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/conversion.h"

namespace {

// Loads a file on first use and keeps it in a static string, so later calls return the same text
// without reading again. Only the first letter of the name picks the string: 'g' takes one,
// anything else the other, so a second file with the same initial would get the first one's text.
// An unreadable file leaves the string empty.
const std::string& corpus(const char* name)
{
    static std::string gb, hz;
    std::string& text = name[0] == 'g' ? gb : hz;
    if (text.empty()) {
        std::ifstream in(std::string(TESSELIN_BENCH_CORPUS) + "/" + name, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

void run(benchmark::State& state, const char* file, tesselin::RunSettings settings,
         tesselin::Command command)
{
    // The corpus is loaded before the timed loop, so reading the file is not measured.
    const std::string& input = corpus(file);
    if (input.empty()) {
        state.SkipWithError("no corpus: run bench/make-corpus.sh");
        return;
    }
    for (auto _ : state) {
        tesselin::MemoryRun result = tesselin::convertBytes(settings, input, command);
        // Makes the result count as used, so the compiler cannot drop the conversion as dead work.
        benchmark::DoNotOptimize(result.output.data());
    }
    // Counts input bytes, not output: 10 iterations over 1,000,000 bytes report 10,000,000,
    // whatever the output's length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

tesselin::RunSettings format(tesselin::OutputEncoding encoding, tesselin::ParagraphModel model)
{
    tesselin::RunSettings s;
    s.userWidth = 72;
    s.outputEncoding = encoding;
    s.paragraphModel = model;
    return s;
}

} // namespace

// Both directions use the same command and default settings; only the input differs.
BENCHMARK_CAPTURE(run, gb_to_hz, "gb-1m.txt", tesselin::RunSettings{}, tesselin::Command::Convert);
BENCHMARK_CAPTURE(run, hz_to_gb, "hz-1m.txt", tesselin::RunSettings{}, tesselin::Command::Convert);
BENCHMARK_CAPTURE(run, format_fixed_gb, "gb-1m.txt",
                  format(tesselin::OutputEncoding::Gb, tesselin::ParagraphModel::Fixed),
                  tesselin::Command::Format);
BENCHMARK_CAPTURE(run, format_fixed_hz, "gb-1m.txt",
                  format(tesselin::OutputEncoding::Hz, tesselin::ParagraphModel::Fixed),
                  tesselin::Command::Format);
BENCHMARK_CAPTURE(run, format_variable_gb, "gb-1m.txt",
                  format(tesselin::OutputEncoding::Gb, tesselin::ParagraphModel::Variable),
                  tesselin::Command::Format);
BENCHMARK_CAPTURE(run, format_variable_hz, "gb-1m.txt",
                  format(tesselin::OutputEncoding::Hz, tesselin::ParagraphModel::Variable),
                  tesselin::Command::Format);

BENCHMARK_MAIN();
