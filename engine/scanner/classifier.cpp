/*
 * Turns a processor check into one table of window walks that the whole process shares. The first
 * call of activeClassifier, direct or through activeWindowWalks, reads the environment and tests
 * the processor; function statics keep the result, so later changes to the variable have no
 * effect. classifierRuns guards that choice, because windowWalks itself does not check that the
 * processor can run what it returns.
 */
#include "engine/scanner/classifier.h"

#include <cstdlib>

namespace tesselin::fast_paths {

namespace {

// Indexed by the enum's value, so the order must match Classifier's: Avx2 is 2 and gives "avx2".
constexpr std::string_view kNames[] = {"scalar", "sse2", "avx2", "avx512"};

Classifier chooseClassifier()
{
    // An unknown name, or one that cannot run here, falls through to the widest instead of
    // failing.
    if (const char* forced = std::getenv("TESSELIN_FORCE_CLASSIFIER")) {
        const std::optional<Classifier> c = classifierNamed(forced);
        if (c && classifierRuns(*c)) return *c;
    }
    Classifier widest = Classifier::Scalar;
    // The last one that runs wins, so kEveryClassifier must go from narrowest to widest.
    for (const Classifier c : kEveryClassifier) {
        if (classifierRuns(c)) widest = c;
    }
    return widest;
}

} // namespace

std::string_view classifierName(Classifier c)
{
    return kNames[static_cast<int>(c)];
}

std::optional<Classifier> classifierNamed(std::string_view name)
{
    for (const Classifier c : kEveryClassifier) {
        // The match is exact: "AVX2" or an empty name gives nullopt.
        if (classifierName(c) == name) return c;
    }
    return std::nullopt;
}

bool classifierRuns(Classifier c)
{
    switch (c) {
    case Classifier::Scalar:
        return true;
#if defined(__x86_64__)
    case Classifier::Sse2:
        return true; // in every x86-64 processor
    case Classifier::Avx2: {
        // With the bit instructions its file is built with.
        static const bool runs = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                 __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
        return runs;
    }
    case Classifier::Avx512: {
        static const bool runs = classifierRuns(Classifier::Avx2) &&
                                 __builtin_cpu_supports("avx512f") &&
                                 __builtin_cpu_supports("avx512bw");
        return runs;
    }
#else
    case Classifier::Sse2:
    case Classifier::Avx2:
    case Classifier::Avx512:
        return false;
#endif
    }
    return false;
}

const WindowWalks& windowWalks(Classifier c)
{
    switch (c) {
#if defined(__x86_64__)
    case Classifier::Sse2:
        return kSse2Walks;
    case Classifier::Avx2:
        return kAvx2Walks;
    case Classifier::Avx512:
        return kAvx512Walks;
#endif
    default:
        return kScalarWalks;
    }
}

Classifier activeClassifier()
{
    static const Classifier active = chooseClassifier();
    return active;
}

const WindowWalks& activeWindowWalks()
{
    static const WindowWalks& walks = windowWalks(activeClassifier());
    return walks;
}

} // namespace tesselin::fast_paths
