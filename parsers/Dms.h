// Angles recorded in degrees, minutes and seconds, rewritten into the dotted form the host's angle
// parser reads.
#pragma once

#include <string>

// Rewrites a recorded DMS angle (degrees, '.', two digits of minutes, seconds run on) into dotted DMS
// text (degrees.minutes.seconds); with splitSecondDecimals, seconds longer than two digits get a '.'
// after their second digit. With wholeDegreesWithoutPoint a text without '.' is whole degrees (as if
// recorded with ".0000"); otherwise all of it is minutes and seconds.
void RewriteDms(std::u16string& text, bool splitSecondDecimals, bool wholeDegreesWithoutPoint = false);
