#include "ProjLonLat.h"

#include "Crs.h"

#include <algorithm>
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

CLonLatAhead::CLonLatAhead(const Survey& survey, CLonLatTransform& transform)
    : survey_(survey), transform_(transform), lonLat_(survey.points.size() * 2), thread_([this] { Run(); }) {}

CLonLatAhead::~CLonLatAhead() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    thread_.join();
}

void CLonLatAhead::Run() {
    constexpr std::size_t kBlock = 4096;
    double triples[kBlock * 3];
    const std::size_t size = survey_.points.size();
    std::size_t failed = SIZE_MAX;
    std::string why;
    for (std::size_t start = 0; start < size && failed == SIZE_MAX; start += kBlock) {
        const std::size_t count = std::min(kBlock, size - start);
        for (std::size_t i = 0; i < count; ++i) {
            const SurveyPoint& point = survey_.points[start + i];
            triples[i * 3] = point.y;
            triples[i * 3 + 1] = point.x;
            triples[i * 3 + 2] = point.z.value_or(0.0);
        }
        const std::size_t good = transform_.Transform(triples, count);
        for (std::size_t i = 0; i < good; ++i) {
            lonLat_[(start + i) * 2] = triples[i * 3];
            lonLat_[(start + i) * 2 + 1] = triples[i * 3 + 1];
        }
        if (good < count) {
            failed = start + good;
            const SurveyPoint& point = survey_.points[failed];
            try {
                why = transform_.Why(point.y, point.x, point.z.value_or(0.0));
            } catch (...) {
                why.clear(); // no memory for the reason: the failure is told without it
            }
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = start + good;
        failed_ = failed;
        why_.swap(why);
        if (stop_)
            break;
        changed_.notify_one();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_one();
}

std::size_t CLonLatAhead::Transform(double* triples, std::size_t count) {
    const std::size_t end = std::min(taken_ + count, survey_.points.size());
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_ >= end || failed_ < end || finished_; });
    const std::size_t good = std::min(done_, end) - taken_;
    lock.unlock();
    for (std::size_t i = 0; i < good; ++i) {
        triples[i * 3] = lonLat_[(taken_ + i) * 2];
        triples[i * 3 + 1] = lonLat_[(taken_ + i) * 2 + 1];
    }
    taken_ = end;
    return good;
}

std::string CLonLatAhead::Why(double, double, double) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return why_;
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
    // PROJ's part of the run, about a third of the writer's, on a thread of its own.
    CLonLatAhead ahead(survey, transform);
    return WriteGeoJson(out, survey, options.crs, ahead, options.progress, error);
}

} // namespace cli::exporting
