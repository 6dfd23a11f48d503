#pragma once
// The window classifiers a test runs directly: each this processor runs. Those it lacks are
// named by lackedClassifiers(), for the test to skip with that reason.

#include <string>
#include <vector>

#include "engine/scanner/classifier.h"

namespace tesselin::test {

inline std::vector<fast_paths::Classifier> runnableClassifiers()
{
    std::vector<fast_paths::Classifier> runs;
    for (const fast_paths::Classifier c : fast_paths::kEveryClassifier) {
        if (fast_paths::classifierRuns(c)) runs.push_back(c);
    }
    return runs;
}

// "avx512 (no such processor or build here)" for each one lacked, or "".
inline std::string lackedClassifiers()
{
    std::string lacked;
    for (const fast_paths::Classifier c : fast_paths::kEveryClassifier) {
        if (fast_paths::classifierRuns(c)) continue;
        if (!lacked.empty()) lacked += ", ";
        lacked += std::string(fast_paths::classifierName(c));
    }
    return lacked;
}

inline std::string nameOf(fast_paths::Classifier c)
{
    return std::string(fast_paths::classifierName(c));
}

} // namespace tesselin::test
