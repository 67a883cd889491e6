#include "e2e_harness.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <charconv>

#include "http_reply.hpp"

namespace orv::panel {

namespace {

// A poll is held this long when there is nothing to run, so a page is never stuck on a
// request for long and the server's connections turn over quickly.
constexpr unsigned kPollHoldMs = 500;
// A page that has not polled for this long is gone (navigated away, closed, or frozen).
constexpr auto kPageLiveFor = std::chrono::seconds(5);
constexpr double kDefaultJobTimeoutSeconds = 30;

double epoch_seconds() {
  using std::chrono::duration;
  using std::chrono::system_clock;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool flag_param(SoupServerMessage* message, const char* name) {
  return query_param(message, name) == "1";
}

int int_param(SoupServerMessage* message, const char* name) {
  const std::string text = query_param(message, name).value_or("");
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::optional<nlohmann::json> json_object_body(SoupServerMessage* message) {
  nlohmann::json body = nlohmann::json::parse(request_body(message), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

std::string text_member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return (found != object.end() && found->is_string()) ? found->get<std::string>() : "";
}

bool bool_member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

double number_member(const nlohmann::json& object, const char* name, double fallback) {
  const auto found = object.find(name);
  return (found != object.end() && found->is_number()) ? found->get<double>() : fallback;
}

void reply_bad_request(SoupServerMessage* message, const std::string& why) {
  reply_json(message, SOUP_STATUS_BAD_REQUEST, {{"error", why}});
}

}  // namespace

E2eHarness::~E2eHarness() {
  while (!waiters_.empty()) forget_waiter(waiters_.front().get());
}

bool E2eHarness::handle(SoupServerMessage* message, const std::string& path) {
  using Handler = void (E2eHarness::*)(SoupServerMessage*);
  struct Endpoint {
    const char* path;
    const char* method;
    Handler handler;
  };
  static const Endpoint endpoints[] = {
      {"/__e2e/next", "GET", &E2eHarness::handle_next},
      {"/__e2e/run", "POST", &E2eHarness::handle_run},
      {"/__e2e/result", "POST", &E2eHarness::handle_result},
      {"/__e2e/results", "GET", &E2eHarness::handle_results},
      {"/__e2e/report", "POST", &E2eHarness::handle_report},
      {"/__e2e/reports", "GET", &E2eHarness::handle_reports},
      {"/__e2e/pages", "GET", &E2eHarness::handle_pages},
  };
  for (const Endpoint& endpoint : endpoints) {
    if (path != endpoint.path) continue;
    if (std::string_view(soup_server_message_get_method(message)) != endpoint.method) {
      reply_json(message, SOUP_STATUS_METHOD_NOT_ALLOWED, {{"error", "método não aceito"}});
      return true;
    }
    (this->*endpoint.handler)(message);
    return true;
  }
  return false;
}

E2eHarness::Page& E2eHarness::record_poll(SoupServerMessage* message, const std::string& page_id) {
  auto [it, inserted] = pages_.try_emplace(page_id);
  Page& page = it->second;
  if (inserted) {
    page.id = page_id;
    page.order = next_page_order_++;
  }
  page.href = query_param(message, "href").value_or(page.href);
  page.last_poll = Clock::now();
  page.last_poll_epoch = epoch_seconds();
  page.focus = flag_param(message, "focus");
  page.width = int_param(message, "w");
  page.height = int_param(message, "h");
  page.desktop = flag_param(message, "desktop");
  page.island = flag_param(message, "ilha");
  page.shell = flag_param(message, "shell");
  return page;
}

bool E2eHarness::is_live(const Page& page, Clock::time_point now) const {
  return now - page.last_poll <= kPageLiveFor;
}

bool E2eHarness::href_matches(const Job& job, const std::string& href) {
  return job.exact ? href == job.match : href.find(job.match) != std::string::npos;
}

bool E2eHarness::job_targets(const Job& job, const Page& page, Clock::time_point now) const {
  if (!job.page_id.empty()) return job.page_id == page.id;
  if (!href_matches(job, page.href)) return false;
  for (const auto& [id, other] : pages_) {
    if (id != page.id && other.order > page.order && is_live(other, now) &&
        href_matches(job, other.href)) {
      return false;
    }
  }
  return true;
}

std::vector<E2eHarness::Job> E2eHarness::take_jobs_for(const Page& page) {
  const auto now = Clock::now();
  std::vector<Job> taken;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!job_targets(*it, page, now)) {
      ++it;
      continue;
    }
    results_[it->id] = {{"status", "running"}, {"page", page.id}, {"href", page.href}};
    taken.push_back(std::move(*it));
    it = pending_.erase(it);
  }
  return taken;
}

void E2eHarness::expire_jobs() {
  const auto now = Clock::now();
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->deadline > now) {
      ++it;
      continue;
    }
    const std::string target = it->page_id.empty() ? "\"" + it->match + "\"" : it->page_id;
    results_[it->id] = {{"status", "expired"},
                        {"ok", false},
                        {"error", "nenhuma página " + target + " pediu o script a tempo"}};
    it = pending_.erase(it);
  }
}

