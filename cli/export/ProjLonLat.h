// GeoJSON as the program writes it: the points transformed to longitude and latitude through PROJ.
#pragma once

#include "GeoJson.h"

#include <proj.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The survey's longitudes and latitudes made ahead by a transformation on a thread of its own, a block at
// a time, while the writer writes the text of those before them; the writer's Transform waits for its
// block. The thread stops at the first point that fails, and with the object.
class CLonLatAhead final : public CLonLatTransform {
public:
    CLonLatAhead(const Survey& survey, CLonLatTransform& transform);
    ~CLonLatAhead() override;
    CLonLatAhead(const CLonLatAhead&) = delete;
    CLonLatAhead& operator=(const CLonLatAhead&) = delete;

    // The next count points of the survey, in the writer's order: triples' positions are ignored.
    std::size_t Transform(double* triples, std::size_t count) override;
    std::string Why(double east, double north, double height) override;

private:
    void Run();

    const Survey& survey_;
    CLonLatTransform& transform_;
    std::vector<double> lonLat_; // two for each point
    std::size_t taken_ = 0;      // the points the writer has had
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t done_ = 0;          // points transformed
    std::size_t failed_ = SIZE_MAX; // the first that failed
    std::string why_;               // and why
    bool finished_ = false, stop_ = false;
    std::thread thread_; // last: it starts once the rest is made
};

// GeoJSON of the survey, from options.crs (required) to longitude and latitude; to out, as it is made.
// False with the reason in error.
bool WriteProjGeoJson(std::ostream& out, const Survey& survey, const ExportOptions& options,
                      std::string& error);

} // namespace cli::exporting
