#include "ProjLonLat.h"

#include "Crs.h"

#include <cmath>

namespace cli::exporting {

namespace {

std::string ErrorText(PJ_CONTEXT* context, int code) {
    const char* text = code != 0 ? proj_context_errno_string(context, code) : nullptr;
    return text != nullptr ? text : "";
}

} // namespace

CProjLonLat::CProjLonLat(const std::string& crs, std::string& error) : context_(proj_context_create()) {
    int code = 0;
    if (context_ == nullptr || !ParseEpsg(crs, code)) {
        error = "\"" + crs + "\" is not a coordinate system that PROJ knows";
        return;
    }
    // The reasons go to the caller, not to stderr.
    proj_log_level(context_.get(), PJ_LOG_NONE);
    const std::string source = "EPSG:" + std::to_string(code);
    // The operations that fit each point's place, as PROJ chooses them; then x east (or longitude)
    // and y north (or latitude) on both sides, whatever order the authority gives the axes.
    std::unique_ptr<PJ, TransformFree> given(
        proj_create_crs_to_crs(context_.get(), source.c_str(), "EPSG:4326", nullptr));
    if (given != nullptr)
        transform_.reset(proj_normalize_for_visualization(context_.get(), given.get()));
    if (transform_ == nullptr) {
        const std::string why = ErrorText(context_.get(), proj_context_errno(context_.get()));
        error =
            "no transformation from " + crs + " to longitude and latitude" + (why.empty() ? "" : ": " + why);
    }
}

std::size_t CProjLonLat::Transform(double* triples, std::size_t count) {
    constexpr std::size_t kStride = 3 * sizeof(double);
    proj_trans_generic(transform_.get(), PJ_FWD, triples, kStride, count, triples + 1, kStride, count,
                       triples + 2, kStride, count, nullptr, 0, 0);
    // PROJ marks a point it cannot transform with HUGE_VAL.
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(triples[i * 3]) || !std::isfinite(triples[i * 3 + 1]))
            return i;
    return count;
}

std::string CProjLonLat::Why(double east, double north, double height) {
    proj_errno_reset(transform_.get());
    proj_trans(transform_.get(), PJ_FWD, proj_coord(east, north, height, 0));
    int code = proj_errno(transform_.get());
    if (code == 0)
        code = proj_context_errno(context_.get());
    return ErrorText(context_.get(), code);
}

bool WriteProjGeoJson(std::ostream& out, const Survey& survey, const ExportOptions& options,
                      std::string& error) {
    if (options.crs.empty()) {
        error = "GeoJSON holds longitude and latitude: say with --crs EPSG:NNNN which coordinate system "
                "the recording's coordinates are in";
        return false;
    }
    CProjLonLat transform(options.crs, error);
    if (!transform.Valid())
        return false;
    return WriteGeoJson(out, survey, options.crs, transform, options.progress, error);
}

} // namespace cli::exporting
