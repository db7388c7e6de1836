#include "download/backup_run.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "download/credits_csv.hpp"
#include "download/fail_reasons.hpp"
#include "download/file_download.hpp"
#include "download/final_writes.hpp"
#include "download/folder_layout.hpp"
#include "download/listing.hpp"
#include "download/manifest.hpp"
#include "download/naming.hpp"
#include "download/outcomes.hpp"
#include "download/pending_job.hpp"
#include "download/progress.hpp"
#include "download/reports.hpp"
#include "flickr/photo_search.hpp"
#include "platform/file_io.hpp"
#include "platform/file_uri.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

// One run at a time per process: a second one would share the cancel flag and write the same
// ".part" and final files.
std::atomic<bool> g_run_under_way{false};

class RunSlot {
 public:
  RunSlot() : taken_(!g_run_under_way.exchange(true)) {}
  ~RunSlot() {
    if (taken_) g_run_under_way.store(false);
  }
  RunSlot(const RunSlot&) = delete;
  RunSlot& operator=(const RunSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  bool taken_;
};

// Runs `work(i)` for i in [0, count) on at most `width` threads (the calling one included) and
// gives the results with their indices in the order in which they ended.
template <typename R, typename Work>
std::vector<std::pair<size_t, R>> run_bounded(size_t count, size_t width, const Work& work) {
  std::vector<std::pair<size_t, R>> finished;
  finished.reserve(count);
  std::mutex lock;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      R result = work(i);
      std::lock_guard guard(lock);
      finished.emplace_back(i, std::move(result));
    }
  };
  const size_t threads = std::min(width, count);
  {
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < threads; ++t)
      helpers.emplace_back(worker);
    worker();
  }
  return finished;
}

