// GeoJSON (RFC 7946) of the survey's points, written by hand: the same bytes for the program and the
// browser page, which transform the plan positions to longitude and latitude each their own way
// (PROJ; proj4js in the page) behind CLonLatTransform.
#pragma once

#include "Survey.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace cli::exporting {

// The transformation from the recording's coordinate system to longitude and latitude on WGS 84.
class CLonLatTransform {
public:
    virtual ~CLonLatTransform() = default;
    // Transforms count triples (east, north, height) at triples, in place, to (longitude, latitude,
    // height). Gives the index of the first triple it could not transform, or count.
    virtual std::size_t Transform(double* triples, std::size_t count) = 0;
    // Why that point cannot be transformed; empty when the transformation does not say.
    virtual std::string Why(double east, double north, double height) = 0;
};

// The room WriteGisCoordinate needs: 51 digits before the point (larger values take an exponent),
// the sign, the point and eleven decimals, and one digit that rounding up may carry.
constexpr int kMaxCoordinateChars = 72;

// A coordinate as GDAL's GeoJSON writer gives it with eleven decimals: fixed notation with eleven decimals,
// digits that look like the noise of a conversion (a run of zeros or nines before the last few) cut off,
// rounding up after a run of nines, then trailing zeros dropped down to one decimal ("152.41", "0.0").
// Beyond 1e50, 18 significant digits with an exponent. Writes at out (room for kMaxCoordinateChars)
// and gives the end of the text.
char* WriteGisCoordinate(char* out, double value);

// Writes the points as one feature collection: each with name, code (when it has one), station,
// source ("recorded" or "computed"), file and line (when known), longitude (brought within ±180°)
// and latitude rounded to nine decimals and the height as recorded, rounded to kNumberDecimals. crs
// ("EPSG:NNNN") names the system for messages. progress, if set, is told the share done. False with the
// reason in error at the first point that cannot be transformed or lies outside longitude and latitude's
// range (what was written before it is closed as a document), or when out fails.
bool WriteGeoJson(std::ostream& out, const Survey& survey, const std::string& crs,
                  CLonLatTransform& transform, const std::function<void(float)>& progress,
                  std::string& error);

} // namespace cli::exporting
