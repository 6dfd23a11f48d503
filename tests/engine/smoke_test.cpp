/*
 * Runs one command on HZ and on GB input; the bytes decide the direction.
 */
#include <gtest/gtest.h>

#include "engine/conversion.h"

TEST(Smoke, DecodesHz)
{
    const auto run = tesselin::convertBytes({}, "A~{<:~}B\n", tesselin::kConvertCommand);
    // The literal is split because B would otherwise extend the hex escape.
    EXPECT_EQ(run.output, "A\xBC\xBA" "B\r\n");
    const auto gb = tesselin::convertBytes({}, "\xD6\xD0\xCE\xC4", tesselin::kConvertCommand);
    EXPECT_EQ(gb.output, "~{VPND~}");
}
