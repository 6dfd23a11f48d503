#pragma once
// A window classifier and the walks and searches of whole windows built on it: one of each per
// instruction set, in the file built for that set (window_walks_*.cpp), chosen by classifier.h.
// Builtins and data only, as gb_line_windows.h says.

#include "engine/scanner/gb_line_windows.h"
#include "engine/scanner/hz_text_windows.h"
#include "engine/scanner/window_classes.h"
#include "engine/scanner/window_search.h"

namespace tesselin::fast_paths {

// The classifier of a window, and the walks and searches built on it. Each file's classify is
// always inlined into its walks: there the classes a walk does not read are never computed (the
// HZ text walk reads two of nine).
struct WindowWalks {
    void (*classify)(const unsigned char* p, WindowClasses& c); // reads kClassifierReach bytes
    GbLinesTaken (*gbLines)(const GbLinesJob& job);
    HzTextTaken (*hzText)(const HzTextJob& job);
    // firstInWindows: the first byte of the class in [from, limit), or limit.
    const unsigned char* (*firstIn)(SearchClass c, const unsigned char* from,
                                    const unsigned char* limit);
    // countInWindows: how many bytes of [from, limit) are in the class.
    long (*countIn)(SearchClass c, const unsigned char* from, const unsigned char* limit);
};

// Each classifier's walks, each defined in its own file.
extern const WindowWalks kScalarWalks;
extern const WindowWalks kSse2Walks;
extern const WindowWalks kAvx2Walks;
extern const WindowWalks kAvx512Walks;

} // namespace tesselin::fast_paths
