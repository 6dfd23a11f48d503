#pragma once
// How a character stands to the one before it when Format lays out GB18030 text: most stand
// alone; a combining mark (general category Mn or Me), a variation selector (U+FE00-FE0F, and
// U+E0100-E01EF, which are Mn) and an emoji skin tone (U+1F3FB-1F3FF) combine with it; the zero
// width joiner U+200D combines with it and joins the character after it as well.

namespace tesselin::charsets {

enum class Joining {
    Alone,
    Combines,   // counts no column and never begins a line
    JoinsNext,  // Combines, and so does the character after it
};

Joining joiningOf(char32_t codePoint);

} // namespace tesselin::charsets
