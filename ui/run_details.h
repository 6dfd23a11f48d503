#pragma once
// What a run said besides its result, for the box that reports the outcome: the diagnostics it
// wrote (passed on as they come, so standard error gets every line), how many bytes no rule
// took, and the character set the input was read in.

#include <QString>
#include <QStringList>
#include <string>

#include "engine/conversion.h"
#include "engine/io/byte_sink.h"

class RunDetails final : public tesselin::ByteSink {
public:
    // The diagnostics go on to `passOn` (standard error) unchanged.
    explicit RunDetails(tesselin::ByteSink& passOn) : passOn_(passOn) {}

    // The run's diagnostics sink.
    bool write(const char* data, std::size_t n) override;

    // The text behind "Show Details...", or an empty text when the run has nothing to tell:
    // no HZ error, no rejected byte, an encoding found, and the input read as GB2312.
    QString text(const tesselin::RunReport& report, const QString& inputCharset) const;

    // The HZ error lines kept for the box; the rest are counted.
    static constexpr int kShownErrors = 100;

private:
    void takeLine(const std::string& line);

    tesselin::ByteSink& passOn_;
    std::string partial_; // the line being written, at most kLongestLine bytes of it
    QStringList errors_;
    unsigned long long moreErrors_ = 0;
    static constexpr std::size_t kLongestLine = 512;
};
