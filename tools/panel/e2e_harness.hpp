#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _SoupServerMessage SoupServerMessage;

namespace orv::panel {

// Remote control of panel pages for the end-to-end tests. Every panel page loads
// "/__e2e/harness.js", which long-polls "/__e2e/next" for scripts to run and posts their
// outcome to "/__e2e/result". A test does not know which window a page lives in, so it names
// the page by a substring of its address: a script goes to the newest live page whose address
// contains that text (or equals it, for an exact job; or to one page id), and waits here until
// such a page polls.
//
// Endpoints: GET next, POST run, POST result, GET results, POST report, GET reports, GET pages.
class E2eHarness {
 public:
  E2eHarness() = default;
  ~E2eHarness();
  E2eHarness(const E2eHarness&) = delete;
  E2eHarness& operator=(const E2eHarness&) = delete;

  // Answers a request for one of the control endpoints; false for any other path.
  bool handle(SoupServerMessage* message, const std::string& path);

  // Answers every poll that is still waiting, so pages are not left hanging at shutdown.
  // Returns how many were answered.
  std::size_t release_waiting_polls();

 private:
  using Clock = std::chrono::steady_clock;

  struct Page {
    std::string id;
    std::string href;
    std::uint64_t order = 0;  // higher is newer
    Clock::time_point last_poll;
    double last_poll_epoch = 0;
    bool focus = false;
    int width = 0;
    int height = 0;
    bool desktop = false;
    bool island = false;
    bool shell = false;
  };

  struct Job {
    std::string id;
    std::string match;
    bool exact = false;   // the page's address must equal `match`, not only contain it
    std::string page_id;  // when set, only this page may run it
    std::string script;
    Clock::time_point deadline;
  };

  struct Waiter {
    E2eHarness* owner = nullptr;
    SoupServerMessage* message = nullptr;
    std::string page_id;
    unsigned timeout_source = 0;
    unsigned long finished_handler = 0;
    unsigned long disconnected_handler = 0;
  };

  void handle_next(SoupServerMessage* message);
  void handle_run(SoupServerMessage* message);
  void handle_result(SoupServerMessage* message);
  void handle_results(SoupServerMessage* message);
  void handle_report(SoupServerMessage* message);
  void handle_reports(SoupServerMessage* message);
  void handle_pages(SoupServerMessage* message);

  Page& record_poll(SoupServerMessage* message, const std::string& page_id);
  bool is_live(const Page& page, Clock::time_point now) const;
  static bool href_matches(const Job& job, const std::string& href);
  bool job_targets(const Job& job, const Page& page, Clock::time_point now) const;
  std::vector<Job> take_jobs_for(const Page& page);
  void expire_jobs();
  void deliver_to_waiters();

  void wait_for_jobs(SoupServerMessage* message, const std::string& page_id);
  void answer_waiter(Waiter* waiter, const std::vector<Job>& jobs);
  void forget_waiter(Waiter* waiter);

  static nlohmann::json jobs_json(const std::vector<Job>& jobs);
  static int on_poll_timeout(void* data);
  static void on_poll_gone(SoupServerMessage* message, void* data);

  std::map<std::string, Page> pages_;
  std::uint64_t next_page_order_ = 1;
  std::deque<Job> pending_;
  std::map<std::string, nlohmann::json> results_;
  std::vector<nlohmann::json> reports_;
  std::list<std::unique_ptr<Waiter>> waiters_;
};

}  // namespace orv::panel
