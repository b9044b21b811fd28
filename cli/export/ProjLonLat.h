// GeoJSON as the program writes it: the points transformed to longitude and latitude through PROJ.
#pragma once

#include "GeoJson.h"

#include <proj.h>

#include <memory>
#include <string>

namespace cli::exporting {

// The transformation from an EPSG system to longitude and latitude on WGS 84, x east and y north
// whatever the order of the systems' axes. Its own PROJ context: one transformation for one thread.
class CProjLonLat final : public CLonLatTransform {
public:
    // crs "EPSG:NNNN"; when there is no such transformation, Valid() is false and error says why.
    CProjLonLat(const std::string& crs, std::string& error);
    bool Valid() const { return transform_ != nullptr; }

    std::size_t Transform(double* triples, std::size_t count) override;
    std::string Why(double east, double north, double height) override;

private:
    struct ContextFree {
        void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
    };
    struct TransformFree {
        void operator()(PJ* transform) const { proj_destroy(transform); }
    };
    std::unique_ptr<PJ_CONTEXT, ContextFree> context_; // declared first: freed last
    std::unique_ptr<PJ, TransformFree> transform_;
};

// GeoJSON of the survey, from options.crs (required) to longitude and latitude; to out, as it is made.
// False with the reason in error.
bool WriteProjGeoJson(std::ostream& out, const Survey& survey, const ExportOptions& options,
                      std::string& error);

} // namespace cli::exporting