std::string exception_text(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

// The order in which downloads of one batch may run: an item whose final path an earlier item
// of the batch also has (the same photo listed twice) waits for a later round, so no two
// downloads ever write one ".part" file at once.
std::vector<std::vector<size_t>> download_rounds(const std::vector<PreparedItem>& list) {
  std::vector<std::vector<size_t>> rounds;
  std::map<fs::path, size_t> seen;
  for (size_t i = 0; i < list.size(); ++i) {
    const size_t round = seen[list[i].final_path]++;
    if (rounds.size() <= round) rounds.resize(round + 1);
    rounds[round].push_back(i);
  }
  return rounds;
}

struct Run {
  Run(const AppHandle& a, AppState& s, Session copy, DownloadRequest r)
      : app(a), state(s), session(std::move(copy)), req(std::move(r)) {}

  const AppHandle& app;
  AppState& state;
  Session session;
  DownloadRequest req;

  std::string owner;
  bool photo_run = false;
  bool wants_attribution = false;
  LicenseNames license_names;
  std::vector<BackupItem> items;
  uint64_t total = 0;
  std::atomic<uint64_t> done_counter{0};
  std::atomic<uint64_t> prepared_counter{0};
  std::mutex event_lock;
  uint64_t blocked_count = 0;
  uint64_t failed_count = 0;
  ReasonCounts reason_counts;
  LoadedManifests loaded;
  NameClaims claims;
  ManifestAdditions manifest_additions;
  std::map<std::string, std::vector<AttributionRow>> attribution_rows;
  std::vector<ItemOutcome> outcomes;
  // The folders that received a downloaded file's final name: its path, and its name in the
  // outcomes.
  std::map<fs::path, std::string> renamed_into;
  // The folders the run makes, the destination and its missing parents among them.
  MadeFolders made_folders;
  OutcomeContext outcome_ctx;
  bool reauth = false;

  Status build_items() {
    if (photo_run) {
      const std::string folder = photo_run_folder_name(owner);
      uint64_t position = 0;
      for (const auto& photo : req.photos) {
        items.push_back(BackupItem{photo.id, photo.title, folder, ++position});
      }
      return {};
    }
    for (const auto& album : req.albums) {
      const std::string folder = album_folder_name(owner, album.title);
      auto listing = fetch_album_photos(state.api, session, album, req.owner_nsid);
      if (!listing) return std::unexpected(listing.error());
      uint64_t position = 0;
      for (auto& entry : *listing) {
        items.push_back(
            BackupItem{std::move(entry.id), std::move(entry.title), folder, ++position});
      }
    }
    return {};
  }

  // Album folders that the destination resolves to one directory ("Beach Trip" and "beach trip"
  // where letter case is ignored) are one folder for the run, as two albums of one title are: its
  // items take the first-met name, so they share one set of name claims, one manifest and one
  // report. Gives the folders that ignore letter case.
  std::set<std::string> join_folders() {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& item : items) {
      if (seen.insert(item.folder).second) names.push_back(item.folder);
    }
    FolderLayout layout = lay_out_folders(req.dest_dir, names);
    for (auto& item : items)
      item.folder = layout.folder_of.at(item.folder);
    return std::move(layout.case_folding);
  }

  void send(Progress p) {
    std::lock_guard guard(event_lock);
    emit_progress(app, p);
  }

  void item_event() {
    Progress p;
    p.completed = done_counter.load();
    p.total = total;
    p.blocked = blocked_count;
    send(p);
  }

  void record_failure(const BackupItem& item, const std::string& error) {
    record_outcome(outcome_ctx, outcomes, item, OutcomeStatus::failed);
    record_fail_reason(reason_counts, error, 1);
    ++failed_count;
  }

  // Prepares one batch; the prepared items in the order their preparations ended. Sets `reauth`
  // and gives nothing when a preparation demands a new sign-in.
  std::vector<std::pair<size_t, PreparedItem>> prepare_batch(std::span<const BackupItem> batch) {
    // The on-disk tests go in batch order, so a name given out to one item is never taken as
    // another's.
    std::vector<NameChoice> choices;
    choices.reserve(batch.size());
    for (const auto& item : batch) {
      choices.push_back(choose_name(item, req.dest_dir, loaded.manifests, claims));
    }
    const PrepareContext ctx{state.api,    session,           app,           req.dest_dir,
                             req.size,     wants_attribution, license_names, loaded.manifests,
                             done_counter, prepared_counter,  total,         blocked_count,
                             event_lock};
    // Only the items not found on disk make method calls; a batch of saved photos is prepared
    // on this thread alone, with no threads started for it.
    const auto to_fetch = static_cast<size_t>(std::count_if(
        choices.begin(), choices.end(), [](const NameChoice& c) { return !c.on_disk; }));
    auto results = run_bounded<Result<PrepareResult>>(
        batch.size(), std::clamp<size_t>(to_fetch, 1, kParallelPreparations),
        [&](size_t i) -> Result<PrepareResult> {
          try {
            return prepare_item(batch[i], choices[i], ctx);
          } catch (...) {
            return fail(exception_text(std::current_exception()));
          }
        });

    std::vector<std::pair<size_t, PreparedItem>> to_download;
    for (auto& [i, result] : results) {
      const BackupItem& item = batch[i];
      if (!result) {
        if (result.error() == "reauth_required") {
          reauth = true;
          return {};
        }
        record_failure(item, result.error());
        done_counter.fetch_add(1);
        item_event();
      } else if (auto* on_disk = std::get_if<AlreadyOnDisk>(&*result)) {
        record_outcome(outcome_ctx, outcomes, item, OutcomeStatus::already_on_disk);
        // A file saved by a run that never reached its end (killed, power lost) is recorded
        // now, so the manifest is complete again.
        if (!loaded.manifests.at(item.folder).contains(item.id)) {
          manifest_additions[item.folder].push_back(
              ManifestAddition{item.id, on_disk->file, std::nullopt});
        }
        done_counter.fetch_add(1);
        item_event();
      } else if (std::holds_alternative<OwnerDisabled>(*result)) {
        record_outcome(outcome_ctx, outcomes, item, OutcomeStatus::owner_disabled);
        ++blocked_count;
        done_counter.fetch_add(1);
        item_event();
      } else {
        to_download.emplace_back(i, std::move(std::get<PreparedItem>(*result)));
      }
    }
    return to_download;
  }

  // Downloads one batch's prepared items; true when a download ended as cancelled.
  bool download_batch(std::span<const BackupItem> batch,
                      std::vector<std::pair<size_t, PreparedItem>>& prepared) {
    std::vector<PreparedItem> list;
    list.reserve(prepared.size());
    for (auto& [i, item] : prepared)
      list.push_back(std::move(item));
    // Four transfers at a time; an item whose bytes are in syncs them to the disk on its own
    // thread while the next one downloads, so the syncs of a batch overlap (the file system
    // also commits syncs that arrive together as one).
    std::counting_semaphore<> transfers(kParallelDownloads);
    const DownloadContext ctx{app,           done_counter, *state.cancel, *state.api.http, total,
                              blocked_count, event_lock,   &transfers,    &made_folders};
    bool cancelled_download = false;
    for (const auto& round : download_rounds(list)) {
      auto results =
          run_bounded<DownloadResult>(round.size(), round.size(), [&](size_t k) -> DownloadResult {
            try {
              return download_file(list[round[k]], ctx);
            } catch (...) {
              return DownloadFailed{list[round[k]].id, exception_text(std::current_exception())};
            }
          });
      for (auto& [k, result] : results) {
        const BackupItem& item = batch[prepared[round[k]].first];
        if (auto* done = std::get_if<Downloaded>(&result)) {
          renamed_into.emplace(list[round[k]].folder_path, item.folder);
          record_outcome(outcome_ctx, outcomes, item, OutcomeStatus::downloaded, done->attribution);
          if (!done->file.empty()) {
            manifest_additions[done->folder].push_back(
                ManifestAddition{done->id, done->file, done->version});
          }
          if (done->attribution) {
            attribution_rows[done->attribution->folder].push_back(*done->attribution);
          }
        } else if (auto* failed = std::get_if<DownloadFailed>(&result)) {
          record_failure(item, failed->error);
        } else {
          cancelled_download = true;
        }
      }
    }
    return cancelled_download;
  }

  Status run() {
    save_pending_job(app, req);
    set_recorded_run(RecordedRun::under_way);
    owner = req.owner_name ? *req.owner_name : session.username;
    photo_run = !req.photos.empty();
    wants_attribution = req.owner_nsid.has_value() || photo_run;
    if (wants_attribution) license_names = tw::license_names(state.api, session);

    if (auto built = build_items(); !built) return built;
    total = items.size();
    done_counter = 0;
    {
      Progress start;
      start.total = total;
      start.preparing = true;
      send(start);
    }

    // A missing destination is made here, synced into its parent as each of its album folders
    // will be, and the test of how its drive compares names finds it there; where it can't be
    // made, each item says why. A run stopped during the listing works on no item and makes
    // nothing.
    std::set<std::string> case_folding;
    if (!items.empty() && !state.cancel->load()) {
      (void)made_folders.make(req.dest_dir);
      case_folding = join_folders();
    }
    for (const auto& item : items)
      loaded.load(req.dest_dir, item.folder);
    claims = claims_from_manifests(loaded.manifests, case_folding);
    outcome_ctx = OutcomeContext{req.owner_nsid, session.user_nsid, photo_run};
    prepared_counter = 0;

    for (size_t start = 0; start < items.size(); start += kBatchSize) {
      if (state.cancel->load()) break;
      const std::span<const BackupItem> batch(items.data() + start,
                                              std::min(kBatchSize, items.size() - start));
      auto prepared = prepare_batch(batch);
      if (reauth) break;
      if (prepared.empty()) continue;
      const bool cancelled_download = download_batch(batch, prepared);
      if (cancelled_download || state.cancel->load()) break;
    }
    return finish();
  }

  // The new names reach the disk before the run says its photos are saved. A folder that can't
  // be synced holds photos whose names a power cut may take: they count as failed.
  void sync_renamed_folders() {
    for (const auto& [path, folder] : renamed_into) {
      auto synced = sync_folder(path);
      if (synced) continue;
      for (auto& outcome : outcomes) {
        if (outcome.folder != folder || outcome.status != OutcomeStatus::downloaded) continue;
        outcome.status = OutcomeStatus::failed;
        record_fail_reason(reason_counts, synced.error(), 1);
        ++failed_count;
      }
    }
  }

  // The folders the run wrote its reports and manifests into: helpers of killed writers there
  // go, and the new names reach the disk. Nothing here fails the run.
  void settle_written_folders() {
    std::set<fs::path> folders;
    for (const auto& outcome : outcomes) {
      if (!outcome.folder.empty()) folders.insert(fs::path(req.dest_dir) / outcome.folder);
    }
    if (!outcomes.empty()) folders.insert(fs::path(req.dest_dir));
    for (const auto& folder : folders) {
      remove_abandoned_helpers(folder);
      (void)sync_folder(folder);
    }
  }

  Status finish() {
    // From the first attribution row to the removal of the unfinished run, what the run leaves
    // behind is written as one piece, which a closing program lets finish.
    std::optional<FinalWrites> writing(std::in_place);
    sync_renamed_folders();
    for (const auto& [folder, rows] : attribution_rows) {
      append_credits_csv(fs::path(req.dest_dir) / folder, rows);
    }
    const bool cancelled = state.cancel->load();
    const uint64_t completed = done_counter.load();

    if (reauth) {
      Progress last;
      last.completed = completed;
      last.total = total;
      last.blocked = blocked_count;
      last.done = true;
      last.error = "reauth_required";
      send(last);
      return fail("reauth_required");
    }

    Progress last;
    last.completed = completed;
    last.total = total;
    last.blocked = blocked_count;
    last.prepared = prepared_counter.load();
    last.done = true;
    last.cancelled = cancelled;
    last.fail_reasons = ordered_fail_reasons(reason_counts);
    if (failed_count > 0) last.error = failure_summary(failed_count, last.fail_reasons);
    // Told before the last event: a page that hears of the end and asks for the record meanwhile
    // is not offered the run that has just finished.
    if (!cancelled) set_recorded_run(RecordedRun::completing);
    send(last);

    write_reports(req.dest_dir, req.started_at, req.lang.value_or("en"), outcomes, cancelled);
    claims = NameClaims();  // they read the manifests that the save takes over
    save_manifests(req.dest_dir, req.started_at.value_or(""), manifest_additions,
                   std::move(loaded));
    settle_written_folders();
    if (cancelled) return {};

    remove_pending_job(app);
    writing.reset();
    if (req.open_when_done && app.opener) (void)app.opener->open_uri(file_uri(req.dest_dir));
    return {};
  }
};

}  // namespace

std::string failure_summary(uint64_t failed, const std::vector<FailReason>& sorted) {
  std::string text = std::to_string(failed) + " file(s) failed";
  if (sorted.size() == 1) return text + ": " + sorted.front().reason;
  if (sorted.size() > 1) return text + " (mostly: " + sorted.front().reason + ")";
  return text;
}

Status download_albums(const AppHandle& app, AppState& state, DownloadRequest req) {
  std::optional<Session> session;
  {
    std::lock_guard guard(state.session->lock);
    session = state.session->value;
  }
  if (!session) return fail("not logged in");
  RunSlot slot;
  if (!slot.taken()) return fail(std::string(kAlreadyRunning));
  // However the run ends, its record no longer names a run under way.
  struct RecordedRunEnd {
    ~RecordedRunEnd() { set_recorded_run(RecordedRun::none); }
  } recorded_run_end;
  state.cancel->store(false);
  Run run(app, state, std::move(*session), std::move(req));
  return run.run();
}

}  // namespace tw
