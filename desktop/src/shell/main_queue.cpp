#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_impl.hpp"

namespace tw {

namespace {

// A call of the page's callback `id` with `value`. Values are written by the JSON writer; a JSON
// text is a valid script expression.
std::string dispatch_call(int64_t id, const Json& value) {
  return "window.__TARNWICK__&&window.__TARNWICK__.__dispatch(" + std::to_string(id) + "," +
         dump_compact(value) + ");\n";
}

}  // namespace

void MainQueue::post_reply(uint64_t reply_id, std::string text) {
  post(Item{Item::Kind::Reply, reply_id, std::move(text), {}, 0});
}

void MainQueue::post_event(std::string name, Json payload) {
  post(Item{Item::Kind::Event, 0, std::move(name), std::move(payload), 0});
}

void MainQueue::post_callback(int64_t callback_id, Json value) {
  post(Item{Item::Kind::Callback, 0, {}, std::move(value), callback_id});
}

void MainQueue::post_work_began(std::string event, Json starting) {
  post(Item{Item::Kind::WorkBegan, 0, std::move(event), std::move(starting), 0});
}

void MainQueue::post_work_ended(std::string event, std::string line) {
  post(Item{Item::Kind::WorkEnded, 0, std::move(event), Json(std::move(line)), 0});
}

void MainQueue::post_catch_up(uint32_t event_id) {
  post(Item{Item::Kind::CatchUp, 0, {}, {}, static_cast<int64_t>(event_id)});
}

void MainQueue::post(Item item) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    if (!scheduled_) scheduled_ = schedule = true;
  }
  if (schedule) {
    // The idle source keeps the queue alive until it has run.
    auto* self = new std::shared_ptr<MainQueue>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain_cb, self,
                    [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
  }
}

gboolean MainQueue::drain_cb(gpointer data) {
  (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain();
  return G_SOURCE_REMOVE;
}

void MainQueue::drain() {
  // What goes to the page in one script: events, callback values and what catching-up
  // listeners are handed.
  auto scripted = [](Item::Kind kind) {
    return kind == Item::Kind::Event || kind == Item::Kind::Callback || kind == Item::Kind::CatchUp;
  };
  while (!busy_) {
    std::string script;
    // The work's events in this script: heard once the page has run it. A script sent to a web
    // process that died meanwhile fails, or never reports back.
    std::vector<std::pair<std::string, uint64_t>> heard;
    std::optional<Item> single;  // a reply or a work mark, handled on its own
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) {
        scheduled_ = false;
        return;
      }
      if (!scripted(items_.front().kind)) {
        single = std::move(items_.front());
        items_.pop_front();
      } else {
        // Consecutive events, callbacks and catch-ups go to the page as one script; a catch-up
        // is settled here, after everything before it, so it is never older than they were.
        while (!items_.empty() && scripted(items_.front().kind)) {
          const Item& item = items_.front();
          const std::string part =
              item.kind == Item::Kind::CatchUp ? catch_up_script(item, heard) : script_for(item);
          if (item.kind == Item::Kind::Event) {
            const uint64_t number = work_.sent(item.text, item.value);
            if (number != 0 && !part.empty()) heard.emplace_back(item.text, number);
          }
          script += part;
          items_.pop_front();
        }
      }
    }
    if (single) {
      if (single->kind == Item::Kind::Reply) {
        answer(single->reply_id, single->text);
      } else {
        mark(std::move(*single));
      }
      continue;
    }
    if (script.empty() || !view_ || no_page_) continue;
    busy_ = true;
    struct InFlight {
      std::shared_ptr<MainQueue> queue;
      std::vector<std::pair<std::string, uint64_t>> heard;
    };
    auto* flight = new InFlight{shared_from_this(), std::move(heard)};
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<InFlight> flight(static_cast<InFlight*>(data));
          MainQueue& queue = *flight->queue;
          if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                       result, nullptr)) {
            g_object_unref(v);
            for (const auto& [event, number] : flight->heard)
              queue.work_.heard(event, number);
          }
          queue.busy_ = false;
          queue.drain();
        },
        flight);
  }
}

