/*
 * Copies a run's diagnostics onward while picking out HZ error lines, then builds the details text
 * from them and the run's report. Bytes may arrive in pieces of any size, so an unfinished line is
 * carried over between writes. The text is therefore complete only once the run has finished
 * writing.
 */
#include "ui/run_details.h"

namespace {

const char kHzError[] = "Error in HZ file at line ";
const char kNeither[] = "No GB or HZ words are found in the file!";

} // namespace

bool RunDetails::write(const char* data, std::size_t n)
{
    // A failed pass-on is reported only at the end, so the lines are still collected.
    const bool passed = passOn_.write(data, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] == '\n') {
            takeLine(partial_);
            partial_.clear();
        } else if (partial_.size() < kLongestLine) {
            // Bytes past the 512th are dropped up to the next newline, which bounds memory but
            // keeps the prefix that takeLine tests.
            partial_ += data[i];
        }
    }
    return passed;
}

void RunDetails::takeLine(const std::string& line)
{
    // Searching backwards from position 0 can match only at the start, making this a prefix test.
    if (line.rfind(kHzError, 0) == 0) {
        if (errors_.size() < kShownErrors) {
            // The text near the error is the input's own bytes: 7-bit HZ, shown as it is.
            errors_ << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
        } else {
            // With 103 errors, 100 are kept and this reaches 3.
            ++moreErrors_;
        }
    }
}

QString RunDetails::text(const tesselin::RunReport& report, const QString& inputCharset) const
{
    const unsigned long long rejectedBytes = report.rejectedBytes;
    const bool gb2312 = inputCharset == QLatin1String("GB2312");
    if (errors_.isEmpty() && rejectedBytes == 0 && !report.neitherEncoding && gb2312) return {};
    QStringList parts;
    if (report.neitherEncoding) parts << QString::fromLatin1(kNeither);
    if (!errors_.isEmpty()) {
        QString errors = errors_.join(QLatin1Char('\n'));
        if (moreErrors_ > 0)
            errors += QStringLiteral("\n... and %1 more HZ errors").arg(moreErrors_);
        parts << errors;
    }
    if (rejectedBytes > 0) {
        parts << QStringLiteral("%1 bytes were taken by no rule and left out of the output; they "
                                "went to standard output.")
                     .arg(rejectedBytes);
    }
    parts << QStringLiteral("The input was read as %1.").arg(inputCharset);
    return parts.join(QStringLiteral("\n\n"));
}
