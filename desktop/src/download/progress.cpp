/*
 * Turns a Progress into the JSON payload of the page's progress event and sends it; emit_progress
 * is the only sender, and it swallows anything the handle throws.
 */
#include "download/progress.hpp"

namespace tw {

Json progress_to_json(const Progress& p) {
  Json j = Json::object();
  j["completed"] = p.completed;
  j["total"] = p.total;
  j["done"] = p.done;
  j["error"] = p.error ? Json(*p.error) : Json(nullptr);
  j["blocked"] = p.blocked;
  j["cancelled"] = p.cancelled;
  // An empty list leaves the key out rather than sending an empty array.
  if (!p.fail_reasons.empty()) {
    Json reasons = Json::array();
    for (const auto& r : p.fail_reasons) {
      Json e = Json::object();
      e["reason"] = r.reason;
      e["count"] = r.count;
      reasons.push_back(std::move(e));
    }
    j["fail_reasons"] = std::move(reasons);
  }
  j["preparing"] = p.preparing;
  j["prepared"] = p.prepared;
  return j;
}

void emit_progress(const AppHandle& app, const Progress& p) {
  try {
    app.emit(kProgressEvent, progress_to_json(p));
  } catch (...) {
    // The page misses one update; the run and its counters go on unchanged.
  }
}

}  // namespace tw