void MainQueue::mark(Item item) {
  const bool before = work_.any();
  if (item.kind == Item::Kind::WorkBegan) {
    if (!before) ended_line_.clear();
    work_.began(item.text, item.value);
  } else {
    work_.ended(item.text);
    // A piece that handed no line (one refused while another ran) leaves the line of the one
    // that did.
    if (item.value.is_string() && !item.value.get_ref<const std::string&>().empty())
      ended_line_ = item.value.get<std::string>();
  }
  const bool after = work_.any();
  if (before != after && work_hook_) work_hook_(after);
}

std::string MainQueue::script_for(const Item& item) const {
  if (item.kind == Item::Kind::Callback) return dispatch_call(item.callback, item.value);
  std::string script;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != item.text) continue;
    Json message = Json::object();
    message["event"] = item.text;
    message["id"] = id;
    message["payload"] = item.value;
    script += dispatch_call(listener.handler, message);
  }
  return script;
}

std::string MainQueue::catch_up_script(const Item& item,
                                       std::vector<std::pair<std::string, uint64_t>>& heard) {
  auto it = listeners_.find(static_cast<uint32_t>(item.callback));
  // A listener gone meanwhile (its page died, or it stopped listening) takes nothing, so what
  // it would have been handed is left for the next.
  if (it == listeners_.end()) return "";
  auto handed = work_.for_new_listener(it->second.event);
  if (!handed) return "";
  if (handed->number != 0) heard.emplace_back(it->second.event, handed->number);
  Json message = Json::object();
  message["event"] = it->second.event;
  message["id"] = it->first;
  message["payload"] = std::move(handed->payload);
  return dispatch_call(it->second.handler, message);
}

void MainQueue::answer(uint64_t reply_id, const std::string& text) {
  auto it = held_.find(reply_id);
  if (it == held_.end()) return;
  Held held = it->second;
  held_.erase(it);
  JSCValue* value = jsc_value_new_string(held.context, text.c_str());
  webkit_script_message_reply_return_value(held.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(held.reply);
  g_object_unref(held.context);
}

void MainQueue::attach(WebKitWebView* view) {
  view_ = view;
}

void MainQueue::detach() {
  view_ = nullptr;
  auto dropped = std::move(held_);
  held_.clear();
  for (auto& [id, held] : dropped) {
    webkit_script_message_reply_unref(held.reply);
    g_object_unref(held.context);
  }
  listeners_.clear();
  std::lock_guard lock(mutex_);
  items_.clear();
}

void MainQueue::page_gone() {
  no_page_ = true;
  listeners_.clear();
  // A script in flight when the process died may never report back.
  busy_ = false;
}

void MainQueue::page_committed() {
  no_page_ = false;
  listeners_.clear();
}

uint64_t MainQueue::hold_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  uint64_t id = next_reply_++;
  held_[id] = Held{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
  return id;
}

uint32_t MainQueue::listen(std::string event, int64_t handler) {
  uint32_t id = next_event_id_++;
  listeners_[id] = Listener{std::move(event), handler};
  return id;
}

void MainQueue::unlisten(uint32_t event_id) {
  listeners_.erase(event_id);
}

void MainQueue::forget_listeners() {
  listeners_.clear();
}

void QueueEventSink::emit(std::string_view name, const Json& payload) {
  queue_->post_event(std::string(name), payload);
}

void QueueEventSink::work_began(std::string_view event, const Json& starting) {
  queue_->post_work_began(std::string(event), starting);
}

void QueueEventSink::work_ended(std::string_view event, std::string_view line) {
  queue_->post_work_ended(std::string(event), std::string(line));
}

}  // namespace tw