nlohmann::json E2eHarness::jobs_json(const std::vector<Job>& jobs) {
  nlohmann::json scripts = nlohmann::json::array();
  for (const Job& job : jobs) scripts.push_back({{"id", job.id}, {"script", job.script}});
  return {{"scripts", std::move(scripts)}};
}

void E2eHarness::handle_next(SoupServerMessage* message) {
  const auto page_id = query_param(message, "page");
  if (!page_id || page_id->empty()) return reply_bad_request(message, "falta page");
  expire_jobs();
  const Page& page = record_poll(message, *page_id);
  std::vector<Job> jobs = take_jobs_for(page);
  if (!jobs.empty()) return reply_json(message, SOUP_STATUS_OK, jobs_json(jobs));
  wait_for_jobs(message, *page_id);
}

void E2eHarness::handle_run(SoupServerMessage* message) {
  const auto body = json_object_body(message);
  if (!body) return reply_bad_request(message, "corpo JSON inválido");
  Job job;
  job.id = text_member(*body, "id");
  job.match = text_member(*body, "match");
  job.exact = bool_member(*body, "exact");
  job.page_id = text_member(*body, "page");
  job.script = text_member(*body, "script");
  if (job.id.empty() || job.script.empty()) {
    return reply_bad_request(message, "id e script são obrigatórios");
  }
  if (results_.contains(job.id)) {
    return reply_json(message, SOUP_STATUS_CONFLICT, {{"error", "id repetido: " + job.id}});
  }
  const double timeout =
      std::clamp(number_member(*body, "timeout", kDefaultJobTimeoutSeconds), 0.1, 3600.0);
  job.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(timeout));
  results_[job.id] = {{"status", "pending"}};
  const std::string id = job.id;
  pending_.push_back(std::move(job));
  deliver_to_waiters();
  reply_json(message, SOUP_STATUS_OK, {{"id", id}});
}

void E2eHarness::handle_result(SoupServerMessage* message) {
  const auto body = json_object_body(message);
  if (!body) return reply_bad_request(message, "corpo JSON inválido");
  const std::string id = text_member(*body, "id");
  if (id.empty()) return reply_bad_request(message, "falta id");
  const bool ok = bool_member(*body, "ok");
  nlohmann::json result = {{"status", "done"},
                           {"ok", ok},
                           {"page", text_member(*body, "page")},
                           {"href", text_member(*body, "href")}};
  if (ok) {
    result["value"] = body->contains("value") ? (*body)["value"] : nlohmann::json();
  } else {
    result["error"] = text_member(*body, "error");
  }
  results_[id] = std::move(result);
  reply_json(message, SOUP_STATUS_OK, {{"ok", true}});
}

void E2eHarness::handle_results(SoupServerMessage* message) {
  expire_jobs();
  const auto id = query_param(message, "id");
  if (!id) return reply_json(message, SOUP_STATUS_OK, nlohmann::json(results_));
  const auto found = results_.find(*id);
  reply_json(message, SOUP_STATUS_OK,
             found != results_.end() ? found->second : nlohmann::json{{"status", "unknown"}});
}

void E2eHarness::handle_report(SoupServerMessage* message) {
  auto body = json_object_body(message);
  if (!body) return reply_bad_request(message, "corpo JSON inválido");
  (*body)["seq"] = reports_.size() + 1;
  (*body)["time"] = epoch_seconds();
  reports_.push_back(std::move(*body));
  reply_json(message, SOUP_STATUS_OK, {{"ok", true}});
}

