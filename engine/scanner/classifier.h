#pragma once
// The window classifiers, one per instruction set, and the walks of whole windows built on each.
// One is chosen once per process: the widest this processor runs, or the one that the
// environment variable TESSELIN_FORCE_CLASSIFIER names (scalar, sse2, avx2 or avx512) where this
// processor runs it, for the tests of each.

#include <optional>
#include <string_view>

#include "engine/scanner/window_walks.h"

namespace tesselin::fast_paths {

enum class Classifier { Scalar, Sse2, Avx2, Avx512 };

inline constexpr Classifier kEveryClassifier[] = {Classifier::Scalar, Classifier::Sse2,
                                                  Classifier::Avx2, Classifier::Avx512};

// The name TESSELIN_FORCE_CLASSIFIER takes for it.
std::string_view classifierName(Classifier c);
std::optional<Classifier> classifierNamed(std::string_view name);

// Whether this build has the classifier and this processor runs it.
bool classifierRuns(Classifier c);

// The classifier's walks; only where classifierRuns(c).
const WindowWalks& windowWalks(Classifier c);

// The classifier of this process, chosen at its first call.
Classifier activeClassifier();
const WindowWalks& activeWindowWalks();

} // namespace tesselin::fast_paths