void E2eHarness::handle_reports(SoupServerMessage* message) {
  const auto kind = query_param(message, "kind");
  nlohmann::json list = nlohmann::json::array();
  for (const nlohmann::json& report : reports_) {
    if (!kind || text_member(report, "kind") == *kind) list.push_back(report);
  }
  reply_json(message, SOUP_STATUS_OK, list);
}

void E2eHarness::handle_pages(SoupServerMessage* message) {
  const auto now = Clock::now();
  std::vector<const Page*> ordered;
  for (const auto& [id, page] : pages_) ordered.push_back(&page);
  std::sort(ordered.begin(), ordered.end(),
            [](const Page* a, const Page* b) { return a->order < b->order; });
  nlohmann::json list = nlohmann::json::array();
  for (const Page* page : ordered) {
    list.push_back({{"id", page->id},
                    {"href", page->href},
                    {"order", page->order},
                    {"last_poll", page->last_poll_epoch},
                    {"age", std::chrono::duration<double>(now - page->last_poll).count()},
                    {"live", is_live(*page, now)},
                    {"focus", page->focus},
                    {"width", page->width},
                    {"height", page->height},
                    {"desktop", page->desktop},
                    {"ilha", page->island},
                    {"shell", page->shell}});
  }
  reply_json(message, SOUP_STATUS_OK, list);
}

void E2eHarness::wait_for_jobs(SoupServerMessage* message, const std::string& page_id) {
  auto waiter = std::make_unique<Waiter>();
  waiter->owner = this;
  waiter->message = SOUP_SERVER_MESSAGE(g_object_ref(message));
  waiter->page_id = page_id;
  waiter->timeout_source = g_timeout_add(kPollHoldMs, &E2eHarness::on_poll_timeout, waiter.get());
  // A page that goes away while its poll is held must not be answered later.
  waiter->finished_handler =
      g_signal_connect(message, "finished", G_CALLBACK(&E2eHarness::on_poll_gone), waiter.get());
  waiter->disconnected_handler = g_signal_connect(
      message, "disconnected", G_CALLBACK(&E2eHarness::on_poll_gone), waiter.get());
  soup_server_message_pause(message);
  waiters_.push_back(std::move(waiter));
}

void E2eHarness::answer_waiter(Waiter* waiter, const std::vector<Job>& jobs) {
  SoupServerMessage* message = SOUP_SERVER_MESSAGE(g_object_ref(waiter->message));
  forget_waiter(waiter);
  reply_json(message, SOUP_STATUS_OK, jobs_json(jobs));
  soup_server_message_unpause(message);
  g_object_unref(message);
}

void E2eHarness::forget_waiter(Waiter* waiter) {
  if (waiter->timeout_source != 0) g_source_remove(waiter->timeout_source);
  g_signal_handler_disconnect(waiter->message, waiter->finished_handler);
  g_signal_handler_disconnect(waiter->message, waiter->disconnected_handler);
  g_object_unref(waiter->message);
  waiters_.remove_if([waiter](const std::unique_ptr<Waiter>& w) { return w.get() == waiter; });
}

void E2eHarness::deliver_to_waiters() {
  std::vector<Waiter*> waiting;
  for (const auto& waiter : waiters_) waiting.push_back(waiter.get());
  for (Waiter* waiter : waiting) {
    const auto page = pages_.find(waiter->page_id);
    if (page == pages_.end()) continue;
    std::vector<Job> jobs = take_jobs_for(page->second);
    if (!jobs.empty()) answer_waiter(waiter, jobs);
  }
}

std::size_t E2eHarness::release_waiting_polls() {
  std::size_t released = 0;
  for (; !waiters_.empty(); ++released) answer_waiter(waiters_.front().get(), {});
  return released;
}

int E2eHarness::on_poll_timeout(void* data) {
  auto* waiter = static_cast<Waiter*>(data);
  waiter->timeout_source = 0;  // this source ends by returning G_SOURCE_REMOVE
  waiter->owner->answer_waiter(waiter, {});
  return G_SOURCE_REMOVE;
}

void E2eHarness::on_poll_gone(SoupServerMessage*, void* data) {
  auto* waiter = static_cast<Waiter*>(data);
  waiter->owner->forget_waiter(waiter);
}

}  // namespace orv::panel
